// Turns what came back for a game-service request into its outcome: the
// answer's "data" member, or an error envelope saying what failed.
//
//   no HTTP response                   game_network_error, 60408, transport error
//   a status other than 200            game_platform_error, the status, body text
//   200 without body / transport error game_platform_error, 60400, transport error
//   not JSON, or no usable "code"      game_platform_error, 200, the answer's "msg"
//   nested more than 512 levels deep   game_platform_error, 200, ""
//   "code" not 0                       game_platform_error, that code, the answer's "msg"
//   "code" 0 without "data"            game_platform_error, 60400, "Data empty"
//   "code" 0 with "data" (null too)    the "data" value
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/ORVHttpClient.h"

// Exactly one of the two is present.
struct ORVServiceOutcome {
  std::optional<nlohmann::json> result;
  std::optional<std::string> error;
};

namespace orv {

// The outcome of `response`, by the table above. Any input gives an outcome.
ORVServiceOutcome outcomeOfAnswer(const ORVHttpResponse& response);

// How deeply the JSON text `text` nests arrays and objects, read from the text
// itself (brackets inside strings do not count), so that a text far too deep
// to handle as a parsed value can be judged without parsing it.
size_t jsonNestingOf(std::string_view text);

// `bytes` when they are UTF-8 text, else none.
std::optional<std::string> utf8TextOf(const std::optional<std::string>& bytes);

}  // namespace orv
