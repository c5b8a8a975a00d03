// ORVGameContext: the host's identity record, safe to share across threads.

#include "orvane/OrvaneGameEngine.h"
#include "util/ORVMutex.h"

// Keeps the host's identity values, log configuration and delegates behind one mutex, and gives
// the lifecycle delegate its do-nothing defaults. Getters copy a field out and setters move a new
// one in under the lock, so no caller holds a reference into the guarded record. Each call locks
// on its own: two getters in a row can see values from before and after another thread's setter.
ORVGameEngineEventProtocol::~ORVGameEngineEventProtocol() = default;

// The lifecycle delegate's defaults: a host implements only what it wants.
ORVGameLifecycleDelegate::~ORVGameLifecycleDelegate() = default;
void ORVGameLifecycleDelegate::gameJoinSent(const ORVGameLoad&) {}
void ORVGameLifecycleDelegate::gameJoinFailed(const ORVGameLoad&, const std::string&) {}
void ORVGameLifecycleDelegate::gamePageLoadStarted(const ORVGameLoad&, const std::string&) {}
void ORVGameLifecycleDelegate::gamePageLoadCommitted(const ORVGameLoad&, const std::string&) {}
void ORVGameLifecycleDelegate::gamePageLoadFinished(const ORVGameLoad&, const std::string&) {}
void ORVGameLifecycleDelegate::gamePageLoadFailed(const ORVGameLoad&, const ORVPageLoadFailure&) {}
void ORVGameLifecycleDelegate::gamePageReady(const ORVGameLoad&) {}
void ORVGameLifecycleDelegate::gameWebProcessEnded(const ORVGameLoad&, ORVWebProcessEnd, bool) {}
void ORVGameLifecycleDelegate::gameWebProcessResponsiveChanged(const ORVGameLoad&, bool) {}
void ORVGameLifecycleDelegate::gamePageNavigationAway(const ORVGameLoad&, const std::string&, bool) {}
void ORVGameLifecycleDelegate::gamePageConsole(const ORVGameLoad&, const ORVPageConsoleEntry&) {}
// The one default that has to answer something: it returns false and leaves the reply uncalled.
bool ORVGameLifecycleDelegate::gamePageDialog(const ORVGameLoad&, const ORVPageDialog&,
                                              const ORVPageDialogReply&) {
  return false;
}

// Lives behind a unique_ptr made in the constructor, so it exists for the context's whole life and
// the accessors use it without a null check.
struct ORVGameContext::Fields {
  orv::Mutex mutex;
  std::optional<std::string> appId ORV_GUARDED_BY(mutex);
  std::optional<std::string> uid ORV_GUARDED_BY(mutex);
  std::optional<std::string> naloToken ORV_GUARDED_BY(mutex);
  // Weak, so the context does not keep the host's object alive; a caller must lock the pointer and
  // be ready for null once the host has let go of it.
  std::weak_ptr<ORVGameEngineEventProtocol> delegate ORV_GUARDED_BY(mutex);
  // The getter shares this same object, so the mutex guards which configuration is set, not the
  // members inside it.
  std::shared_ptr<ORVLogConfig> logconfig ORV_GUARDED_BY(mutex);
  std::weak_ptr<ORVGameLifecycleDelegate> lifecycleDelegate ORV_GUARDED_BY(mutex);
};

ORVGameContext::ORVGameContext() : fields_(std::make_unique<Fields>()) {}
// Defaulted after Fields is defined, because unique_ptr needs the complete type to delete it.
ORVGameContext::~ORVGameContext() = default;

std::optional<std::string> ORVGameContext::appId() const {
  orv::MutexLock lock(&fields_->mutex);
  // The returned copy is built before the lock is released, so a setter on another thread cannot
  // change the string halfway through.
  return fields_->appId;
}
void ORVGameContext::setAppId(std::optional<std::string> appId) {
  orv::MutexLock lock(&fields_->mutex);
  fields_->appId = std::move(appId);
}

std::optional<std::string> ORVGameContext::uid() const {
  orv::MutexLock lock(&fields_->mutex);
  return fields_->uid;
}
void ORVGameContext::setUid(std::optional<std::string> uid) {
  orv::MutexLock lock(&fields_->mutex);
  fields_->uid = std::move(uid);
}

std::optional<std::string> ORVGameContext::naloToken() const {
  orv::MutexLock lock(&fields_->mutex);
  return fields_->naloToken;
}
void ORVGameContext::setNaloToken(std::optional<std::string> token) {
  orv::MutexLock lock(&fields_->mutex);
  fields_->naloToken = std::move(token);
}

std::weak_ptr<ORVGameEngineEventProtocol> ORVGameContext::delegate() const {
  orv::MutexLock lock(&fields_->mutex);
  return fields_->delegate;
}
void ORVGameContext::setDelegate(std::weak_ptr<ORVGameEngineEventProtocol> delegate) {
  orv::MutexLock lock(&fields_->mutex);
  fields_->delegate = std::move(delegate);
}

std::shared_ptr<ORVLogConfig> ORVGameContext::logconfig() const {
  orv::MutexLock lock(&fields_->mutex);
  return fields_->logconfig;
}
void ORVGameContext::setLogconfig(std::shared_ptr<ORVLogConfig> logconfig) {
  orv::MutexLock lock(&fields_->mutex);
  fields_->logconfig = std::move(logconfig);
}

std::weak_ptr<ORVGameLifecycleDelegate> ORVGameContext::lifecycleDelegate() const {
  orv::MutexLock lock(&fields_->mutex);
  return fields_->lifecycleDelegate;
}
void ORVGameContext::setLifecycleDelegate(std::weak_ptr<ORVGameLifecycleDelegate> delegate) {
  orv::MutexLock lock(&fields_->mutex);
  fields_->lifecycleDelegate = std::move(delegate);
}
