// Preparing the games folder of the reference service from a developer's
// folder: one game is served from links beside the bridge script, a folder of
// games as it is, and nothing but the command's own links is ever removed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ORVTestFolder.h"
#include "tools/orvane/ORVGamesFolder.h"

namespace fs = std::filesystem;

namespace {

// Calls ORVPrepareGamesFolder on real folders and checks both its answer and what it leaves on
// disk. The fixture gives each test one game in mine/my-game and an empty run folder as the work
// directory, so mine stands for a folder of games and my-game for a single game. Where a test
// calls the function more than once it reuses the same run folder, so a later call meets the links
// an earlier one left.
class ORVGamesFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-games");
    // A failed ASSERT in SetUp keeps the test body from running, so no test builds paths on an
    // empty dir_, which would start at the root of the file system.
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/mine/my-game");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the function looks for it.
    std::ofstream(dir_ + "/mine/my-game/index.html") << "<html>mine</html>";
    fs::create_directories(dir_ + "/run");
  }
  // GoogleTest runs this even when SetUp failed, so the path passed on may be empty.
  void TearDown() override { orvtest::removeTestFolder(dir_); }

  std::string dir_;
};

TEST_F(ORVGamesFolderTest, OneGamesFolderIsServedUnderItsNameBesideTheBridgeScript) {
  ORVGamesFolder games;
  std::string error;
  ASSERT_TRUE(ORVPrepareGamesFolder(dir_ + "/mine/my-game", dir_ + "/run", &games, &error)) << error;
  EXPECT_EQ(games.singleGameId, "my-game");
  EXPECT_EQ(games.directory, dir_ + "/run/orvane-served-games");
  EXPECT_TRUE(fs::is_symlink(games.directory + "/my-game"));
  EXPECT_TRUE(fs::exists(games.directory + "/my-game/index.html"));
  // The game has no bridge script of its own, so this one comes from ORVBridgeScriptPath().
  // fs::exists follows links, so a dangling link would fail here.
  EXPECT_TRUE(fs::exists(games.directory + "/orvane-bridge.js"));

  // A second run replaces its own links and leaves the game itself alone.
  fs::create_directories(dir_ + "/mine/other");
  std::ofstream(dir_ + "/mine/other/index.html") << "<html>other</html>";
  ASSERT_TRUE(ORVPrepareGamesFolder(dir_ + "/mine/other", dir_ + "/run", &games, &error)) << error;
  EXPECT_EQ(games.singleGameId, "other");
  // The old link must go, or the service would still offer the earlier game. The check after the
  // next one shows that its target stayed.
  EXPECT_FALSE(fs::exists(games.directory + "/my-game"));
  EXPECT_TRUE(fs::exists(dir_ + "/mine/my-game/index.html"));
}

// A bundler's output folder ("dist") is served under the game id given.
TEST_F(ORVGamesFolderTest, AGameIdNamesASingleGamesFolder) {
  fs::create_directories(dir_ + "/mine/my-game/dist");
  std::ofstream(dir_ + "/mine/my-game/dist/index.html") << "<html>built</html>";
  ORVGamesFolder games;
  std::string error;
  ASSERT_TRUE(ORVPrepareGamesFolder(dir_ + "/mine/my-game/dist", dir_ + "/run", &games, &error, "my-game"))
      << error;
  EXPECT_EQ(games.singleGameId, "my-game");
  EXPECT_TRUE(fs::exists(games.directory + "/my-game/index.html"));
  EXPECT_FALSE(fs::exists(games.directory + "/dist"));

  struct Case {
    std::string path;
    std::string id;
    const char* error;
  };
  // The empty id still counts as given, so it is refused and does not fall back on the folder name
  // "dist". The last row has a well-formed id and fails only because mine holds no index.html.
  const Case cases[] = {
      {dir_ + "/mine/my-game/dist", "", "is not one"},     {dir_ + "/mine/my-game/dist", "..", "is not one"},
      {dir_ + "/mine/my-game/dist", "a/b", "is not one"},  {dir_ + "/mine/my-game/dist", "a b", "is not one"},
      {dir_ + "/mine", "my-game", "is a folder of games"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.path);
    EXPECT_FALSE(ORVPrepareGamesFolder(c.path, dir_ + "/run", &games, &error, c.id));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(ORVGamesFolderTest, AFolderOfGamesIsServedAsItIs) {
  ORVGamesFolder games;
  std::string error;
  ASSERT_TRUE(ORVPrepareGamesFolder(dir_ + "/mine", dir_ + "/run", &games, &error)) << error;
  // The expected path is resolved too, since the test folder may itself lie behind a symbolic
  // link.
  EXPECT_EQ(games.directory, fs::weakly_canonical(dir_ + "/mine").string());
  EXPECT_FALSE(games.singleGameId);
  EXPECT_FALSE(fs::exists(dir_ + "/run/orvane-served-games"));
}

TEST_F(ORVGamesFolderTest, WhatTheCommandDidNotMakeIsNeverRemoved) {
  // A single plain file among the links is enough to refuse the whole call.
  fs::create_directories(dir_ + "/run/orvane-served-games");
  std::ofstream(dir_ + "/run/orvane-served-games/notes.txt") << "keep me";
  ORVGamesFolder games;
  std::string error;
  EXPECT_FALSE(ORVPrepareGamesFolder(dir_ + "/mine/my-game", dir_ + "/run", &games, &error));
  EXPECT_NE(error.find("holds notes.txt, which this command did not make"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(dir_ + "/run/orvane-served-games/notes.txt"));

  EXPECT_FALSE(ORVPrepareGamesFolder(dir_ + "/no-such-folder", dir_ + "/run", &games, &error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}

}  // namespace
