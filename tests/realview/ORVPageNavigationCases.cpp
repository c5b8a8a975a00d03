// Where a game page can send the game view, in a real web view of either
// toolkit: a page of its own server asks its top frame to go to another
// origin in each way a page can (an address, a form's POST, a redirect of its
// own origin's server, a new window, an address without a server). The other
// origin's server counts what reaches it: a refused navigation sends it
// nothing, the page shown stays and still speaks, the refusal is logged and
// the host hears it was not followed. The page's frames go where they like,
// and a trusted origin is followed. Each toolkit's test program instantiates
// these cases.
#include "tests/realview/ORVPageNavigationCases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvtest {

// Each way a page sends its top frame to another origin is refused before a
// request leaves: the other server sees nothing, the page stays and speaks.
TEST_P(ORVPageNavigationTest, ARefusedNavigationSendsNothingAndThePageShownStays) {
  CountingServer home;
  CountingServer other;
  ASSERT_TRUE(home.started() && other.started());
  home.redirect("/hop", other.origin() + "/redirected");
  ASSERT_NO_FATAL_FAILURE(joinAt(home));
  const std::string page = home.origin() + "/index.html";
  ASSERT_EQ(whoHears(), page);

  struct Case {
    const char* what;
    std::string how;
    std::string url;
    std::string refused;  // the address the refusal names
    // Whether the refusal is told: Chromium refuses a top frame's data:
    // address itself, before anything asks the engine.
    bool told;
  } cases[] = {
      {"an address of another origin", "address", other.origin() + "/page?x=1", other.origin() + "/page",
       true},
      {"a form's POST to another origin", "post", other.origin() + "/form", other.origin() + "/form", true},
      {"a redirect of its own origin to another", "address", home.origin() + "/hop",
       other.origin() + "/redirected", true},
      {"about:blank", "address", "about:blank", "about:blank", true},
      {"a data: address", "address", "data:text/html,elsewhere", "data:text/html,elsewhere",
       toolkit().name() != "Qt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    navigate(c.how, c.url);
    if (c.told) {
      const std::string line = "the game view does not go to " + c.refused;
      EXPECT_TRUE(runUntil([&] { return logText().find(line) != std::string::npos; }, 20)) << line << "\n"
                                                                                           << logText();
      EXPECT_TRUE(runUntil([&] { return !awayTo(c.refused).empty(); }, 20));
    }
    for (const LifeEvent& away : awayTo(c.refused)) EXPECT_FALSE(away.flag) << "told as followed";
    EXPECT_TRUE(speaksFrom(page)) << "the game page no longer speaks";
    // Drops the line so that the next case waits for its own.
    std::filesystem::resize_file(dir_ + "/OrvaneGame.log", 0);
  }
  EXPECT_TRUE(life_->named("failed").empty())
      << "a refused load was told as failed: " << life_->named("failed")[0].url;

  // A new window of another origin: no window opens, and nothing loads for it.
  navigate("window", other.origin() + "/window");
  EXPECT_EQ(whoHears(), page);
  EXPECT_FALSE(runUntil([&] { return !other.received().empty(); }, 3)) << other.received()[0];
  EXPECT_TRUE(awayTo(other.origin() + "/window").empty() || !awayTo(other.origin() + "/window")[0].flag);

  // A new game view of the same game: what keeps its top frame is made once and holds again.
  engine().leaveGame();
  const size_t readyBefore = delegate_->messagesFor("ready").size();
  ASSERT_GT(startJoin("navigating"), 0u);
  ASSERT_TRUE(runUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore; }));
  navigate("address", other.origin() + "/again");
  EXPECT_TRUE(runUntil([&] { return !awayTo(other.origin() + "/again").empty(); }, 20));
  EXPECT_TRUE(speaksFrom(page));

  const std::vector<std::string> reached = other.received();
  EXPECT_TRUE(reached.empty()) << reached.size() << " requests reached the other origin, the first "
                               << reached[0];
}

// The page's frames go where they like, redirects included; none of their
// loads is the top frame's, so none is refused or told as a navigation away.
// Then a trusted origin: the top frame goes there.
TEST_P(ORVPageNavigationTest, FramesGoElsewhereAndATrustedOriginIsFollowed) {
  CountingServer home;
  CountingServer other;
  ASSERT_TRUE(home.started() && other.started());
  home.redirect("/frame-hop", other.origin() + "/frame-redirected");
  ASSERT_NO_FATAL_FAILURE(joinAt(home));
  const std::string page = home.origin() + "/index.html";

  struct Case {
    const char* what;
    std::string url;
    std::string reaches;  // the request the other server gets; empty: none
  } cases[] = {
      {"a frame of another origin", other.origin() + "/frame", "GET /frame"},
      {"a frame redirected to another origin", home.origin() + "/frame-hop", "GET /frame-redirected"},
      {"a blank frame", "about:blank", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    navigate("frame", c.url);
    if (!c.reaches.empty()) {
      EXPECT_TRUE(runUntil([&] {
        for (const std::string& request : other.received()) {
          if (request == c.reaches) return true;
        }
        return false;
      }));
    }
    EXPECT_EQ(whoHears(), page);
  }
  EXPECT_TRUE(life_->named("away").empty())
      << "a frame's load was told as the top frame's: " << life_->named("away")[0].url;
  EXPECT_EQ(logText().find("the game view does not go to"), std::string::npos) << logText();

  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({other.origin()}));
  navigate("address", other.origin() + "/trusted");
  ASSERT_TRUE(runUntil([&] { return !awayTo(other.origin() + "/trusted").empty(); }));
  EXPECT_TRUE(awayTo(other.origin() + "/trusted")[0].flag);
  EXPECT_TRUE(runUntil([&] {
    std::optional<std::string> shown = engine().webview() ? engine().webview()->url() : std::nullopt;
    return shown && *shown == other.origin() + "/trusted";
  })) << "the trusted page is not shown";
}

}  // namespace orvtest
