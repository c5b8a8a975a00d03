// The game's life as named events: their JSON form and their readable line.
#include "tools/orvane/ORVLifecycleEvents.h"

#include <cstdio>

#include "tools/orvane/ORVThreadKinds.h"

namespace {

using EventJson = nlohmann::ordered_json;

// The longest message a readable line shows whole.
constexpr size_t kLongestShownText = 400;

// A missing member, or one of another type, gives an empty text instead of an exception, so
// describe() can word any event, even an incomplete one.
std::string textAt(const EventJson& members, const char* key) {
  auto it = members.find(key);
  return it != members.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool trueAt(const EventJson& members, const char* key) {
  auto it = members.find(key);
  return it != members.end() && it->is_boolean() && it->get<bool>();
}

// Uses the JSON form of the number, so an integer shows without a fraction; a missing one reads
// "0".
std::string numberAt(const EventJson& members, const char* key) {
  auto it = members.find(key);
  return it != members.end() && it->is_number() ? it->dump() : std::string("0");
}

// The text, or its start cut at a character's boundary.
std::string shown(const std::string& text) {
  // The limit counts bytes, not characters: 400 bytes pass whole, 401 are cut.
  if (text.size() <= kLongestShownText) return text;
  // UTF-8 continuation bytes have the form 10xxxxxx, so the loop steps back until the first byte
  // dropped starts a character. If a three-byte character begins at byte 398, `end` goes from 400
  // to 398 and the whole character is left out.
  size_t end = kLongestShownText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// The line with the page's control characters written as escapes (C0, DEL,
// C1, the line and paragraph separators), so that none reaches a terminal.
std::string printable(const std::string& line) {
  std::string out;
  char escape[8];
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    // Past the end the look-ahead bytes read as 0, which matches none of the sequences below, so a
    // character cut short at the end is copied as it stands.
    unsigned char next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    unsigned char third = i + 2 < line.size() ? static_cast<unsigned char>(line[i + 2]) : 0;
    // Covers newline and tab too, which keeps an event on one line: a newline comes out as \x0a.
    if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++i;
    } else if (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8; the step of 2, with the loop's own,
      // passes all three bytes.
      out += third == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace

// The names go into the "kind" member of page_dialog events and into their readable line. The
// switch has no default, so a compiler that checks enum switches can point out a kind added later.
const char* ORVPageDialogKindName(ORVPageDialog::Kind kind) {
  switch (kind) {
    case ORVPageDialog::Kind::Alert:
      return "alert";
    case ORVPageDialog::Kind::Confirm:
      return "confirm";
    case ORVPageDialog::Kind::Prompt:
      return "prompt";
    case ORVPageDialog::Kind::BeforeUnload:
      return "beforeunload";
    case ORVPageDialog::Kind::Authentication:
      return "authentication";
    case ORVPageDialog::Kind::FileChooser:
      return "file_chooser";
  }
  // Reached only by a value outside the enumerators above.
  return "unknown";
}

const char* ORVWebProcessEndName(ORVWebProcessEnd why) {
  switch (why) {
    case ORVWebProcessEnd::Crashed:
      return "crashed";
    case ORVWebProcessEnd::ExceededMemoryLimit:
      return "exceeded_memory_limit";
    case ORVWebProcessEnd::EndedByEngine:
      return "ended_by_engine";
    case ORVWebProcessEnd::EngineUnusable:
      return "engine_unusable";
  }
  return "unknown";
}

// The order of the steps is the order of the members in the line: the common head, the event's own
// members, then "thread". A member named like one of the head would overwrite it in place, so
// report() must be given other keys.
EventJson ORVLifecycleEvent::toJson() const {
  EventJson event = {{"event", "lifecycle"},
                     {"name", name},
                     {"load", load.number},
                     {"gameId", load.gameId},
                     {"roomId", load.roomId}};
  for (const auto& member : members.items()) event[member.key()] = member.value();
  event["thread"] = thread;
  return event;
}

// Picks the wording by `name`, which must match the literals the recorder passes to report(). The
// members are read through the lenient helpers above, so a renamed key shows up as an empty text
// or a 0, not as an error.
std::string ORVLifecycleEvent::describe() const {
  std::string what;
  // Read once for all the branches that show it; it is empty for events without a "url".
  const std::string url = textAt(members, "url");
  if (name == "join_sent") {
    what = "join sent for " + (load.gameId.empty() ? "(no game)" : load.gameId) + " in room " +
           (load.roomId.empty() ? "(none)" : load.roomId);
  } else if (name == "join_failed") {
    what = "join failed: " + shown(textAt(members, "envelope"));
  } else if (name == "page_load_started") {
    what = "page load started: " + url;
  } else if (name == "page_load_committed") {
    what = "page load committed: " + url;
  } else if (name == "page_load_finished") {
    what = "page load finished: " + url;
  } else if (name == "page_load_failed") {
    // Reads, for example, "page load failed: <url> (<domain> -5: <message>), a TLS failure", where
    // the last part appears only when "tls" is true.
    what = "page load failed: " + url + " (" + textAt(members, "domain") + " " + numberAt(members, "code") +
           ": " + shown(textAt(members, "message")) + ")" + (trueAt(members, "tls") ? ", a TLS failure" : "");
  } else if (name == "page_ready") {
    what = "page ready";
  } else if (name == "web_process_ended") {
    what = "web process ended: " + textAt(members, "why") +
           (trueAt(members, "reloading") ? "; the page loads again" : "; the game is not shown");
  } else if (name == "web_process_responsive") {
    what = trueAt(members, "responsive") ? "web process responds again" : "web process is not responding";
  } else if (name == "page_navigation_away") {
    what = "page went to " + url +
           (trueAt(members, "followed") ? ": followed" : ": refused, the game page stays");
  } else if (name == "page_console") {
    if (textAt(members, "kind") == "error") {
      what = "page error: " + shown(textAt(members, "message")) + " (" + textAt(members, "source") + ":" +
             numberAt(members, "line") + ":" + numberAt(members, "column") + ")";
    } else {
      what = "page console." + textAt(members, "level") + ": " + shown(textAt(members, "message"));
    }
    // Compared as text: a missing count and a count of zero both read "0" and add nothing, while 3
    // adds " (3 dropped before)".
    std::string dropped = numberAt(members, "droppedBefore");
    if (dropped != "0") what += " (" + dropped + " dropped before)";
  } else if (name == "page_dialog") {
    what = "page " + textAt(members, "kind") + " from " + url + ": " + shown(textAt(members, "message")) +
           "; answered with its default";
  } else {
    // An event without a wording of its own still gets a line, made of its bare name.
    what = name;
  }
  // Escaping comes last, over the whole line, so it covers texts from the page wherever a branch
  // puts them. It also follows the cut in shown(): 400 newlines pass that limit and come out as
  // 1600 characters.
  return printable("load " + std::to_string(load.number) + ": " + what);
}

// The listener may be empty, but `threads` may not be null, since report() uses it without a
// check.
ORVLifecycleRecorder::ORVLifecycleRecorder(std::shared_ptr<const ORVThreadKinds> threads, Listener listener)
    : threads_(std::move(threads)), listener_(std::move(listener)) {}

// The common end of all the callbacks below: it fills in the event and hands it to the listener
// before returning, on the thread that made the callback.
void ORVLifecycleRecorder::report(const char* name, const ORVGameLoad& load, EventJson members) {
  ORVLifecycleEvent event;
  event.name = name;
  event.load = load;
  event.members = std::move(members);
  // Must be asked here, during the callback, because it describes the calling thread.
  event.thread = threads_->current();
  if (listener_) listener_(event);
}

void ORVLifecycleRecorder::gameJoinSent(const ORVGameLoad& load) {
  // An empty object rather than the default null, so `members` has the same JSON type in every
  // event.
  report("join_sent", load, EventJson::object());
}

void ORVLifecycleRecorder::gameJoinFailed(const ORVGameLoad& load, const std::string& envelope) {
  report("join_failed", load, {{"envelope", envelope}});
}

void ORVLifecycleRecorder::gamePageLoadStarted(const ORVGameLoad& load, const std::string& url) {
  report("page_load_started", load, {{"url", url}});
}

void ORVLifecycleRecorder::gamePageLoadCommitted(const ORVGameLoad& load, const std::string& url) {
  report("page_load_committed", load, {{"url", url}});
}

void ORVLifecycleRecorder::gamePageLoadFinished(const ORVGameLoad& load, const std::string& url) {
  report("page_load_finished", load, {{"url", url}});
}

void ORVLifecycleRecorder::gamePageLoadFailed(const ORVGameLoad& load, const ORVPageLoadFailure& failure) {
  // A list of pairs that each start with a string becomes a JSON object. The keys are the ones
  // describe() looks up, so the two change together.
  report("page_load_failed", load,
         {{"url", failure.url},
          {"domain", failure.domain},
          {"code", failure.code},
          {"message", failure.message},
          {"tls", failure.tls}});
}

void ORVLifecycleRecorder::gamePageReady(const ORVGameLoad& load) {
  report("page_ready", load, EventJson::object());
}

void ORVLifecycleRecorder::gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why,
                                               bool reloading) {
  report("web_process_ended", load, {{"why", ORVWebProcessEndName(why)}, {"reloading", reloading}});
}

void ORVLifecycleRecorder::gameWebProcessResponsiveChanged(const ORVGameLoad& load, bool responsive) {
  report("web_process_responsive", load, {{"responsive", responsive}});
}

void ORVLifecycleRecorder::gamePageNavigationAway(const ORVGameLoad& load, const std::string& url,
                                                  bool followed) {
  report("page_navigation_away", load, {{"url", url}, {"followed", followed}});
}

void ORVLifecycleRecorder::gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry) {
  // Only an uncaught error is named "error"; describe() shows source, line and column for that
  // kind and the level for the other.
  report("page_console", load,
         {{"kind", entry.kind == ORVPageConsoleEntry::Kind::UncaughtError ? "error" : "console"},
          {"level", entry.level},
          {"message", entry.message},
          {"source", entry.source},
          {"line", entry.line},
          {"column", entry.column},
          {"droppedBefore", entry.droppedBefore}});
}

// Records the dialog without taking part in it: the reply object is unnamed and never used.
bool ORVLifecycleRecorder::gamePageDialog(const ORVGameLoad& load, const ORVPageDialog& dialog,
                                          const ORVPageDialogReply&) {
  report("page_dialog", load,
         {{"kind", ORVPageDialogKindName(dialog.kind)},
          {"url", dialog.url},
          {"message", dialog.message},
          {"defaultText", dialog.defaultText},
          {"answerAwaited", dialog.answerAwaited}});
  // The wording "answered with its default" in describe() rests on this false; a recorder that
  // replied itself would need another text there.
  return false;
}
