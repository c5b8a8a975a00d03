// The games the reference game service serves, read from a folder, and the
// pages of its game list.
//
// Every subfolder that holds an "index.html" is one game, its name the game
// id. An optional "game.json" beside the page gives its texts per language:
//   {"name": {"en": "Dice", "zh": "..."}, "description": {"en": "..."}}
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvservice {

struct CatalogGame {
  std::string gameId;
  std::map<std::string, std::string> names;         // by language
  std::map<std::string, std::string> descriptions;  // by language
};

// The games of `directory`, ordered by id; none when it cannot be read. A
// "game.json" that is not a JSON object of the form above is ignored.
std::vector<CatalogGame> loadCatalog(const std::string& directory);

// Page `page` (from 1) of `limit` games as
//   {"page":1,"limit":20,"total":3,"games":[{"gameId":"dice","name":"Dice","description":"..."}]}
// A page below 1 is page 1; a limit below 1 is 20 and above 100 is 100. Texts
// are taken in `language` (or its primary part, "en" for "en-US"), else in
// "en", else in any language given, else the name is the game id.
nlohmann::json catalogPage(const std::vector<CatalogGame>& games, int64_t page, int64_t limit,
                           const std::optional<std::string>& language);

}  // namespace orvservice
