// A game end to end on the Linux desktop: joined through the real curl client
// at the reference game service, shown in a real WebKitGTK web view in a GTK
// window, talking both ways, resized with its container and taken down.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/gtk/ORVGtkGameFixture.h"

#include <httplib.h>

#include <thread>

namespace {

using orvtest::ORVGtkGameTest;

TEST_F(ORVGtkGameTest, AJoinShowsThePageWhoseMessagesReachTheDelegateAsCompactJson) {
  joinEcho();
  auto webView = engine().webview();
  ASSERT_NE(webView, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(ORVGtk::widgetOf(webView)), ORVGtk::widgetOf(container_));

  std::string ready = delegate_->messagesFor("ready").at(0);
  nlohmann::ordered_json payload = nlohmann::ordered_json::parse(ready);
  EXPECT_EQ(payload.dump(), ready);  // compact, in the page's member order
  EXPECT_EQ(payload["nested"], nlohmann::ordered_json::parse(R"({"list":[1,"two",true,null]})"));
  EXPECT_EQ(payload["n"], 3);
  // The page is the one the service's answer named for this room.
  std::string search = payload["search"].get<std::string>();
  EXPECT_NE(search.find("roomId=r1"), std::string::npos) << search;
  EXPECT_NE(search.find("userId=u1"), std::string::npos) << search;

  auto events = service_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "join");
  EXPECT_EQ(events[0].uid, "host-user");
  EXPECT_TRUE(delegate_->messagesFor("GAME_STATE").empty());
}

TEST_F(ORVGtkGameTest, ASetOptionReachesThePageWithTheExactIdAndArgs) {
  joinEcho();
  EXPECT_EQ(
      echoOf("SCORE", R"({"a":[1,2],"s":"x\"y"})"),
      nlohmann::json::parse(R"({"optionId":"SCORE","argsType":"object","args":{"a":[1,2],"s":"x\"y"}})"));
  EXPECT_EQ(echoOf("we\"ird\\id", "7"),
            nlohmann::json::parse(R"({"optionId":"we\"ird\\id","argsType":"number","args":7})"));
  EXPECT_EQ(echoOf("GET_GAME_LIST", std::nullopt),
            nlohmann::json::parse(R"({"optionId":"GET_GAME_LIST","argsType":"undefined","args":null})"));

  // A page that throws: the evaluation's error reaches the log.
  EXPECT_EQ(engine().setOptionWithOperationId(12, "THROW", "{}"), ORVStatusOK);
  EXPECT_TRUE(runMainLoopUntil([&] { return logText().find("thrown by the page") != std::string::npos; }));
  EXPECT_NE(logText().find("ORVLogger(ERROR)"), std::string::npos);
}

TEST_F(ORVGtkGameTest, ResizingTheContainerResizesTheWebView) {
  joinEcho();
  GtkWidget* webWidget = ORVGtk::widgetOf(engine().webview());
  auto sameSize = [&] {
    GtkAllocation web, layout;
    gtk_widget_get_allocation(webWidget, &web);
    gtk_widget_get_allocation(ORVGtk::widgetOf(container_), &layout);
    return web.x == 0 && web.y == 0 && web.width == layout.width && web.height == layout.height;
  };
  ASSERT_TRUE(runMainLoopUntil(sameSize));
  ORVRect before = container_->bounds();

  gtk_window_resize(GTK_WINDOW(window_), 640, 360);
  ASSERT_TRUE(runMainLoopUntil([&] { return container_->bounds() != before && sameSize(); }, 10)) << [&] {
    GtkAllocation web, layout;
    gtk_widget_get_allocation(webWidget, &web);
    gtk_widget_get_allocation(ORVGtk::widgetOf(container_), &layout);
    int w, h;
    gtk_widget_get_size_request(webWidget, &w, &h);
    return container_->bounds().description() + " web " + std::to_string(web.width) + "x" +
           std::to_string(web.height) + " layout " + std::to_string(layout.width) + "x" +
           std::to_string(layout.height) + " request " + std::to_string(w) + "x" + std::to_string(h) +
           " frame " + engine().webview()->frame().description();
  }();
  EXPECT_EQ(engine().webview()->frame(), container_->bounds());
  EXPECT_EQ(container_->bounds().width, 640);
  EXPECT_EQ(container_->bounds().height, 360);
}

TEST_F(ORVGtkGameTest, LeaveGameTakesTheViewDown) {
  joinEcho();
  ORVFinalizeCounter counter;
  counter.watch(ORVGtk::widgetOf(engine().webview()));
  EXPECT_EQ(engine().leaveGame(), ORVStatusOK);
  EXPECT_EQ(engine().webview(), nullptr);
  EXPECT_EQ(engine().containerView(), nullptr);
  EXPECT_EQ(childCount(), 0);
  EXPECT_TRUE(runMainLoopUntil([&] { return counter.alive() == 0; }));

  // The container is free for the next game.
  joinEcho();
  EXPECT_EQ(childCount(), 1);
}

// WebKitGTK does not tell which frame posted a message: the channel is kept
// out of every frame but the top one. A frame of another origin, the blank
// frame it makes, a sandboxed frame and a frame made from markup each find
// no channel, and nothing of theirs reaches the delegate.
TEST_F(ORVGtkGameTest, FramesInsideTheGamePageFindNoChannelToSpeakForIt) {
  join("frames");
  ASSERT_TRUE(runMainLoopUntil([&] { return !delegate_->messagesFor("frames").empty(); }, 30));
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
TEST_F(ORVGtkGameTest, TheGameViewGoesOnlyToTheGamesOriginOrATrustedOne) {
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
    ASSERT_EQ(engine().setOptionWithOperationId(13, "GO", nlohmann::json{{"url", step.goTo}}.dump()), ORVStatusOK);
    if (step.refusedAddress.empty()) {
      EXPECT_TRUE(runMainLoopUntil([&] { return delegate_->messagesFor("elsewhere").size() > elsewhereBefore; }));
    } else {
      const std::string line = "the game view does not go to " + step.refusedAddress;
      EXPECT_TRUE(runMainLoopUntil([&] { return logText().find(line) != std::string::npos; }, 20)) << line;
      // Drops the line so that the next step waits for its own.
      std::filesystem::resize_file(dir_ + "/OrvaneGame.log", 0);
    }
    EXPECT_EQ(whoHears(), step.shownAfter) << "the page shown after the step speaks and hears the host";
    EXPECT_EQ(engine().webview()->url(), step.shownAfter);
    EXPECT_EQ(delegate_->messagesFor("elsewhere").size(), elsewhereBefore + (step.refusedAddress.empty() ? 1 : 0));
  }
  redirector.stop();
  serving.join();
}

// Each cycle puts a game view up (web view, channel, observation) and takes
// it down: every widget and content manager must be finalized, and the
// container left empty. A page load starts a web process of its own, so the
// cycles that load a page are fewer, each waiting for the page to speak.
TEST_F(ORVGtkGameTest, LoadAndLeaveCyclesLeakNothing) {
  ORVFinalizeCounter counter;
  struct Round {
    int cycles;
    bool load;
  } rounds[] = {{1000, false}, {50, true}};
  for (const auto& round : rounds) {
    for (int i = 0; i < round.cycles; ++i) {
      if (round.load) {
        // The page is up and has spoken before the game is left.
        ASSERT_NO_FATAL_FAILURE(joinEcho()) << "cycle " << i;
      } else {
        engine().configWebView(container_);
      }
      auto webView = engine().webview();
      ASSERT_NE(webView, nullptr);
      GtkWidget* widget = ORVGtk::widgetOf(webView);
      counter.watch(widget);
      counter.watch(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget)));
      webView.reset();
      engine().leaveGame();
      ASSERT_TRUE(runMainLoopUntil([&] { return counter.alive() == 0; }))
          << "cycle " << i << ": " << counter.alive() << " objects still alive";
    }
  }
  EXPECT_EQ(counter.watched(), 2 * 1050);
  EXPECT_EQ(childCount(), 0);
}

}  // namespace
