// A script-message handler for page tests: keeps the bodies posted on its
// channel, as JSON (null for a body that has no JSON text).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVView.h"

namespace orvtest {

class JsonRecorder : public ORVScriptMessageHandler {
 public:
  void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
    std::optional<std::string> text = message.body ? message.body->jsonText() : std::nullopt;
    bodies.push_back(text ? nlohmann::json::parse(*text) : nlohmann::json());
  }
  std::vector<nlohmann::json> bodies;
};

}  // namespace orvtest
