// The recorder of a game's life and the fixture of the cases that watch it
// (tests/realview/ORVGameLifeCases.cpp), over the game fixture of either toolkit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/realview/ORVGameFixture.h"

namespace orvtest {

// One event of the game's life as the delegate heard it.
struct LifeEvent {
  LifeEvent(std::string eventName, ORVGameLoad eventLoad, std::string eventUrl = {})
      : name(std::move(eventName)), load(std::move(eventLoad)), url(std::move(eventUrl)) {}
  std::string name;
  ORVGameLoad load;
  std::string url;
  ORVPageLoadFailure failure;
  ORVPageConsoleEntry console;
  ORVWebProcessEnd why = ORVWebProcessEnd::Crashed;
  bool flag = false;  // reloading, responsive or followed
};

class LifeRecorder : public ORVGameLifecycleDelegate {
 public:
  void gameJoinSent(const ORVGameLoad& load) override { add({"join_sent", load}); }
  void gameJoinFailed(const ORVGameLoad& load, const std::string& envelope) override {
    LifeEvent event{"join_failed", load};
    event.url = envelope;
    add(event);
  }
  void gamePageLoadStarted(const ORVGameLoad& load, const std::string& url) override {
    add({"started", load, url});
  }
  void gamePageLoadCommitted(const ORVGameLoad& load, const std::string& url) override {
    add({"committed", load, url});
  }
  void gamePageLoadFinished(const ORVGameLoad& load, const std::string& url) override {
    add({"finished", load, url});
  }
  void gamePageLoadFailed(const ORVGameLoad& load, const ORVPageLoadFailure& failure) override {
    LifeEvent event{"failed", load, failure.url};
    event.failure = failure;
    add(event);
  }
  void gamePageReady(const ORVGameLoad& load) override { add({"ready", load}); }
  void gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why, bool reloading) override {
    LifeEvent event{"process_ended", load};
    event.why = why;
    event.flag = reloading;
    add(event);
  }
  void gamePageNavigationAway(const ORVGameLoad& load, const std::string& url, bool followed) override {
    LifeEvent event{"away", load, url};
    event.flag = followed;
    add(event);
  }
  void gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry) override {
    LifeEvent event{"console", load};
    event.console = entry;
    add(event);
  }

  std::vector<LifeEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The events named `name`, in order.
  std::vector<LifeEvent> named(const std::string& name) const {
    std::vector<LifeEvent> found;
    for (const LifeEvent& event : events()) {
      if (event.name == name) found.push_back(event);
    }
    return found;
  }
  // The names of the events of load `number`, in order, leaving out the console.
  std::vector<std::string> namesOf(uint64_t number) const {
    std::vector<std::string> names;
    for (const LifeEvent& event : events()) {
      if (event.load.number == number && event.name != "console") names.push_back(event.name);
    }
    return names;
  }
  // The first console entry whose message holds `text`, or none.
  std::optional<LifeEvent> consoleWith(const std::string& text) const {
    for (const LifeEvent& event : named("console")) {
      if (event.console.message.find(text) != std::string::npos) return event;
    }
    return std::nullopt;
  }

 private:
  void add(LifeEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<LifeEvent> events_;
};

class ORVGameLifeTest : public ORVRealGameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ORVRealGameTest::SetUp());
    life_ = std::make_shared<LifeRecorder>();
    engine().gameContext()->setLifecycleDelegate(life_);
  }

  // Sends the join of `gameId` and answers its load's number, 0 when none went out.
  uint64_t startJoin(const std::string& gameId) {
    const size_t sentBefore = life_->named("join_sent").size();
    EXPECT_EQ(engine().loadGameWithOptions(optionsFor(gameId), container_), ORVStatusOK);
    auto sent = life_->named("join_sent");
    return sent.size() > sentBefore ? sent.back().load.number : 0;
  }

  // Runs the main loop until the delegate heard `name` for load `number`.
  bool waitFor(const std::string& name, uint64_t number, int seconds = 30) {
    return runUntil(
        [&] {
          for (const LifeEvent& event : life_->named(name)) {
            if (event.load.number == number) return true;
          }
          return false;
        },
        seconds);
  }

  std::string joinPath(const std::string& gameId) const {
    return "/cn/v1.0/projects/app1/game-service/games/" + gameId + "/rooms/r1/users/u1/join";
  }

  std::shared_ptr<LifeRecorder> life_;
};

}  // namespace orvtest
