// Script message intake: the game page's messages, checked and handed to the
// host's delegate as a key and compact JSON text.
#include "engine/ORVScriptChannel.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
}  // namespace

void OrvaneGameEngine::userContentController(ORVUserContentController&, const ORVScriptMessage& message) {
  ORV_LOG_INFO(orv::format("name:%s body:%s", message.name.c_str(),
                           message.body ? message.body->description().c_str() : "(null)"));
  if (message.name != orv::kScriptMessageChannel) return;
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
  ORV_LOG_INFO(orv::format("onMessage:%s message:%s", key->stringValue().c_str(), text->c_str()));
}
