// `orvane demo --headless` with a game of the developer's (under a display):
// the page's console lines and uncaught errors are printed as they come, and
// a step that fails while the page had reported an error names that error.
// With --watch, a change to a file of the game (in a folder inside it too)
// reloads the game, and the new page's output is printed. Each runs with GTK
// and, in a build with the Qt backend, with Qt.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/orvane/ORVCommandProcess.h"
#include "tests/support/ORVTestFolder.h"

namespace {

std::vector<std::string> toolkits() {
  std::vector<std::string> names = {"gtk"};
#ifdef ORVANE_TOOL_HAS_QT
  names.push_back("qt");
#endif
  return names;
}

// The parameter names the demo's toolkit.
class ORVDemoHeadlessTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Chromium under the virtual display has no GPU to draw with.
  void SetUp() override { setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1); }
};

TEST_P(ORVDemoHeadlessTest, AGameThatThrowsBeforeItSpeaksFailsTheJoinStepNamingThePagesError) {
  const std::string dir = orvtest::makeTestFolder("orvane-demo-throws");
  ASSERT_FALSE(dir.empty());
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { orvtest::removeTestFolder(path); }
  } removed{dir};
  std::filesystem::create_directories(dir + "/broken");
  std::ofstream(dir + "/broken/index.html")
      << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script src=\"../orvane-bridge.js\"></script>"
         "</head><body><script>\n"
         "console.log('the broken game starts');\n"
         "startTheGame();\n"
         "</script></body></html>\n";

  ORVCommandRun run = runOrvane(
      {"demo", "--headless", "--toolkit", GetParam(), "--game", dir + "/broken", "--out", dir + "/run"}, "",
      dir, std::chrono::seconds(100));
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("page console.log: the broken game starts"), std::string::npos) << run.out;
  // The page's error, with where it came from (the page's own address and its line).
  size_t failed = run.out.find(
      "FAILED at step 3 (join broken and wait for the page to be ready): the page "
      "posted nothing within 20 s; the page's last error: ");
  ASSERT_NE(failed, std::string::npos) << run.out;
  std::string line = run.out.substr(failed, run.out.find('\n', failed) - failed);
  EXPECT_NE(line.find("startTheGame"), std::string::npos) << line;
  EXPECT_NE(line.find("/broken/index.html:3:"), std::string::npos) << line;
}

TEST_P(ORVDemoHeadlessTest, WatchReloadsTheGameWhenItsFilesChangeAndPrintsTheNewPagesOutput) {
  const std::string dir = orvtest::makeTestFolder("orvane-demo-watch");
  ASSERT_FALSE(dir.empty());
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { orvtest::removeTestFolder(path); }
  } removed{dir};
  const std::string game = dir + "/watched";
  std::filesystem::create_directories(game + "/levels");
  std::ofstream(game + "/index.html")
      << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script src=\"../orvane-bridge.js\"></script>"
         "<script src=\"game.js\"></script></head><body>watched</body></html>\n";
  std::ofstream(game + "/game.js") << "console.log('the game, version one');\n";

  ORVRunningOrvane demo(
      {"demo", "--headless", "--watch", "--toolkit", GetParam(), "--game", game, "--out", dir + "/run"}, dir);
  ASSERT_TRUE(demo.started());
  ASSERT_TRUE(demo.waitForOut("page console.log: the game, version one")) << demo.out() << demo.err();

  // An edited script: the reload, and the new page's line and error.
  size_t from = demo.out().size();
  std::ofstream(game + "/game.js") << "console.log('the game, version two');\nstartTheLevel();\n";
  EXPECT_TRUE(demo.waitForOut("changed: " + game + "/game.js; reloading the game", from)) << demo.out();
  EXPECT_TRUE(demo.waitForOut("-> reloadGame() = 0", from)) << demo.out();
  EXPECT_TRUE(demo.waitForOut("page console.log: the game, version two", from)) << demo.out();
  EXPECT_TRUE(demo.waitForOut("startTheLevel", from)) << demo.out();

  // A file in a folder of the game reloads it too.
  from = demo.out().size();
  std::ofstream(game + "/levels/one.json") << "{}\n";
  EXPECT_TRUE(demo.waitForOut("changed: " + game + "/levels/one.json; reloading the game", from))
      << demo.out();
  EXPECT_TRUE(demo.waitForOut("page console.log: the game, version two", from)) << demo.out();

  ORVCommandRun run = demo.stop(SIGTERM);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("demo: stopping"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ORVDemoHeadlessTest, ::testing::ValuesIn(toolkits()),
                         [](const ::testing::TestParamInfo<std::string>& toolkit) { return toolkit.param; });

}  // namespace
