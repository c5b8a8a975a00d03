// ORVLifecycleEvents: the game's life (ORVGameLifecycle.h) as the `orvane`
// commands report it. ORVLifecycleRecorder is a lifecycle delegate that turns
// every call into one ORVLifecycleEvent, named and with the thread it came
// on, and hands it to a listener: `orvane host` writes it as a JSON line,
// `orvane demo` shows it as a readable one.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "orvane/ORVGameLifecycle.h"

class ORVThreadKinds;

struct ORVLifecycleEvent {
  // One name per delegate method: "join_sent", "join_failed",
  // "page_load_started", "page_load_committed", "page_load_finished",
  // "page_load_failed", "page_ready", "web_process_ended",
  // "web_process_responsive", "page_navigation_away", "page_console".
  std::string name;
  ORVGameLoad load;
  // The event's own members, in the order they are written.
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  // "main", "completion" or "other".
  std::string thread;

  // {"event":"lifecycle","name":...,"load":N,"gameId":...,"roomId":...,
  //  <members>...,"thread":...}
  nlohmann::ordered_json toJson() const;
  // One readable line, without the thread: "load 2: page load finished: <url>";
  // control characters of the page's text are written as escapes.
  std::string describe() const;
};

// The names that the commands write for the web process's end: "crashed",
// "exceeded_memory_limit", "ended_by_engine".
const char* ORVWebProcessEndName(ORVWebProcessEnd why);
// "alert", "confirm", "prompt", "beforeunload", "authentication", "file_chooser".
const char* ORVPageDialogKindName(ORVPageDialog::Kind kind);

class ORVLifecycleRecorder : public ORVGameLifecycleDelegate {
 public:
  using Listener = std::function<void(const ORVLifecycleEvent&)>;
  // `listener` is called on the thread of each event.
  ORVLifecycleRecorder(std::shared_ptr<const ORVThreadKinds> threads, Listener listener);

  void gameJoinSent(const ORVGameLoad& load) override;
  void gameJoinFailed(const ORVGameLoad& load, const std::string& envelope) override;
  void gamePageLoadStarted(const ORVGameLoad& load, const std::string& url) override;
  void gamePageLoadCommitted(const ORVGameLoad& load, const std::string& url) override;
  void gamePageLoadFinished(const ORVGameLoad& load, const std::string& url) override;
  void gamePageLoadFailed(const ORVGameLoad& load, const ORVPageLoadFailure& failure) override;
  void gamePageReady(const ORVGameLoad& load) override;
  void gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why, bool reloading) override;
  void gameWebProcessResponsiveChanged(const ORVGameLoad& load, bool responsive) override;
  void gamePageNavigationAway(const ORVGameLoad& load, const std::string& url, bool followed) override;
  void gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry) override;
  // Reports the dialog and takes none: the page gets the default answer.
  bool gamePageDialog(const ORVGameLoad& load, const ORVPageDialog& dialog,
                      const ORVPageDialogReply& reply) override;

 private:
  void report(const char* name, const ORVGameLoad& load, nlohmann::ordered_json members);

  const std::shared_ptr<const ORVThreadKinds> threads_;
  const Listener listener_;
};
