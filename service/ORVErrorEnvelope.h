// The error envelope: the one form in which every failure of a game-service
// request reaches the host or the game,
//   {"state":"game_platform_error","data":{"code":60400,"msg":"..."}}
// and the states and codes it carries.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orv {

// No HTTP response arrived at all.
inline constexpr const char kGameNetworkError[] = "game_network_error";
// Every other failure.
inline constexpr const char kGamePlatformError[] = "game_platform_error";

// No HTTP response arrived (with kGameNetworkError).
inline constexpr int64_t kErrorCodeNoResponse = 60408;
// Status 200 but no body or a transport error; an answer without "data"; a
// request refused before sending (an address that does not parse or is not
// allowed, a header value holding CR, LF or NUL).
inline constexpr int64_t kErrorCodeNoData = 60400;
// Status 200 but the answer is not JSON or has no usable "code"; also a
// successful result that the caller cannot use.
inline constexpr int64_t kErrorCodeUnusableAnswer = 200;

// The text used when an envelope cannot be written, exactly as it stands.
inline constexpr const char kFixedErrorEnvelope[] =
    "{\"state\": \"game_platform_error\",\"data\": {\"code\": -1,\"msg\": \"internal error\"}}";

// The envelope of `state`, `code` and `msg` as compact JSON text. `msg` is
// written as given (a text, or any JSON value such as a service's own "msg"
// member); absent, it is written as "". When the text cannot be written (a
// string that is not UTF-8) the answer is kFixedErrorEnvelope.
std::string errStringWithState(const std::string& state, int64_t code,
                               const std::optional<nlohmann::json>& msg = std::nullopt);

}  // namespace orv
