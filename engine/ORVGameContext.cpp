// ORVGameContext: the host's identity record, safe to share across threads.
#include <mutex>

#include "orvane/OrvaneGameEngine.h"

ORVGameEngineEventProtocol::~ORVGameEngineEventProtocol() = default;

struct ORVGameContext::Fields {
  std::mutex mutex;
  std::optional<std::string> appId;                    // guarded by mutex
  std::optional<std::string> uid;                      // guarded by mutex
  std::optional<std::string> naloToken;                // guarded by mutex
  std::weak_ptr<ORVGameEngineEventProtocol> delegate;  // guarded by mutex
  std::shared_ptr<ORVLogConfig> logconfig;             // guarded by mutex
};

ORVGameContext::ORVGameContext() : fields_(std::make_unique<Fields>()) {}
ORVGameContext::~ORVGameContext() = default;

std::optional<std::string> ORVGameContext::appId() const {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  return fields_->appId;
}
void ORVGameContext::setAppId(std::optional<std::string> appId) {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  fields_->appId = std::move(appId);
}

std::optional<std::string> ORVGameContext::uid() const {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  return fields_->uid;
}
void ORVGameContext::setUid(std::optional<std::string> uid) {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  fields_->uid = std::move(uid);
}

std::optional<std::string> ORVGameContext::naloToken() const {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  return fields_->naloToken;
}
void ORVGameContext::setNaloToken(std::optional<std::string> token) {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  fields_->naloToken = std::move(token);
}

std::weak_ptr<ORVGameEngineEventProtocol> ORVGameContext::delegate() const {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  return fields_->delegate;
}
void ORVGameContext::setDelegate(std::weak_ptr<ORVGameEngineEventProtocol> delegate) {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  fields_->delegate = std::move(delegate);
}

std::shared_ptr<ORVLogConfig> ORVGameContext::logconfig() const {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  return fields_->logconfig;
}
void ORVGameContext::setLogconfig(std::shared_ptr<ORVLogConfig> logconfig) {
  std::lock_guard<std::mutex> lock(fields_->mutex);
  fields_->logconfig = std::move(logconfig);
}
