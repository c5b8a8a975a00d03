// The engine's reading of itself for a service call, and the delegate hand-over.
#include "engine/ORVServiceOperations.h"

#include "logging/ORVLog.h"
#include "orvane/ORVSettings.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
}  // namespace

namespace orv {

ORVCallerSnapshot callerSnapshotOf(const OrvaneGameEngine& engine) {
  ORVCallerSnapshot caller;
  caller.endpoint = engine.devEnv() ? ORVSettings::testEndpoint() : ORVSettings::productionEndpoint();
  if (std::shared_ptr<ORVGameContext> context = engine.gameContext()) {
    caller.appId = context->appId();
    caller.token = context->naloToken();
    caller.uid = context->uid();
  }
  caller.logClass = orvLogClass;
  return caller;
}

void notifyDelegate(const OrvaneGameEngine& engine,
                    const std::function<void(ORVGameEngineEventProtocol&)>& deliver, const char* func,
                    const std::string& line) {
  std::shared_ptr<ORVGameContext> context = engine.gameContext();
  if (std::shared_ptr<ORVGameEngineEventProtocol> delegate = context ? context->delegate().lock() : nullptr) {
    deliver(*delegate);
  }
  ORV_LOG_FUNC(ORVLogLevelInfo, func, line);
}

}  // namespace orv
