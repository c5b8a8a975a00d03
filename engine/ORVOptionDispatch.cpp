// Option dispatch: the switch behind the host's set-option and get-option
// calls, the environment switch, and the script call into the game page.
#include <cinttypes>
#include <nlohmann/json.hpp>

#include "engine/ORVBooleanReading.h"
#include "engine/ORVEngineState.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"
#include "util/ORVUtf8.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";

void logOptionCall(const char* func, int64_t operationId, const std::string& optionId,
                   const std::optional<std::string>& args) {
  ORV_LOG_FUNC(ORVLogLevelInfo, func,
               orv::format("operationId:%" PRId64 " optionId:%s args:%s", operationId, optionId.c_str(),
                           orv::describe(args).c_str()));
}

// `text` as a JSON string literal, quotes included, so that no character of
// it can end the string early; none when it is not UTF-8.
std::optional<std::string> jsonStringLiteral(const std::string& text) {
  if (!orv::isUtf8(text)) return std::nullopt;
  return nlohmann::json(text).dump();
}
}  // namespace

int64_t OrvaneGameEngine::setOptionWithOperationId(int64_t operationId, const std::string& optionId,
                                                   const std::optional<std::string>& args) {
  logOptionCall(__func__, operationId, optionId, args);
  if (optionId == ORVOptionIDSendGift) return setSendGiftWithOperationId(operationId, args);
  if (optionId == ORVOptionIDSendBarrage) return setSendBarrageWithOperationId(operationId, args);
  if (optionId == ORVOptionIDSetEnv) return setEnvWithOperationId(operationId, args);

  // The page reads args as a script expression: only JSON text is let through,
  // so the host's words cannot become code of their own.
  if (args && !nlohmann::json::accept(*args)) {
    ORV_LOG_ERROR(orv::format("args is not JSON text, nothing is evaluated: %s", args->c_str()));
    return ORVStatusInvalidArgument;
  }
  std::optional<std::string> optionLiteral = jsonStringLiteral(optionId);
  if (!optionLiteral) {
    ORV_LOG_ERROR(orv::format("optionId is not UTF-8 text, nothing is evaluated: %s", optionId.c_str()));
    return ORVStatusInvalidArgument;
  }
  std::string script = "window.notifyMessage(" + *optionLiteral + "," + args.value_or("") + ")";
  ORV_LOG_INFO(orv::format("evaluateJavaScript:%s", script.c_str()));

  // Evaluated in the page now, or held until it is ready (ORVSettings::holdsOptionsUntilReady()).
  state_->shownGame.evaluateOrHold(optionId, script);
  return ORVStatusOK;
}

int64_t OrvaneGameEngine::getOptionWithOperationId(int64_t operationId, const std::string& optionId,
                                                   const std::optional<std::string>& args) {
  logOptionCall(__func__, operationId, optionId, args);
  if (optionId == ORVOptionIDGetGameList) return getGameListWithOperationId(operationId, args);
  return ORVStatusMissingArgument;
}

int64_t OrvaneGameEngine::setEnvWithOperationId(int64_t, const std::optional<std::string>& args) {
  if (args) setDevEnv(orv::booleanReading(*args));
  return ORVStatusOK;
}
