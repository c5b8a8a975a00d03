// Script message intake: the game page's messages, checked and handed to the
// host's delegate as a key and compact JSON text.
#include "engine/ORVEngineState.h"
#include "engine/ORVScriptChannel.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";

// Appends `text` up to its first NUL character, as a printf "%s" would write
// it: the log lines are built by concatenation, since messages of a kilobyte
// or more are common and printf over them is costly.
void appendText(std::string& line, const std::string& text) { line.append(text.c_str()); }

// "name:<name> body:<the body's description, or (null)>"
std::string receivedLine(const ORVScriptMessage& message) {
  std::string body = message.body ? message.body->description() : std::string("(null)");
  std::string line;
  line.reserve(message.name.size() + body.size() + 11);
  line += "name:";
  appendText(line, message.name);
  line += " body:";
  appendText(line, body);
  return line;
}

// "onMessage:<key> message:<JSON text>"
std::string deliveredLine(const std::string& key, const std::string& text) {
  std::string line;
  line.reserve(key.size() + text.size() + 19);
  line += "onMessage:";
  appendText(line, key);
  line += " message:";
  appendText(line, text);
  return line;
}

// Why `message` does not speak for the game (the ERROR line), or none when it
// does: only the top frame showing the game page's origin speaks for it.
std::optional<std::string> refusedSender(const ORVGamePageGuard& guard, const std::shared_ptr<ORVWebView>& webView,
                                         const ORVScriptMessage& message) {
  const ORVFrameInfo& frame = message.frameInfo;
  if (!frame.isMainFrame) {
    return orv::format("message refused: it came from a frame inside the game page (%s), not from its top frame",
                       frame.securityOrigin.empty() ? "origin unknown" : frame.securityOrigin.c_str());
  }
  std::optional<std::string> origin;
  if (!frame.securityOrigin.empty()) {
    origin = frame.securityOrigin;
  } else if (webView) {
    origin = guard.shownOrigin(*webView);
  }
  std::optional<std::string> why = guard.refusal(origin);
  if (!why) return std::nullopt;
  return orv::format("message refused: it came from %s, %s", origin ? origin->c_str() : "a page without an origin",
                     why->c_str());
}
}  // namespace

void OrvaneGameEngine::userContentController(ORVUserContentController&, const ORVScriptMessage& message) {
  ORV_LOG_INFO(receivedLine(message));
  if (message.name != orv::kScriptMessageChannel) return;
  if (std::optional<std::string> why = refusedSender(state_->pageGuard, webview(), message)) {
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
  ORV_LOG_INFO(deliveredLine(key->stringValue(), *text));
}
