// A lifecycle delegate that records every call, the load it named and the
// thread it came on, keeps the console entries and dialogs it was handed,
// takes dialogs when told to, and may call the engine back from inside a call.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane/OrvaneGameEngine.h"

// One call of the lifecycle delegate: what it was ("started <url>", ...), the
// load it named and the thread it came on.
struct ORVLifeEvent {
  std::string what;
  ORVGameLoad load;
  std::thread::id thread;
};

// Each override turns its call into one short text and hands it to add(), the one place that
// records events. The getters return copies made under mutex_, so a test can read them while calls
// still arrive on another thread.
class ORVRecordingLifecycle : public ORVGameLifecycleDelegate {
 public:
  void gameJoinSent(const ORVGameLoad& load) override { add("joinSent", load); }
  void gameJoinFailed(const ORVGameLoad& load, const std::string& envelope) override {
    add("joinFailed " + envelope, load);
  }
  void gamePageLoadStarted(const ORVGameLoad& load, const std::string& url) override {
    add("started " + url, load);
  }
  void gamePageLoadCommitted(const ORVGameLoad& load, const std::string& url) override {
    add("committed " + url, load);
  }
  void gamePageLoadFinished(const ORVGameLoad& load, const std::string& url) override {
    add("finished " + url, load);
  }
  void gamePageLoadFailed(const ORVGameLoad& load, const ORVPageLoadFailure& f) override {
    // The parts are joined by single blanks and " tls" comes last, only when f.tls holds: url "u",
    // domain "d", code -3 and message "m" give "failed u d -3 m", or "failed u d -3 m tls".
    add("failed " + f.url + " " + f.domain + " " + std::to_string(f.code) + " " + f.message +
            (f.tls ? " tls" : ""),
        load);
  }
  void gamePageReady(const ORVGameLoad& load) override { add("ready", load); }
  void gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why, bool reloading) override {
    // The reason appears as its enum number, so renumbering ORVWebProcessEnd changes the text that
    // tests compare.
    add("ended " + std::to_string(static_cast<int>(why)) + (reloading ? " reloading" : ""), load);
  }
  void gameWebProcessResponsiveChanged(const ORVGameLoad& load, bool responsive) override {
    add(responsive ? "responsive" : "unresponsive", load);
  }
  void gamePageNavigationAway(const ORVGameLoad& load, const std::string& url, bool followed) override {
    add(std::string(followed ? "followed " : "refused ") + url, load);
  }
  void gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry) override {
    {
      // The lock ends with this block because add() takes the same non-recursive mutex; holding it
      // across that call would deadlock. The entry is already stored when the onEvent_ hook hears
      // "console".
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(entry);
    }
    add("console", load);
  }

  bool gamePageDialog(const ORVGameLoad& load, const ORVPageDialog& dialog,
                      const ORVPageDialogReply& reply) override {
    bool take;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dialogs_.push_back(dialog);
      replies_.push_back(reply);
      // Read before add() runs the hook, so a hook that calls setTakesDialogs() changes the answer
      // to the next dialog, not to this one.
      take = takesDialogs_;
    }
    add("dialog", load);
    return take;
  }
  void setTakesDialogs(bool take) {
    std::lock_guard<std::mutex> lock(mutex_);
    takesDialogs_ = take;
  }
  std::vector<ORVPageDialog> dialogs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dialogs_;
  }
  // The replies are kept uncalled, for the test to answer when it likes. Each is pushed under the
  // same lock as its dialog, so equal indexes in dialogs() and replies() belong together.
  std::vector<ORVPageDialogReply> replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
  }

  std::vector<ORVLifeEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> whats() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.what);
    return out;
  }
  std::vector<ORVPageConsoleEntry> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Forgets what was recorded but keeps the settings: takesDialogs_ and onEvent_ stay as they
  // were.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    entries_.clear();
    dialogs_.clear();
    replies_.clear();
  }
  // Runs within each call, after it is recorded (the delegate calling the engine back).
  void setOnEvent(std::function<void(const std::string& what)> onEvent) {
    std::lock_guard<std::mutex> lock(mutex_);
    onEvent_ = std::move(onEvent);
  }

 private:
  void add(std::string what, const ORVGameLoad& load) {
    std::function<void(const std::string&)> onEvent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({what, load, std::this_thread::get_id()});
      // The hook is copied under the lock and run after it is released, so it may use the getters,
      // replace itself, or call the engine and cause a nested lifecycle call. Such a nested event
      // lands after the one that caused it.
      onEvent = onEvent_;
    }
    if (onEvent) onEvent(what);
  }
  mutable std::mutex mutex_;
  std::vector<ORVLifeEvent> events_;
  std::vector<ORVPageConsoleEntry> entries_;
  std::vector<ORVPageDialog> dialogs_;
  std::vector<ORVPageDialogReply> replies_;
  bool takesDialogs_ = false;
  std::function<void(const std::string&)> onEvent_;
};
