// The gift and barrage relay: one signed POST of the host's text to the room
// of the last loaded game, and the service's verdict to the delegate.
#include <cinttypes>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/ORVBooleanReading.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVRequestSigning.h"
#include "service/ORVServiceAddresses.h"
#include "service/ORVServiceRequest.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";

// The service accepted when "ok" is JSON true, an integer other than 0 (a
// number with a fraction does not count), or a string that reads as true.
bool accepted(const std::optional<nlohmann::json>& data) {
  if (!data || !data->is_object()) return false;
  auto ok = data->find("ok");
  if (ok == data->end()) return false;
  if (ok->is_boolean()) return ok->get<bool>();
  if (ok->is_number_integer()) return ok->get<int64_t>() != 0;
  if (ok->is_number_unsigned()) return ok->get<uint64_t>() != 0;
  if (ok->is_number_float()) {
    double value = ok->get<double>();
    return value != 0 && std::trunc(value) == value;
  }
  if (ok->is_string()) return orv::booleanReading(ok->get<std::string>());
  return false;
}
}  // namespace

int64_t OrvaneGameEngine::setSendGiftWithOperationId(int64_t operationId, const std::optional<std::string>& args) {
  return relayToRoom(operationId, args, ORVOptionIDSendGift, &orv::url_sendGiftWithGameId, __func__);
}

int64_t OrvaneGameEngine::setSendBarrageWithOperationId(int64_t operationId,
                                                        const std::optional<std::string>& args) {
  return relayToRoom(operationId, args, ORVOptionIDSendBarrage, &orv::url_sendBarrageWithGameId, __func__);
}

int64_t OrvaneGameEngine::relayToRoom(int64_t operationId, const std::optional<std::string>& args,
                                      const char* optionId, RoomAddress address, const char* func) {
  // Each field is read once, so the address and the signature agree.
  std::shared_ptr<ORVGameOptions> options = gameOptions();
  const std::optional<std::string> gameId = options ? options->gameId() : std::nullopt;
  const std::optional<std::string> roomId = options ? options->roomId() : std::nullopt;
  const std::optional<std::string> userId = options ? options->userId() : std::nullopt;
  std::optional<std::string> url = options ? address(*this, gameId, roomId, userId) : std::nullopt;
  if (!url) {
    ORV_LOG_FUNC(ORVLogLevelError, func, "url is nil");
    return ORVStatusNotReady;
  }
  // The body and its digest both need the text: without it nothing is sent.
  if (!args) {
    ORV_LOG_FUNC(ORVLogLevelError, func, "args is nil");
    return ORVStatusMissingArgument;
  }

  std::map<std::string, std::string> timeParams = orv::orv_timeParam();
  std::map<std::string, std::string> signedSet = timeParams;
  std::shared_ptr<ORVGameContext> context = gameContext();
  if (std::optional<std::string> appId = context ? context->appId() : std::nullopt) signedSet["appId"] = *appId;
  signedSet["gameId"] = *gameId;
  signedSet["roomId"] = *roomId;
  signedSet["userId"] = *userId;
  signedSet["body"] = orv::md5HashFor(*args);
  const std::string sign = orv::signWithDict(signedSet);

  const std::string block = std::string(func) + "_block_invoke";
  orv::requestWithUrl(
      *this, *url, "POST", sign, operationId, nlohmann::json(timeParams), args,
      [this, operationId, option = std::string(optionId), block](std::optional<nlohmann::json> result,
                                                                 std::optional<std::string> error) {
        bool ok = !error && accepted(result);
        std::optional<std::string> reason;
        if (error) {
          reason = std::move(error);
        } else if (!ok) {
          reason = orv::errStringWithState(orv::kGamePlatformError, orv::kErrorCodeUnusableAnswer, "");
        }
        std::shared_ptr<ORVGameContext> current = gameContext();
        if (auto delegate = current ? current->delegate().lock() : nullptr) {
          delegate->onSetOptionResult(operationId, option, ok, reason);
        }
        ORV_LOG_FUNC(ORVLogLevelInfo, block.c_str(),
                     orv::format("onSetOptionResult:%" PRId64 " optionId:%s result:%d reason:%s", operationId,
                                 option.c_str(), ok ? 1 : 0, orv::describe(reason).c_str()));
      });
  return ORVStatusOK;
}
