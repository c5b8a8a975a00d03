// Each callback as one event line: its name, its arguments, its thread.
#include "tools/orvane/ORVHostDelegate.h"

#include <nlohmann/json.hpp>

namespace orvhost {

namespace {
// Events keep their members in the order written: "event" first.
using EventJson = nlohmann::ordered_json;
}  // namespace

// Turns each engine callback into one JSON line on the shared event log. The callbacks keep no
// state of their own: each builds its object and asks threads_ for the current thread while still
// inside the call, so the line names the thread the engine really used.
HostDelegate::HostDelegate(std::shared_ptr<ORVEventLog> log, std::shared_ptr<const ORVThreadKinds> threads)
    : log_(std::move(log)), threads_(std::move(threads)) {}

void HostDelegate::onMessage(const std::string& key, const std::string& message) {
  log_->write({{"event", "onMessage"}, {"key", key}, {"message", message}, {"thread", threads_->current()}});
}

void HostDelegate::onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                                     const std::optional<std::string>& reason) {
  // The "reason" key is written even when there is none, as JSON null, so a reader can tell no
  // reason from an empty one.
  log_->write({{"event", "onSetOptionResult"},
               {"operationId", operationId},
               {"optionId", optionId},
               {"result", result},
               {"reason", reason ? EventJson(*reason) : EventJson()},
               {"thread", threads_->current()}});
}

void HostDelegate::onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                                     const std::string& outOption) {
  // outOption is written as a string even if it holds JSON text, so a reader has to parse it a
  // second time.
  log_->write({{"event", "onGetOptionResult"},
               {"operationId", operationId},
               {"optionId", optionId},
               {"result", result},
               {"outOption", outOption},
               {"thread", threads_->current()}});
}

}  // namespace orvhost
