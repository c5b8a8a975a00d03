// OrvaneGameEngine: the one engine, its state, set-up and token renewal.
#include "orvane/OrvaneGameEngine.h"

#include "engine/ORVEngineState.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
}  // namespace

OrvaneGameEngine& OrvaneGameEngine::sharedInstance() {
  // Never destroyed: callbacks of requests in flight may still reach it at exit.
  static OrvaneGameEngine* engine = new OrvaneGameEngine;
  return *engine;
}

// The state receives a reference to an engine that is still being constructed.
OrvaneGameEngine::OrvaneGameEngine() : state_(std::make_unique<State>(*this)) {}
OrvaneGameEngine::~OrvaneGameEngine() = default;

int64_t OrvaneGameEngine::setupEngineWithGameContext(std::shared_ptr<ORVGameContext> context) {
  // A null context is refused before anything changes, so an earlier one stays in use.
  if (!context) return ORVStatusMissingArgument;
  setGameContext(context);
  // A log configuration that fails does not fail the set-up.
  ORVLogger::sharedLogger().configWith(context->logconfig());
  return ORVStatusOK;
}

int64_t OrvaneGameEngine::renewToken(const std::optional<std::string>& token) {
  // Logged before the checks, so refused renewals leave a line too, and masked so that the token
  // itself stays out of the log.
  ORV_LOG_INFO(orv::maskedToken(token));
  std::shared_ptr<ORVGameContext> context = gameContext();
  // Checked before the token: with both missing the answer is ORVStatusNotReady.
  if (!context) return ORVStatusNotReady;
  if (!token) {
    ORV_LOG_ERROR("_gameContext or token is nil");
    return ORVStatusMissingArgument;
  }
  // Changes the context in place, so the next service call picks up the new token without a
  // reload.
  context->setNaloToken(*token);
  return ORVStatusOK;
}

// Kept outside the mutex, so the flag and the context are not read as one snapshot.
bool OrvaneGameEngine::devEnv() const { return state_->devEnv.load(); }
void OrvaneGameEngine::setDevEnv(bool devEnv) { state_->devEnv.store(devEnv); }

// The lock covers the pointer, not the context behind it. The returned copy keeps the context
// alive after a later setGameContext.
std::shared_ptr<ORVGameContext> OrvaneGameEngine::gameContext() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->gameContext;
}
void OrvaneGameEngine::setGameContext(std::shared_ptr<ORVGameContext> context) {
  orv::MutexLock lock(&state_->mutex);
  state_->gameContext = std::move(context);
}

std::shared_ptr<ORVWebView> OrvaneGameEngine::webview() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->webview;
}
// Each accessor locks for itself, so a read followed by a set is not one atomic step.
void OrvaneGameEngine::setWebview(std::shared_ptr<ORVWebView> webview) {
  orv::MutexLock lock(&state_->mutex);
  state_->webview = std::move(webview);
}

std::shared_ptr<ORVView> OrvaneGameEngine::containerView() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->containerView;
}
void OrvaneGameEngine::setContainerView(std::shared_ptr<ORVView> view) {
  orv::MutexLock lock(&state_->mutex);
  state_->containerView = std::move(view);
}

std::shared_ptr<ORVGameOptions> OrvaneGameEngine::gameOptions() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->gameOptions;
}
void OrvaneGameEngine::setGameOptions(std::shared_ptr<ORVGameOptions> options) {
  orv::MutexLock lock(&state_->mutex);
  state_->gameOptions = std::move(options);
}
