// ORVMemoryViewsState: the event log and the shared parts of the in-memory views.
#include "platform/memory/ORVMemoryViewsState.h"

// Serves the views of one set from several threads: views take ids and append events, and the test
// reads copies made under the mutex. The main queue has its own lock, and record asks it for the
// thread before taking mutex_, so it doesn't hold both at once.
int ORVMemoryViewsState::nextId() {
  orv::MutexLock lock(&mutex_);
  return ++lastId_;
}

void ORVMemoryViewsState::record(ORVMemoryViewEvent event) {
  event.onMainThread = mainQueue.isMainThread();
  orv::MutexLock lock(&mutex_);
  events_.push_back(std::move(event));
}

void ORVMemoryViewsState::recordObservation(int view, const std::string& keyPath, bool added) {
  ORVMemoryViewEvent e{};
  e.kind = added ? ORVMemoryViewEvent::Kind::AddObserver : ORVMemoryViewEvent::Kind::RemoveObserver;
  e.view = view;
  e.text = keyPath;
  record(std::move(e));
}

std::vector<ORVMemoryViewEvent> ORVMemoryViewsState::events() const {
  orv::MutexLock lock(&mutex_);
  return events_;
}

void ORVMemoryViewsState::clearEvents() {
  orv::MutexLock lock(&mutex_);
  events_.clear();
}

void ORVMemoryViewsState::setNextEvaluationError(std::string description) {
  orv::MutexLock lock(&mutex_);
  nextEvaluationError_ = std::move(description);
}

std::optional<std::string> ORVMemoryViewsState::takeEvaluationError() {
  orv::MutexLock lock(&mutex_);
  std::optional<std::string> error = std::move(nextEvaluationError_);
  // A moved-from optional still holds a value, so without the reset later evaluations would fail
  // too, with whatever text was left.
  nextEvaluationError_.reset();
  return error;
}

void ORVMemoryViewsState::addWebView(const std::shared_ptr<ORVMemoryWebView>& webView) {
  orv::MutexLock lock(&mutex_);
  webViews_.push_back(webView);
}

std::vector<std::shared_ptr<ORVMemoryWebView>> ORVMemoryViewsState::liveWebViews() const {
  orv::MutexLock lock(&mutex_);
  std::vector<std::shared_ptr<ORVMemoryWebView>> live;
  for (const auto& weak : webViews_) {
    // Expired entries are skipped but stay in webViews_, since createdWebViewCount counts them:
    // one web view made and released gives 0 live and 1 created.
    if (auto webView = weak.lock()) live.push_back(std::move(webView));
  }
  return live;
}

size_t ORVMemoryViewsState::createdWebViewCount() const {
  orv::MutexLock lock(&mutex_);
  return webViews_.size();
}
