// The game cases of WebKitGTK in either GTK (tests/gtk/ORVGtkGameCases.h).
#include "tests/gtk/ORVGtkGameCases.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {
namespace {

// WebKitGTK does not tell which frame posted a message: the channel is kept
// out of every frame but the top one. A frame of another origin, the blank
// frame it makes, a sandboxed frame and a frame made from markup each find
// no channel, and nothing of theirs reaches the delegate.
TEST_P(ORVGtkGameTest, FramesInsideTheGamePageFindNoChannelToSpeakForIt) {
  join("frames");
  ASSERT_TRUE(runUntil([&] { return !delegate_->messagesFor("frames").empty(); }, 30));
  EXPECT_EQ(nlohmann::json::parse(delegate_->messagesFor("frames")[0]),
            nlohmann::json::parse(R"({"other-origin":["own: no channel","blank frame: no channel"],)"
                                  R"("sandboxed":["no channel"],"srcdoc":["no channel"]})"));
  // A round trip with the page after the frames reported: nothing of theirs came on the way.
  EXPECT_NE(whoHears(), "");
  EXPECT_TRUE(delegate_->messagesFor("leak").empty()) << delegate_->messagesFor("leak")[0];
}

// The game page asks its top frame to go elsewhere; a redirect on the way
// counts as a step of its own. Another origin is not followed, and the page
// shown stays and keeps speaking, unless the host trusts that origin.
TEST_P(ORVGtkGameTest, TheGameViewGoesOnlyToTheGamesOriginOrATrustedOne) {
  join("frames");
  const std::string port = std::to_string(service_->port());
  const std::string gamePage = delegate_->messagesFor("ready")[0];
  const std::string home = nlohmann::json::parse(gamePage)["at"].get<std::string>();
  const std::string elsewhere = "http://localhost:" + port + "/games/frames/elsewhere.html";
  // A server of its own origin that sends every request on to `elsewhere`.
  httplib::Server redirector;
  redirector.set_keep_alive_max_count(1);  // no connection held open to wait out at the end
  redirector.Get(".*", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(elsewhere); });
  const int redirectorPort = redirector.bind_to_any_port("127.0.0.1");
  ASSERT_GT(redirectorPort, 0);
  std::thread serving([&] { redirector.listen_after_bind(); });
  const std::string redirectorOrigin = "http://127.0.0.1:" + std::to_string(redirectorPort);

  struct Step {
    const char* what;
    std::vector<std::string> trusted;
    std::string goTo;
    std::string refusedAddress;  // empty: followed
    std::string shownAfter;
  } steps[] = {
      {"another origin", {}, elsewhere, elsewhere, home},
      {"a redirect to another origin", {redirectorOrigin}, redirectorOrigin + "/hop", elsewhere, home},
      {"a trusted origin", {"http://localhost:" + port}, elsewhere, "", elsewhere},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(ORVSettings::setTrustedPageOrigins(step.trusted));
    const size_t elsewhereBefore = delegate_->messagesFor("elsewhere").size();
    ASSERT_EQ(engine().setOptionWithOperationId(13, "GO", nlohmann::json{{"url", step.goTo}}.dump()),
              ORVStatusOK);
    if (step.refusedAddress.empty()) {
      EXPECT_TRUE(runUntil([&] { return delegate_->messagesFor("elsewhere").size() > elsewhereBefore; }));
    } else {
      const std::string line = "the game view does not go to " + step.refusedAddress;
      EXPECT_TRUE(runUntil([&] { return logText().find(line) != std::string::npos; }, 20)) << line;
      // Drops the line so that the next step waits for its own.
      std::filesystem::resize_file(dir_ + "/OrvaneGame.log", 0);
    }
    EXPECT_EQ(whoHears(), step.shownAfter) << "the page shown after the step speaks and hears the host";
    EXPECT_EQ(engine().webview()->url(), step.shownAfter);
    EXPECT_EQ(delegate_->messagesFor("elsewhere").size(),
              elsewhereBefore + (step.refusedAddress.empty() ? 1 : 0));
  }
  redirector.stop();
  serving.join();
}

}  // namespace
}  // namespace orvtest
