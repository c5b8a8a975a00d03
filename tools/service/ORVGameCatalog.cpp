// Reads the games folder and cuts the game list into pages.
#include "tools/service/ORVGameCatalog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orvservice {

namespace {

// Turns a folder into a sorted list of games and cuts that list into JSON pages. The two halves
// share only the list: loadCatalog() reads the disk afresh on each call and keeps nothing, and
// catalogPage() works on what it is given. Unusable folders and manifests give fewer games or
// texts, not errors, and page numbers and limits out of range are brought into range.
constexpr int64_t kDefaultLimit = 20;
constexpr int64_t kLargestLimit = 100;

// A missing member, or one that is not an object, gives no texts. Within an object, values that
// are not strings are skipped one by one and the rest is kept.
std::map<std::string, std::string> textsByLanguage(const nlohmann::json& manifest, const char* member) {
  std::map<std::string, std::string> texts;
  auto it = manifest.find(member);
  if (it == manifest.end() || !it->is_object()) return texts;
  for (const auto& [language, text] : it->items()) {
    if (text.is_string()) texts[language] = text.get<std::string>();
  }
  return texts;
}

// Tries the exact language, its primary part, "en", then the first in key order. For "zh-CN" with
// texts in "en" and "zh" the exact search fails and "zh" is found. With only "fr" and "de", a
// request for "it" gets "de".
std::optional<std::string> textIn(const std::map<std::string, std::string>& texts,
                                  const std::optional<std::string>& language) {
  if (language) {
    if (auto it = texts.find(*language); it != texts.end()) return it->second;
    std::string primary = language->substr(0, language->find_first_of("-_"));
    if (auto it = texts.find(primary); it != texts.end()) return it->second;
  }
  if (auto it = texts.find("en"); it != texts.end()) return it->second;
  if (!texts.empty()) return texts.begin()->second;
  return std::nullopt;
}

}  // namespace

std::vector<CatalogGame> loadCatalog(const std::string& directory) {
  namespace fs = std::filesystem;
  std::vector<CatalogGame> games;
  std::error_code error;
  // With an error code the constructor reports a missing folder here instead of throwing.
  fs::directory_iterator it(directory, error);
  if (error) return games;
  for (const fs::directory_entry& entry : it) {
    std::error_code entryError;
    if (!entry.is_directory(entryError) || !fs::is_regular_file(entry.path() / "index.html", entryError)) {
      continue;
    }
    CatalogGame game;
    game.gameId = entry.path().filename().string();
    std::ifstream file(entry.path() / "game.json", std::ios::binary);
    if (file) {
      std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      // Without exceptions a parse failure gives a discarded value, which is not an object, so the
      // game stays in the list without texts.
      nlohmann::json manifest = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (manifest.is_object()) {
        game.names = textsByLanguage(manifest, "name");
        game.descriptions = textsByLanguage(manifest, "description");
      }
    }
    games.push_back(std::move(game));
  }
  // A directory is listed in no particular order. Sorting keeps a game on the same page from one
  // request to the next.
  std::sort(games.begin(), games.end(),
            [](const CatalogGame& a, const CatalogGame& b) { return a.gameId < b.gameId; });
  return games;
}

nlohmann::json catalogPage(const std::vector<CatalogGame>& games, int64_t page, int64_t limit,
                           const std::optional<std::string>& language) {
  if (page < 1) page = 1;
  if (limit < 1) limit = kDefaultLimit;
  if (limit > kLargestLimit) limit = kLargestLimit;

  nlohmann::json list = nlohmann::json::array();
  auto total = static_cast<int64_t>(games.size());
  // Pages past the end are empty; the division keeps page * limit from overflowing.
  if (page - 1 < (total + limit - 1) / limit) {
    // With 25 games, a limit of 10 and page 3, the check is 2 < 3, first is 20 and the loop stops
    // at min(25, 30) = 25, which leaves 5 games.
    int64_t first = (page - 1) * limit;
    for (int64_t i = first; i < std::min(total, first + limit); ++i) {
      const CatalogGame& game = games[static_cast<size_t>(i)];
      nlohmann::json item = {{"gameId", game.gameId},
                             {"name", textIn(game.names, language).value_or(game.gameId)}};
      // A game without any description has no such member, whereas the name falls back on the game
      // id.
      if (auto description = textIn(game.descriptions, language)) item["description"] = *description;
      list.push_back(std::move(item));
    }
  }
  return {{"page", page}, {"limit", limit}, {"total", total}, {"games", std::move(list)}};
}

}  // namespace orvservice
