// The delegate of `orvane host`: every callback of the engine becomes one
// event line, with the kind of thread it came on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvane/OrvaneGameEngine.h"
#include "tools/orvane/ORVEventLog.h"
#include "tools/orvane/ORVThreadKinds.h"

namespace orvhost {

class HostDelegate : public ORVGameEngineEventProtocol {
 public:
  HostDelegate(std::shared_ptr<ORVEventLog> log, std::shared_ptr<const ORVThreadKinds> threads);

  void onMessage(const std::string& key, const std::string& message) override;
  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::optional<std::string>& reason) override;
  void onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::string& outOption) override;

 private:
  const std::shared_ptr<ORVEventLog> log_;
  const std::shared_ptr<const ORVThreadKinds> threads_;
};

}  // namespace orvhost
