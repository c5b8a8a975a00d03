// The headless demo: one scripted game session in a real web view (WebKitGTK
// or Qt WebEngine) against the embedded service, each step checked, each
// callback and event of the game's life (the page's console lines and errors
// too) printed as it arrives, and a PNG of the game view at the end.
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "orvane/OrvaneGameEngine.h"
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVSnapshot.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Plays a fixed list of steps against the session and checks what comes back. A step that expects
// a callback notes the size of the delegate's record, makes its call, then runs the main loop
// until a matching event stands in the record past that mark or the time is up; older events
// therefore cannot satisfy it. The steps are chained, so the first failure skips the rest and
// leads to the closing report. The script itself stays on the main thread, while callbacks may
// come on another, and the thread recorded with an event is part of what is checked.
constexpr auto kJoinTimeout = 20s;
// This limits one wait, not one step: the gift step waits for the service and then for the page,
// so it can take up to 20 s.
constexpr auto kStepTimeout = 10s;
// The game view of the headless run.
constexpr int kViewWidth = 540;
constexpr int kViewHeight = 720;

// Never throws. Text that is not JSON gives a discarded value and absent text gives null; neither
// is an object, so the readers below fall back to their defaults.
json parsed(const std::optional<std::string>& text) {
  return text ? json::parse(*text, nullptr, false) : json();
}

// Members of a page's payload, read without trusting its shape.
std::string textAt(const json& object, const char* key) {
  // The empty answer stands for a missing member, a member of another type and a payload that is
  // no object alike, so compare it only with text that is not empty.
  if (!object.is_object()) return std::string();
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Integers and fractions both count as numbers, so 3 and 3.0 are equal here, while the string "3"
// reads as 0. A missing member is 0 too, so a check against 0 would prove nothing.
double numberAt(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0;
}
// Only the JSON value true passes; 1 and "true" do not.
bool trueAt(const json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// One object serves one run. It keeps references to what it is given, the ORVDemoRun included, so
// all of them must outlive it.
class HeadlessScript {
 public:
  HeadlessScript(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run)
      : session_(session), loop_(loop), toolkit_(toolkit), run_(run) {}

  int run();

 private:
  // Runs one step; a false answer of `body` fails the run with `why`.
  bool step(const std::string& name, const std::function<bool(std::string* why)>& body);
  // The first callback from `from` on that `match` takes, waited for up to `timeout`.
  std::optional<ORVDemoEvent> await(size_t from, const std::function<bool(const ORVDemoEvent&)>& match,
                                    std::chrono::milliseconds timeout);
  // The page's message `key` from `from` on, which must come on the main thread.
  bool pageMessage(size_t from, const std::string& key, const std::function<bool(const json&)>& check,
                   const std::string& what, std::string* why);
  // The service's verdict on a set-option, which must come on the completion thread.
  bool accepted(size_t from, int64_t operationId, const std::string& optionId, std::string* why);
  bool screenshot(std::string* why);

  ORVDemoSession& session_;
  ORVMainLoop& loop_;
  ORVToolkit& toolkit_;
  const ORVDemoRun& run_;
  // Held for the whole run so that the window outlasts the step that opens it. The container is
  // declared after it and is let go first.
  std::unique_ptr<ORVToolWindow> window_;
  std::shared_ptr<ORVView> container_;
  int stepNumber_ = 0;
  // Written by step() at the first failure; the steps after that are skipped, so it still names
  // that one in the closing report.
  std::string failedStep_;
};

// Each check searches the record again from `from`, so a callback that arrived between the call
// and this wait is still found. The loop's own answer is not needed: an empty result means that
// the time ran out.
std::optional<ORVDemoEvent> HeadlessScript::await(size_t from,
                                                  const std::function<bool(const ORVDemoEvent&)>& match,
                                                  std::chrono::milliseconds timeout) {
  std::optional<ORVDemoEvent> found;
  loop_.runUntil(
      [&] {
        found = session_.delegate().find(from, match);
        return found.has_value();
      },
      timeout);
  return found;
}

bool HeadlessScript::step(const std::string& name, const std::function<bool(std::string* why)>& body) {
  ++stepNumber_;
  ORVDemoSay("step " + std::to_string(stepNumber_) + ": " + name);
  std::string why;
  if (body(&why)) {
    ORVDemoSay("step " + std::to_string(stepNumber_) + ": " + name + ": ok");
    return true;
  }
  failedStep_ = std::to_string(stepNumber_) + " (" + name + ")";
  // An error the page did not catch is the likeliest reason that it did not answer.
  if (std::optional<std::string> pageError = session_.delegate().lastPageError()) {
    why += "; the page's last error: " + *pageError;
  }
  ORVDemoSay("FAILED at step " + failedStep_ + ": " + why);
  return false;
}

// `check` is part of the match, so a message with the right key and other contents does not end
// the wait: a GIFT_SHOWN with count 1 followed in time by one with count 3 passes. A failed wait
// costs the full 10 s before the reason is worked out.
bool HeadlessScript::pageMessage(size_t from, const std::string& key,
                                 const std::function<bool(const json&)>& check, const std::string& what,
                                 std::string* why) {
  std::optional<ORVDemoEvent> message = await(
      from,
      [&](const ORVDemoEvent& event) {
        return event.kind == ORVDemoEvent::Kind::Message && event.id == key && check(parsed(event.text));
      },
      kStepTimeout);
  if (!message) {
    // What the page posted under the key instead, if anything: the first of them, cut short.
    std::optional<ORVDemoEvent> other = session_.delegate().find(from, [&](const ORVDemoEvent& event) {
      return event.kind == ORVDemoEvent::Kind::Message && event.id == key;
    });
    std::string posted;
    if (other) {
      // The page decides what is in this text. The replace handler substitutes invalid UTF-8,
      // where the default one would throw, and a payload that did not parse can be dumped as well.
      posted = parsed(other->text).dump(-1, ' ', false, json::error_handler_t::replace);
      if (posted.size() > 200) posted = posted.substr(0, 200) + "...";
    }
    const std::string said = other ? "the page posted " + key + " " + posted + ", not one " + what
                                   : "the page did not post " + key + " " + what + " within " +
                                         std::to_string(kStepTimeout.count()) + " s";
    // For a game that need not confirm, silence and a differing message are only printed and the
    // step goes on.
    if (!run_.requirePageConfirmations) {
      ORVDemoSay("  (" + said + "; the sample games post it)");
      return true;
    }
    *why = said;
    return false;
  }
  // Applies to every game: a message that did match is held to the main thread even when
  // confirmations are not required.
  if (message->thread != "main") {
    *why = "the page's " + key + " came on the " + message->thread + " thread, not the main thread";
    return false;
  }
  return true;
}

// The verdict is picked by operation id alone, so each call needs an id of its own; the option id
// is compared afterwards, which turns a mix-up into a failure with a description instead of a
// timeout.
bool HeadlessScript::accepted(size_t from, int64_t operationId, const std::string& optionId,
                              std::string* why) {
  std::optional<ORVDemoEvent> verdict = await(
      from,
      [&](const ORVDemoEvent& event) {
        return event.kind == ORVDemoEvent::Kind::SetOptionResult && event.operationId == operationId;
      },
      kStepTimeout);
  if (!verdict) {
    *why = "no onSetOptionResult for operation " + std::to_string(operationId) + " within " +
           std::to_string(kStepTimeout.count()) + " s";
    return false;
  }
  // Acceptance takes all three: the same option id, a result that holds, and no text. A text
  // beside a good result still counts as a refusal.
  if (verdict->id != optionId || !verdict->result || verdict->text) {
    *why = "the service did not accept it: " + verdict->describe();
    return false;
  }
  if (verdict->thread != "completion") {
    *why = "onSetOptionResult came on the " + verdict->thread + " thread, not the completion thread";
    return false;
  }
  return true;
}

bool HeadlessScript::screenshot(std::string* why) {
  // Asked of the engine and not kept from the join, so it is null before a game is shown and after
  // it was left.
  std::shared_ptr<ORVWebView> webView = OrvaneGameEngine::sharedInstance().webview();
  if (!webView) {
    *why = "no game view is shown";
    return false;
  }
  ORVSnapshotInfo info;
  if (!toolkit_.writeSnapshot(webView, loop_, run_.screenshotPath, &info, why)) return false;
  ORVDemoSay("  wrote " + run_.screenshotPath + " (" + std::to_string(info.width) + "x" +
             std::to_string(info.height) + ", " + std::to_string(info.sampledColours) + " colours sampled)");
  // Half the view's size is the floor, 270 by 360: a picture of 540x720 passes, one of 260x720
  // does not.
  if (info.width < kViewWidth / 2 || info.height < kViewHeight / 2) {
    *why = "the snapshot is smaller than the game view";
    return false;
  }
  // A page that drew nothing shows little more than its background, so two sampled colours fail
  // and three pass.
  if (info.sampledColours < 3) {
    *why = "the game view is blank";
    return false;
  }
  return true;
}

// Answers 0 only when each step in the chain passed. To add a step, keep the `ok = ok &&
// step(...)` form and put it between the join and the leave if it needs the game.
int HeadlessScript::run() {
  OrvaneGameEngine& engine = OrvaneGameEngine::sharedInstance();
  ORVDemoDelegate& delegate = session_.delegate();

  bool ok = step("show a window with the host's container view", [&](std::string* why) {
    window_ = toolkit_.showWindow("orvane demo (headless)", kViewWidth, kViewHeight);
    if (!window_) {
      *why = std::string(toolkit_.name()) + " made no container view";
      return false;
    }
    container_ = window_->container();
    // The size is known only once the loop has handled the window's layout, so the game is not
    // joined before the container has its full width.
    if (!loop_.runUntil([&] { return container_->bounds().width >= kViewWidth; }, kStepTimeout)) {
      *why = "the window was not laid out";
      return false;
    }
    return true;
  });

  // `ok &&` keeps a step from starting after a failure, so the step counter and the failed step's
  // name stay as they were.
  ok = ok && step("switch the engine to the test endpoint (the embedded service)", [&](std::string* why) {
         int64_t status = session_.useTestEndpoint();
         // The status alone is not trusted: the engine's own devEnv must have changed as well.
         if (status != ORVStatusOK || !engine.devEnv()) {
           *why = "set_game_center_test_env answered " + std::to_string(status) + " and devEnv is " +
                  (engine.devEnv() ? "true" : "false");
           return false;
         }
         return true;
       });

  ok = ok && step("join " + run_.gameId + " and wait for the page to be ready", [&](std::string* why) {
         // Taken before the join, so that a message posted while join() is still running counts.
         size_t from = delegate.size();
         int64_t status = session_.join(run_.gameId, container_);
         if (status != ORVStatusOK) {
           *why = "loadGameWithOptions answered " + std::to_string(status);
           return false;
         }
         std::optional<ORVDemoEvent> first = await(
             from,
             [&](const ORVDemoEvent& event) {
               // A sample game's other messages are passed over until it posts GAME_READY. With a
               // game of the user's own the first message of any key ends the wait. A game state
               // message ends it in both cases and is treated below as a failed join.
               if (event.kind != ORVDemoEvent::Kind::Message) return false;
               return event.id == ORVOptionIDGameState || event.id == "GAME_READY" ||
                      !run_.requirePageConfirmations;
             },
             kJoinTimeout);
         if (!first) {
           *why = "the page posted nothing within " + std::to_string(kJoinTimeout.count()) + " s";
           return false;
         }
         if (first->id == ORVOptionIDGameState) {
           *why = "the join failed: " + first->describe();
           return false;
         }
         if (first->thread != "main") {
           *why = "the page's message came on the " + first->thread + " thread";
           return false;
         }
         std::shared_ptr<ORVWebView> webView = engine.webview();
         if (!webView || engine.containerView() != container_) {
           *why = "the engine shows no web view in the container";
           return false;
         }
         return true;
       });

  ok = ok && step("send a gift; the service accepts it and the game shows it", [&](std::string* why) {
         size_t from = delegate.size();
         int64_t operationId = session_.nextOperationId();
         int64_t status = session_.sendGift(operationId, "rocket", 3);
         if (status != ORVStatusOK) {
           *why = "SEND_GIFT answered " + std::to_string(status);
           return false;
         }
         // Both waits search from the same mark, so the order of arrival does not matter: a
         // GIFT_SHOWN recorded before the service's verdict is found by the second wait.
         return accepted(from, operationId, ORVOptionIDSendGift, why) &&
                pageMessage(
                    from, "GIFT_SHOWN",
                    [&](const json& shown) {
                      // Gift, count and sender must all agree, so a gift from somebody else or one
                      // with its count lost on the way does not pass.
                      return textAt(shown, "gift") == "rocket" && numberAt(shown, "count") == 3 &&
                             textAt(shown, "from") == session_.userId();
                    },
                    "for the rocket from " + session_.userId(), why);
       });

  const std::string comment = "Hello from the orvane demo!";
  ok =
      ok &&
      step("send a barrage comment; the service accepts it and the game shows it", [&](std::string* why) {
        size_t from = delegate.size();
        int64_t operationId = session_.nextOperationId();
        int64_t status = session_.sendBarrage(operationId, comment);
        if (status != ORVStatusOK) {
          *why = "SEND_BARRAGE answered " + std::to_string(status);
          return false;
        }
        // The comment must come back character for character, which also covers its way through
        // JSON and the page.
        return accepted(from, operationId, ORVOptionIDSendBarrage, why) &&
               pageMessage(
                   from, "BARRAGE_SHOWN", [&](const json& shown) { return textAt(shown, "text") == comment; },
                   "with the comment", why);
      });

  ok = ok && step("send a custom option into the page (SET_THEME day)", [&](std::string* why) {
         size_t from = delegate.size();
         int64_t status =
             session_.setPageOption(session_.nextOperationId(), "SET_THEME", R"({"theme":"day"})");
         if (status != ORVStatusOK) {
           *why = "SET_THEME answered " + std::to_string(status);
           return false;
         }
         // Unlike the gift and the comment, this step waits for no verdict from the service; the
         // page's own answer decides, so the operation id is not kept.
         return pageMessage(
             from, "OPTION_APPLIED",
             [](const json& applied) {
               return textAt(applied, "optionId") == "SET_THEME" && trueAt(applied, "applied");
             },
             "for SET_THEME", why);
       });

  ok = ok && step("fetch the game list", [&](std::string* why) {
         size_t from = delegate.size();
         int64_t operationId = session_.nextOperationId();
         int64_t status = session_.fetchGameList(operationId);
         if (status != ORVStatusOK) {
           *why = "GET_GAME_LIST answered " + std::to_string(status);
           return false;
         }
         std::optional<ORVDemoEvent> list = await(
             from,
             [&](const ORVDemoEvent& event) {
               return event.kind == ORVDemoEvent::Kind::GetOptionResult && event.operationId == operationId;
             },
             kStepTimeout);
         if (!list) {
           *why = "no onGetOptionResult within " + std::to_string(kStepTimeout.count()) + " s";
           return false;
         }
         if (!list->result || list->thread != "completion") {
           *why = "the list did not come: " + list->describe();
           return false;
         }
         json answer = parsed(list->text);
         bool listed = false;
         // The shape is tested before the member is read, since indexing a value that is not an
         // object would throw. Entries that are not objects are passed over by textAt.
         if (answer.is_object() && answer.contains("games") && answer["games"].is_array()) {
           for (const json& game : answer["games"]) {
             listed = listed || textAt(game, "gameId") == run_.gameId;
           }
         }
         if (!listed) {
           *why = "the list does not hold " + run_.gameId + ": " + list->describe();
           return false;
         }
         return true;
       });

  ok = ok && step("write a screenshot of the game view", [&](std::string* why) {
         // Let the comment fly in and the golden stars fall.
         loop_.runFor(1500ms);
         return screenshot(why);
       });

  ok = ok && step("leave the game", [&](std::string* why) {
         int64_t status = session_.leave();
         if (status != ORVStatusOK) {
           *why = "leaveGame answered " + std::to_string(status);
           return false;
         }
         // The view may go away only after leave() has returned, so the loop runs until the engine
         // no longer has one.
         if (!loop_.runUntil([&] { return !engine.webview(); }, kStepTimeout)) {
           *why = "the web view is still shown";
           return false;
         }
         return true;
       });

  // A failure can come before the join, hence the look at webview() first. The reason a picture
  // fails here is dropped, so that it does not hide the step that failed.
  if (!ok) {
    std::string why;
    if (engine.webview() && screenshot(&why))
      ORVDemoSay("the game view at the failure: " + run_.screenshotPath);
    ORVDemoSay("log file: " + session_.logFilePath());
    ORVDemoSay("the demo FAILED at step " + failedStep_);
    return 1;
  }
  // With all steps run the counter stands at 9; the callbacks are those recorded since the session
  // began to keep them.
  ORVDemoSay("every step passed (" + std::to_string(stepNumber_) + " steps, " +
             std::to_string(delegate.size()) + " callbacks)");
  ORVDemoSay("screenshot: " + run_.screenshotPath);
  ORVDemoSay("log file: " + session_.logFilePath());
  return 0;
}

}  // namespace

void ORVDemoSay(const std::string& line) {
  // Made once and never destroyed, so that a thread still printing while the process exits finds a
  // working lock.
  static std::mutex* mutex = new std::mutex;
  std::lock_guard<std::mutex> lock(*mutex);
  // The line is put together first and written in one call under the lock, so lines from two
  // threads do not mix. The flush shows it at once in a pipe or a log.
  std::string text = "demo: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int ORVRunHeadlessDemo(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit,
                       const ORVDemoRun& run) {
  // The script is destroyed on return, which releases the container and the window while the
  // caller's toolkit still exists.
  HeadlessScript script(session, loop, toolkit, run);
  return script.run();
}
