// Fuzz target: a page's script-message body through the intake. The input is
// the posted body as JSON text (or, when it is not JSON, the raw bytes posted
// as a string). A body of the accepted form is delivered once as compact JSON
// of an object; any other is refused; nothing logged forges an entry or shows
// the token.
#include "engine/ORVScriptChannel.h"
#include "fuzz/ORVFuzzSupport.h"
#include "service/ORVServiceAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orvfuzz::Harness harness;
  static std::shared_ptr<ORVMemoryWebView> view = harness.showGame();
  harness.reset();
  std::string text(reinterpret_cast<const char*>(data), size);

  std::optional<ORVScriptValue> body = ORVScriptValue::fromJsonText(text);
  if (!body) body = ORVScriptValue::string(text);
  view->postMessage(orv::kScriptMessageChannel, body);
  harness.checkLogs(text);

  const auto& messages = harness.delegate().messages;
  orvfuzz::check(messages.size() <= 1, "at most one delivery");
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  const bool wellFormed = json.is_object() && json.contains("key") && json["key"].is_string() &&
                          json.contains("jsonObject") && json["jsonObject"].is_object() &&
                          orv::jsonNestingOf(text) < 64;
  if (wellFormed) orvfuzz::check(messages.size() == 1, "a well-formed message is delivered", text);
  if (!json.is_discarded() && !wellFormed && orv::jsonNestingOf(text) < 64) {
    orvfuzz::check(messages.empty(), "a malformed message is refused", text);
  }
  if (!messages.empty()) {
    orvfuzz::check(messages[0].first == json["key"].get<std::string>(), "the key as posted", text);
    orvfuzz::check(orvfuzz::isCompactJson(messages[0].second), "compact JSON", messages[0].second);
    orvfuzz::check(nlohmann::json::parse(messages[0].second).is_object(), "an object", messages[0].second);
  }
  return 0;
}
