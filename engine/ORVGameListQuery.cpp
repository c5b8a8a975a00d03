// The game list query: the host's page, limit and language, one signed GET,
// and the service's result handed on as compact JSON text.
#include <cinttypes>
#include <nlohmann/json.hpp>

#include "engine/ORVServiceOperations.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVIntegerReading.h"
#include "service/ORVServiceRequestDescription.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
constexpr const char kCompletionFunc[] = "getGameListWithOperationId_block_invoke";

// The integer reading of `name` (0 when absent or null); none when the member
// has a kind that has no integer reading (an object or an array).
std::optional<int64_t> integerMember(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return 0;
  return orv::integerReadingOf(*it);
}
}  // namespace

int64_t OrvaneGameEngine::getGameListWithOperationId(int64_t operationId,
                                                     const std::optional<std::string>& args) {
  const ORVCallerSnapshot caller = orv::callerSnapshotOf(*this);
  if (!caller.appId) {
    ORV_LOG_ERROR("url is nil");
    return ORVStatusNotReady;
  }
  if (!args) {
    ORV_LOG_ERROR("args is nil");
    return ORVStatusMissingArgument;
  }
  // Only an object has members to read: an array, a bare value or broken text
  // is refused, and so is a member of a kind that cannot be read.
  nlohmann::json parsed = nlohmann::json::parse(*args, nullptr, false);
  std::optional<int64_t> page = parsed.is_object() ? integerMember(parsed, "page") : std::nullopt;
  std::optional<int64_t> limit = parsed.is_object() ? integerMember(parsed, "limit") : std::nullopt;
  std::optional<std::string> language;
  bool languageUsable = parsed.is_object();
  if (languageUsable) {
    auto it = parsed.find("language");
    if (it != parsed.end() && it->is_string()) {
      language = it->get<std::string>();
    } else if (it != parsed.end() && !it->is_null()) {
      languageUsable = false;  // a language must be text: it is signed as it is sent
    }
  }
  if (!page || !limit || !languageUsable) {
    ORV_LOG_ERROR("invalid parameters");
    return ORVStatusInvalidArgument;
  }

  ORVServiceRequestDescription list;
  list.method = "GET";
  list.signedQuery["page"] = std::to_string(*page);
  list.signedQuery["limit"] = std::to_string(*limit);
  if (language) list.signedQuery["language"] = *language;

  const bool sent = orv::sendServiceRequest(
      caller, list, operationId,
      [this, operationId](std::optional<nlohmann::json> result, std::optional<std::string> error) {
        bool ok = false;
        std::string outOption;
        if (error) {
          outOption = std::move(*error);
        } else if (result && (result->is_object() || result->is_array())) {
          outOption = result->dump();
          ok = true;
        } else {
          outOption = orv::errStringWithState(orv::kGamePlatformError, orv::kErrorCodeUnusableAnswer, "");
        }
        orv::notifyDelegate(
            *this,
            [&](ORVGameEngineEventProtocol& delegate) {
              delegate.onGetOptionResult(operationId, ORVOptionIDGetGameList, ok, outOption);
            },
            kCompletionFunc,
            orv::format("onGetOptionResult:%" PRId64 " optionId:%s result:%d outOption:%s", operationId,
                        ORVOptionIDGetGameList, ok ? 1 : 0, outOption.c_str()));
      });
  if (!sent) {
    ORV_LOG_ERROR("url is nil");
    return ORVStatusNotReady;
  }
  return ORVStatusOK;
}
