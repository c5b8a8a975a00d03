// ORVGameContext: the host's identity record, safe to share across threads.
#include "orvane/OrvaneGameEngine.h"

ORVGameEngineEventProtocol::~ORVGameEngineEventProtocol() = default;

std::optional<std::string> ORVGameContext::appId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return appId_;
}
void ORVGameContext::setAppId(std::optional<std::string> appId) {
  std::lock_guard<std::mutex> lock(mutex_);
  appId_ = std::move(appId);
}

std::optional<std::string> ORVGameContext::uid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uid_;
}
void ORVGameContext::setUid(std::optional<std::string> uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  uid_ = std::move(uid);
}

std::optional<std::string> ORVGameContext::naloToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return naloToken_;
}
void ORVGameContext::setNaloToken(std::optional<std::string> token) {
  std::lock_guard<std::mutex> lock(mutex_);
  naloToken_ = std::move(token);
}

std::weak_ptr<ORVGameEngineEventProtocol> ORVGameContext::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}
void ORVGameContext::setDelegate(std::weak_ptr<ORVGameEngineEventProtocol> delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<ORVLogConfig> ORVGameContext::logconfig() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logconfig_;
}
void ORVGameContext::setLogconfig(std::shared_ptr<ORVLogConfig> logconfig) {
  std::lock_guard<std::mutex> lock(mutex_);
  logconfig_ = std::move(logconfig);
}
