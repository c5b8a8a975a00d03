// Script message intake: the game page's messages, checked and handed to the
// host's delegate as a key and compact JSON text.
#include "engine/ORVEngineState.h"
#include "engine/ORVScriptChannel.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";

// `prefix` put before `text`: the text's own buffer becomes the line, as the
// texts of large messages are costly to copy. A NUL in either is kept (the
// log line shows it escaped), so the line says what the delegate got.
std::string prefixed(const std::string& prefix, std::string text) {
  text.insert(0, prefix);
  return text;
}

// "name:<name> body:<the body's description, or (null)>"
std::string receivedLine(const ORVScriptMessage& message) {
  std::string prefix;
  prefix.reserve(message.name.size() + 11);
  prefix += "name:";
  prefix += message.name;
  prefix += " body:";
  return prefixed(prefix, message.body ? message.body->description() : std::string("(null)"));
}

// "onMessage:<key> message:<JSON text>", made from the JSON text itself.
std::string deliveredLine(const std::string& key, std::string text) {
  std::string prefix;
  prefix.reserve(key.size() + 19);
  prefix += "onMessage:";
  prefix += key;
  prefix += " message:";
  return prefixed(prefix, std::move(text));
}

}  // namespace

void OrvaneGameEngine::userContentController(ORVUserContentController&, const ORVScriptMessage& message) {
  ORV_LOG_INFO(receivedLine(message));
  if (message.name != orv::kScriptMessageChannel) return;
  if (std::optional<std::string> why = state_->pageGuard.refusedSender(webview(), message)) {
    ORV_LOG_ERROR(*why);
    return;
  }
  if (!message.body || !message.body->isObject()) return;

  const ORVScriptValue* key = message.body->member("key");
  if (!key || !key->isString()) {
    ORV_LOG_ERROR("key is nil, or key is not a string");
    return;
  }
  const ORVScriptValue* jsonObject = message.body->member("jsonObject");
  if (!jsonObject || !jsonObject->isObject()) {
    ORV_LOG_ERROR("jsonObject is nil, or jsonObject is not a map");
    return;
  }
  std::string whyNot;
  std::optional<std::string> text = jsonObject->jsonText(&whyNot);
  if (!text) {
    ORV_LOG_ERROR(orv::format("jsonObject cannot be written as JSON: %s", whyNot.c_str()));
    return;
  }

  std::shared_ptr<ORVGameContext> context = gameContext();
  std::shared_ptr<ORVGameEngineEventProtocol> delegate = context ? context->delegate().lock() : nullptr;
  if (delegate) delegate->onMessage(key->stringValue(), *text);
  ORV_LOG_INFO(deliveredLine(key->stringValue(), std::move(*text)));
}
