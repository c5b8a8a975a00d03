// Judges a game-service answer: status, body, service code and data.
#include "service/ORVServiceAnswer.h"

#include <algorithm>

#include "service/ORVErrorEnvelope.h"
#include "service/ORVIntegerReading.h"
#include "util/ORVUtf8.h"

namespace orv {

namespace {

ORVServiceOutcome failure(const char* state, int64_t code, const std::optional<nlohmann::json>& msg) {
  return {std::nullopt, errStringWithState(state, code, msg)};
}

// Copying, writing and comparing a parsed value recurse once per level, so an
// answer nested deeper than this would overflow the completion thread's stack.
// As deep as the page messages may go.
constexpr size_t kMaxAnswerDepth = 512;

// The answer's own "msg" member as it came, or none.
std::optional<nlohmann::json> messageOf(const nlohmann::json& answer) {
  if (answer.is_object()) {
    auto it = answer.find("msg");
    if (it != answer.end()) return *it;
  }
  return std::nullopt;
}

}  // namespace

size_t jsonNestingOf(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::optional<std::string> utf8TextOf(const std::optional<std::string>& bytes) {
  if (!bytes || !isUtf8(*bytes)) return std::nullopt;
  return bytes;
}

ORVServiceOutcome outcomeOfAnswer(const ORVHttpResponse& response) {
  if (!response.hasResponse) return failure(kGameNetworkError, kErrorCodeNoResponse, response.error);

  if (response.status != 200) {
    std::optional<std::string> msg = response.error;
    if (response.body) msg = utf8TextOf(response.body).value_or("");
    return failure(kGamePlatformError, response.status, msg);
  }

  if (!response.body || response.error) return failure(kGamePlatformError, kErrorCodeNoData, response.error);

  // Too deep to handle counts as not JSON: no member of it is read.
  if (jsonNestingOf(*response.body) > kMaxAnswerDepth) {
    return failure(kGamePlatformError, kErrorCodeUnusableAnswer, std::nullopt);
  }
  nlohmann::json answer = nlohmann::json::parse(*response.body, nullptr, /*allow_exceptions=*/false);
  bool isJson = answer.is_object() || answer.is_array();
  if (!isJson || !answer.is_object() || !answer.contains("code")) {
    return failure(kGamePlatformError, kErrorCodeUnusableAnswer, isJson ? messageOf(answer) : std::nullopt);
  }

  // A "code" of null, an object or an array has no integer reading: the answer
  // counts as one without a code.
  std::optional<int64_t> code = integerReadingOf(*answer.find("code"));
  if (!code) return failure(kGamePlatformError, kErrorCodeUnusableAnswer, messageOf(answer));
  if (*code != 0) return failure(kGamePlatformError, *code, messageOf(answer));

  auto data = answer.find("data");
  if (data == answer.end()) return failure(kGamePlatformError, kErrorCodeNoData, std::string("Data empty"));
  return {*data, std::nullopt};
}

}  // namespace orv
