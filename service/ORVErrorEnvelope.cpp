// Writes the error envelope with nlohmann::json's strict compact writer.
#include "service/ORVErrorEnvelope.h"

namespace orv {

std::string errStringWithState(const std::string& state, int64_t code,
                               const std::optional<nlohmann::json>& msg) {
  try {
    nlohmann::json envelope = {{"state", state}, {"data", {{"code", code}, {"msg", msg ? *msg : ""}}}};
    std::string text = envelope.dump();
    if (!text.empty()) return text;
  } catch (...) {
    // The strict writer refuses text that is not UTF-8; the fixed text stands in.
  }
  return kFixedErrorEnvelope;
}

}  // namespace orv
