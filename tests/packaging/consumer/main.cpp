// A host program over the in-memory backend that checks, through the public
// interface alone, that the installed library works end to end: a join
// answered by a scripted service shows the page in a web view of the
// container, and the page's message reaches the delegate. Prints what it
// found; exits 0 when all of it held, 1 otherwise. The token comes from
// ORVANE_CONSUMER_TOKEN when it is set, so that the checking script can look
// for it in what the run leaves.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVTesting.h"

namespace {

class RecordingDelegate : public ORVGameEngineEventProtocol {
 public:
  void onMessage(const std::string& key, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(key + " " + message);
  }
  void onSetOptionResult(int64_t, const std::string&, bool, const std::optional<std::string>&) override {}
  void onGetOptionResult(int64_t, const std::string&, bool, const std::string&) override {}

  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

int failures = 0;

void check(bool held, const std::string& what) {
  std::printf("%s: %s\n", held ? "ok" : "FAILED", what.c_str());
  if (!held) ++failures;
}

}  // namespace

int main() {
  auto platform = std::make_shared<ORVMemoryPlatform>();
  ORVPlatform::setCurrent(platform);
  platform->memoryHttpClient().enqueueAnswer(ORVMemoryHttpClient::answer(
      200, std::string(R"({"code":0,"data":{"joinUrl":"https://games.example/checked/index.html"}})")));

  auto delegate = std::make_shared<RecordingDelegate>();
  auto context = std::make_shared<ORVGameContext>();
  context->setAppId("consumer-app");
  context->setUid("consumer-user");
  const char* token = std::getenv("ORVANE_CONSUMER_TOKEN");
  context->setNaloToken(std::string(token ? token : "consumer-token"));
  context->setDelegate(delegate);
  context->setLogconfig(std::make_shared<ORVLogConfig>("consumer.log", 64, 0));
  OrvaneGameEngine& engine = OrvaneGameEngine::sharedInstance();
  check(engine.setupEngineWithGameContext(context) == ORVStatusOK, "set-up");

  auto options = std::make_shared<ORVGameOptions>();
  options->setGameId("checked");
  options->setRoomId("room");
  options->setUserId("player");
  auto container = platform->memoryViews().createContainer(ORVRect{0, 0, 320, 240});
  check(engine.loadGameWithOptions(options, container) == ORVStatusOK, "the join is sent");
  check(platform->memoryHttpClient().waitUntilIdle(), "the join is answered");
  platform->memoryViews().mainQueue().drain();

  auto webViews = platform->memoryViews().liveWebViews();
  check(webViews.size() == 1, "one web view is shown");
  if (webViews.size() == 1) {
    auto urls = webViews[0]->loadedUrls();
    check(urls == std::vector<std::string>{"https://games.example/checked/index.html"}, "it loads the page");
    check(webViews[0]->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"ready","jsonObject":{"n":1}})"),
          "the page's channel is registered");
  }
  auto messages = delegate->messages();
  check(messages == std::vector<std::string>{"ready {\"n\":1}"}, "the page's message reaches the delegate");
  check(!OrvaneGameEngine::getVersion().empty(), "version " + OrvaneGameEngine::getVersion());
  engine.leaveGame();
  platform->memoryViews().mainQueue().drain();
  return failures == 0 ? 0 : 1;
}
