// The gift and barrage relay: one signed POST of the host's text to the room
// of the last loaded game, and the service's verdict to the delegate.
#include <cinttypes>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/ORVBooleanReading.h"
#include "engine/ORVServiceOperations.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVServiceAddresses.h"
#include "service/ORVServiceRequestDescription.h"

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

// Posts `args` to the room operation `operation` ("gift" or "barrage") of the
// last loaded options; the verdict reaches the delegate as `optionId`.
int64_t relayToRoom(const OrvaneGameEngine& engine, int64_t operationId,
                    const std::optional<std::string>& args, const char* optionId, const char* operation,
                    const char* func) {
  // Each field is read once, so the address and the signature agree.
  std::shared_ptr<ORVGameOptions> options = engine.gameOptions();
  const std::optional<std::string> gameId = options ? options->gameId() : std::nullopt;
  const std::optional<std::string> roomId = options ? options->roomId() : std::nullopt;
  const std::optional<std::string> userId = options ? options->userId() : std::nullopt;
  const ORVCallerSnapshot caller = orv::callerSnapshotOf(engine);
  if (!caller.appId || !gameId || !roomId || !userId) {
    ORV_LOG_FUNC(ORVLogLevelError, func, "url is nil");
    return ORVStatusNotReady;
  }
  // The body and its digest both need the text: without it nothing is sent.
  if (!args) {
    ORV_LOG_FUNC(ORVLogLevelError, func, "args is nil");
    return ORVStatusMissingArgument;
  }

  ORVServiceRequestDescription relay;
  relay.method = "POST";
  relay.path = orv::roomUserPath(*gameId, *roomId, *userId, {"send", operation});
  relay.signedOnly = {{"gameId", *gameId}, {"roomId", *roomId}, {"userId", *userId}};
  relay.body = args;

  const std::string block = std::string(func) + "_block_invoke";
  const bool sent = orv::sendServiceRequest(
      caller, relay, operationId,
      [&engine, operationId, option = std::string(optionId), block](std::optional<nlohmann::json> result,
                                                                    std::optional<std::string> error) {
        bool ok = !error && accepted(result);
        std::optional<std::string> reason;
        if (error) {
          reason = std::move(error);
        } else if (!ok) {
          reason = orv::errStringWithState(orv::kGamePlatformError, orv::kErrorCodeUnusableAnswer, "");
        }
        orv::notifyDelegate(
            engine,
            [&](ORVGameEngineEventProtocol& delegate) {
              delegate.onSetOptionResult(operationId, option, ok, reason);
            },
            block.c_str(),
            orv::format("onSetOptionResult:%" PRId64 " optionId:%s result:%d reason:%s", operationId,
                        option.c_str(), ok ? 1 : 0, orv::describe(reason).c_str()));
      });
  if (!sent) {
    ORV_LOG_FUNC(ORVLogLevelError, func, "url is nil");
    return ORVStatusNotReady;
  }
  return ORVStatusOK;
}
}  // namespace

int64_t OrvaneGameEngine::setSendGiftWithOperationId(int64_t operationId,
                                                     const std::optional<std::string>& args) {
  return relayToRoom(*this, operationId, args, ORVOptionIDSendGift, "gift", __func__);
}

int64_t OrvaneGameEngine::setSendBarrageWithOperationId(int64_t operationId,
                                                        const std::optional<std::string>& args) {
  return relayToRoom(*this, operationId, args, ORVOptionIDSendBarrage, "barrage", __func__);
}
