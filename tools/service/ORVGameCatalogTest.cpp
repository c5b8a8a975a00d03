// Tests of the games folder reading and the game list pages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ORVTestFolder.h"
#include "tools/service/ORVGameCatalog.h"

namespace {

// Writes small games folders to a temporary directory to check what counts as a game and which
// text a language gets, then pages a list made in memory. Each test gets a fresh folder, removed
// afterwards, so that no test sees another's files.
class ORVGameCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-games");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { orvtest::removeTestFolder(dir_); }

  void write(const std::string& relative, const std::string& text) {
    // Makes the parent folders first, since opening a file for writing creates none.
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + relative).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the catalog is read.
    std::ofstream(dir_ + "/" + relative) << text;
  }

  std::string dir_;
};

TEST_F(ORVGameCatalogTest, FoldersWithAPageAreGamesWithTextsPerLanguage) {
  write("dice/index.html", "<html></html>");
  write("dice/game.json", R"({"name":{"en":"Dice","zh":"骰子"},"description":{"en":"Roll"}})");
  write("cards/index.html", "<html></html>");
  // A broken manifest must cost the game its texts and not its place in the list.
  write("cards/game.json", "not json");
  // Neither a folder without a page nor a page outside a folder is a game, which is why two are
  // expected below.
  write("notes/readme.txt", "no page here");
  write("stray.html", "<html></html>");

  auto games = orvservice::loadCatalog(dir_);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].gameId, "cards");
  EXPECT_TRUE(games[0].names.empty());
  EXPECT_EQ(games[1].gameId, "dice");
  EXPECT_EQ(games[1].names.at("zh"), "骰子");

  struct Case {
    std::optional<std::string> language;
    const char* diceName;
  };
  // In order: an exact match, a fall back on the primary part, a language the game lacks, and none
  // asked for. The last two end at "en".
  const Case cases[] = {{std::string("zh"), "骰子"},
                        {std::string("zh-CN"), "骰子"},
                        {std::string("fr"), "Dice"},
                        {std::nullopt, "Dice"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language.value_or("(none)"));
    nlohmann::json page = orvservice::catalogPage(games, 1, 20, c.language);
    EXPECT_EQ(page["games"][1]["name"], c.diceName);
    EXPECT_EQ(page["games"][0]["name"], "cards");
    EXPECT_FALSE(page["games"][0].contains("description"));
  }
  EXPECT_TRUE(orvservice::loadCatalog(dir_ + "/missing").empty());
}

TEST_F(ORVGameCatalogTest, PagesCountFromOneWithBoundedLimits) {
  std::vector<orvservice::CatalogGame> games;
  // Numbering from 100 gives all the ids three digits, g100 to g124, so their text order is also
  // their numeric order.
  for (int i = 0; i < 25; ++i) games.push_back({"g" + std::to_string(100 + i), {}, {}});
  struct Case {
    int64_t page, limit;
    int64_t shownPage, shownLimit;
    size_t count;
    const char* first;
  };
  // The third page holds 25 - 20 = 5 games and the fourth none. Zero and negative values become
  // page 1 with a limit of 20, and 500 becomes 100. The last row would overflow if the page were
  // multiplied by the limit before the range check.
  const Case cases[] = {
      {1, 10, 1, 10, 10, "g100"},
      {3, 10, 3, 10, 5, "g120"},
      {4, 10, 4, 10, 0, nullptr},
      {0, 0, 1, 20, 20, "g100"},
      {-1, -5, 1, 20, 20, "g100"},
      {2, 500, 2, 100, 0, nullptr},
      {INT64_MAX, INT64_MAX, INT64_MAX, 100, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.limit));
    nlohmann::json page = orvservice::catalogPage(games, c.page, c.limit, std::nullopt);
    EXPECT_EQ(page["page"], c.shownPage);
    EXPECT_EQ(page["limit"], c.shownLimit);
    EXPECT_EQ(page["total"], 25);
    ASSERT_EQ(page["games"].size(), c.count);
    // An empty page has no first game to compare, which the cases mark with a null pointer.
    if (c.first) {
      EXPECT_EQ(page["games"][0]["gameId"], c.first);
    }
  }
}

}  // namespace
