// The in-memory views and main queue: containers and web views that record
// what is asked of them, and a main queue drained by the test.
#include "orvane/testing/ORVMemoryViews.h"

#include <algorithm>

#include "logging/ORVLogFormat.h"

// What the views of one ORVMemoryViews share: ids, the record, the pending
// evaluation failure, the web views made, and the main queue.
class ORVMemoryViewsState {
 public:
  int nextId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++lastId_;
  }

  void record(ORVMemoryViewEvent event) {
    event.onMainThread = mainQueue.isMainThread();
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::vector<ORVMemoryViewEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  void clearEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

  void setNextEvaluationError(std::string description) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextEvaluationError_ = std::move(description);
  }

  std::optional<std::string> takeEvaluationError() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<std::string> error = std::move(nextEvaluationError_);
    nextEvaluationError_.reset();
    return error;
  }

  void addWebView(const std::shared_ptr<ORVMemoryWebView>& webView) {
    std::lock_guard<std::mutex> lock(mutex_);
    webViews_.push_back(webView);
  }

  std::vector<std::shared_ptr<ORVMemoryWebView>> liveWebViews() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<ORVMemoryWebView>> live;
    for (const auto& weak : webViews_) {
      if (auto webView = weak.lock()) live.push_back(std::move(webView));
    }
    return live;
  }

  size_t createdWebViewCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return webViews_.size();
  }

  ORVMemoryMainQueue mainQueue;  // locks itself

 private:
  mutable std::mutex mutex_;
  int lastId_ = 0;                                         // guarded by mutex_
  std::vector<ORVMemoryViewEvent> events_;                 // guarded by mutex_
  std::optional<std::string> nextEvaluationError_;         // guarded by mutex_
  std::vector<std::weak_ptr<ORVMemoryWebView>> webViews_;  // guarded by mutex_
};

namespace {

// The queue the calling thread is draining, if any: that thread counts as main meanwhile.
thread_local const ORVMemoryMainQueue* drainingQueue = nullptr;

ORVMemoryViewEvent event(ORVMemoryViewEvent::Kind kind, int view) {
  ORVMemoryViewEvent e{};
  e.kind = kind;
  e.view = view;
  return e;
}

void removeOneObservation(std::vector<ORVMemoryObservation>& observations, ORVKeyValueObserver& observer,
                          const std::string& keyPath) {
  auto it = std::find_if(observations.begin(), observations.end(), [&](const ORVMemoryObservation& o) {
    return o.observer == &observer && o.keyPath == keyPath;
  });
  if (it != observations.end()) observations.erase(it);
}

std::vector<ORVMemoryObservation> observationsOf(const std::vector<ORVMemoryObservation>& observations,
                                                 const std::string& keyPath) {
  std::vector<ORVMemoryObservation> matching;
  for (const auto& o : observations) {
    if (o.keyPath == keyPath) matching.push_back(o);
  }
  return matching;
}

void notifyBounds(const std::vector<ORVMemoryObservation>& observations, ORVView& view,
                  const ORVRect& oldBounds, const ORVRect& newBounds) {
  ORVKeyValueChange change{oldBounds, newBounds};
  for (const auto& o : observations) o.observer->observeValueForKeyPath("bounds", view, change, o.context);
}

}  // namespace

// --- ORVMemoryMainQueue

ORVMemoryMainQueue::ORVMemoryMainQueue() : mainThread_(std::this_thread::get_id()) {}
ORVMemoryMainQueue::~ORVMemoryMainQueue() = default;

bool ORVMemoryMainQueue::isMainThread() {
  if (drainingQueue == this) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return mainThread_ == std::this_thread::get_id();
}

void ORVMemoryMainQueue::async(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

void ORVMemoryMainQueue::setMainThread(std::thread::id thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  mainThread_ = thread;
}

size_t ORVMemoryMainQueue::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

size_t ORVMemoryMainQueue::drain() {
  // A task that drains goes on with the same drain rather than waiting for itself.
  std::unique_lock<std::mutex> draining(drainMutex_, std::defer_lock);
  if (drainingQueue != this) draining.lock();
  const ORVMemoryMainQueue* previous = drainingQueue;
  drainingQueue = this;
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (task) task();
    ++ran;
  }
  drainingQueue = previous;
  return ran;
}

// --- ORVMemoryView

ORVMemoryView::ORVMemoryView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& bounds)
    : state_(std::move(state)), id_(id), bounds_(bounds) {}

ORVMemoryView::~ORVMemoryView() = default;

ORVRect ORVMemoryView::bounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bounds_;
}

bool ORVMemoryView::addSubview(std::shared_ptr<ORVView> subview) {
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(subview);
  if (!webView && !std::dynamic_pointer_cast<ORVMemoryView>(subview)) return false;
  if (webView) {
    // A view is in one container at a time.
    if (auto old = webView->superview(); old && old.get() != this) old->detachSubview(webView.get());
    webView->attachTo(weak_from_this().lock());
  }
  int subviewId = webView ? webView->id() : std::static_pointer_cast<ORVMemoryView>(subview)->id();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), subview), subviews_.end());
    subviews_.push_back(std::move(subview));
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::AddSubview, id_);
  e.subview = subviewId;
  state_->record(std::move(e));
  return true;
}

void ORVMemoryView::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observations_.push_back({&observer, keyPath, context});
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::AddObserver, id_);
  e.text = keyPath;
  state_->record(std::move(e));
}

void ORVMemoryView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removeOneObservation(observations_, observer, keyPath);
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::RemoveObserver, id_);
  e.text = keyPath;
  state_->record(std::move(e));
}

std::string ORVMemoryView::description() const {
  return orv::format("<ORVMemoryView: %p; id = %d; bounds = %s>", static_cast<const void*>(this), id_,
                     bounds().description().c_str());
}

void ORVMemoryView::setBounds(const ORVRect& bounds) {
  ORVRect old;
  std::vector<ORVMemoryObservation> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = bounds_;
    bounds_ = bounds;
    observers = observationsOf(observations_, "bounds");
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::SetBounds, id_);
  e.rect = bounds;
  state_->record(std::move(e));
  notifyBounds(observers, *this, old, bounds);
}

std::vector<std::shared_ptr<ORVView>> ORVMemoryView::subviews() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return subviews_;
}

size_t ORVMemoryView::observerCount(const std::string& keyPath) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return observationsOf(observations_, keyPath).size();
}

void ORVMemoryView::detachSubview(const ORVView* subview) {
  std::shared_ptr<ORVView> leaving;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const std::shared_ptr<ORVView>& view) { return view.get() == subview; });
  if (it == subviews_.end()) return;
  leaving = std::move(*it);
  subviews_.erase(it);
}

// --- ORVMemoryWebView

// The web view's script-message registry: one handler per channel name.
class ORVMemoryWebView::Registry : public ORVUserContentController {
 public:
  explicit Registry(ORVMemoryWebView& owner) : owner_(owner) {}

  bool addScriptMessageHandler(ORVScriptMessageHandler& handler, const std::string& name) override {
    bool added;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::find_if(handlers_.begin(), handlers_.end(),
                             [&](const auto& entry) { return entry.first == name; });
      added = it == handlers_.end();
      if (added) handlers_.emplace_back(name, &handler);
    }
    ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::AddScriptMessageHandler, owner_.id());
    e.text = name;
    owner_.state_->record(std::move(e));
    return added;
  }

  ORVScriptMessageHandler* handlerFor(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [channel, handler] : handlers_) {
      if (channel == name) return handler;
    }
    return nullptr;
  }

  std::vector<std::string> names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
  }

 private:
  ORVMemoryWebView& owner_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, ORVScriptMessageHandler*>> handlers_;  // guarded by mutex_
};

ORVMemoryWebView::ORVMemoryWebView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& frame)
    : state_(std::move(state)), id_(id), frame_(frame), registry_(std::make_unique<Registry>(*this)) {}

ORVMemoryWebView::~ORVMemoryWebView() = default;

ORVRect ORVMemoryWebView::bounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ORVRect{0, 0, frame_.width, frame_.height};
}

bool ORVMemoryWebView::addSubview(std::shared_ptr<ORVView>) { return false; }

void ORVMemoryWebView::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observations_.push_back({&observer, keyPath, context});
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::AddObserver, id_);
  e.text = keyPath;
  state_->record(std::move(e));
}

void ORVMemoryWebView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    removeOneObservation(observations_, observer, keyPath);
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::RemoveObserver, id_);
  e.text = keyPath;
  state_->record(std::move(e));
}

std::string ORVMemoryWebView::description() const {
  return orv::format("<ORVMemoryWebView: %p; id = %d; frame = %s>", static_cast<const void*>(this), id_,
                     frame().description().c_str());
}

ORVRect ORVMemoryWebView::frame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frame_;
}

void ORVMemoryWebView::setFrame(const ORVRect& frame) {
  ORVRect oldBounds;
  ORVRect newBounds{0, 0, frame.width, frame.height};
  std::vector<ORVMemoryObservation> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    oldBounds = ORVRect{0, 0, frame_.width, frame_.height};
    frame_ = frame;
    if (oldBounds != newBounds) observers = observationsOf(observations_, "bounds");
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::SetFrame, id_);
  e.rect = frame;
  state_->record(std::move(e));
  notifyBounds(observers, *this, oldBounds, newBounds);
}

ORVUserContentController& ORVMemoryWebView::userContentController() { return *registry_; }

void ORVMemoryWebView::loadRequest(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loadedUrls_.push_back(url);
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::LoadRequest, id_);
  e.text = url;
  state_->record(std::move(e));
  navigate(url);
}

bool ORVMemoryWebView::navigate(const std::string& url) {
  ORVNavigationDelegate* delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = navigationDelegate_;
  }
  if (delegate && !delegate->webViewShouldNavigateMainFrame(*this, url)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  url_ = url;
  return true;
}

std::optional<std::string> ORVMemoryWebView::url() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

void ORVMemoryWebView::setNavigationDelegate(ORVNavigationDelegate* delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  navigationDelegate_ = delegate;
}

void ORVMemoryWebView::evaluateJavaScript(const std::string& script, ORVScriptCompletion completion) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.push_back(script);
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::EvaluateJavaScript, id_);
  e.text = script;
  state_->record(std::move(e));
  std::optional<std::string> error = state_->takeEvaluationError();
  state_->mainQueue.async([completion = std::move(completion), error = std::move(error)] {
    if (completion) completion(error);
  });
}

void ORVMemoryWebView::removeFromSuperview() {
  std::shared_ptr<ORVMemoryView> superview;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    superview = superview_.lock();
    superview_.reset();
  }
  if (superview) superview->detachSubview(this);
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::RemoveFromSuperview, id_);
  e.subview = superview ? superview->id() : 0;
  state_->record(std::move(e));
}

bool ORVMemoryWebView::postMessage(const std::string& name, std::optional<ORVScriptValue> body,
                                   ORVFrameInfo frame) {
  ORVScriptMessageHandler* handler = registry_->handlerFor(name);
  if (!handler) return false;
  handler->userContentController(*registry_, ORVScriptMessage{name, std::move(body), std::move(frame)});
  return true;
}

bool ORVMemoryWebView::postMessageJson(const std::string& name, const std::string& bodyJson,
                                       ORVFrameInfo frame) {
  std::optional<ORVScriptValue> body = ORVScriptValue::fromJsonText(bodyJson);
  if (!body) return false;
  return postMessage(name, std::move(body), std::move(frame));
}

std::shared_ptr<ORVMemoryView> ORVMemoryWebView::superview() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return superview_.lock();
}

std::vector<std::string> ORVMemoryWebView::loadedUrls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loadedUrls_;
}

std::vector<std::string> ORVMemoryWebView::evaluatedScripts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scripts_;
}

std::vector<std::string> ORVMemoryWebView::handlerNames() const { return registry_->names(); }

void ORVMemoryWebView::attachTo(const std::shared_ptr<ORVMemoryView>& superview) {
  std::lock_guard<std::mutex> lock(mutex_);
  superview_ = superview;
}

// --- ORVMemoryViews

ORVMemoryViews::ORVMemoryViews() : state_(std::make_shared<ORVMemoryViewsState>()) {}
ORVMemoryViews::~ORVMemoryViews() = default;

std::shared_ptr<ORVMemoryView> ORVMemoryViews::createContainer(const ORVRect& bounds) {
  return std::make_shared<ORVMemoryView>(state_, state_->nextId(), bounds);
}

std::shared_ptr<ORVMemoryWebView> ORVMemoryViews::createWebView(const ORVRect& frame) {
  auto webView = std::make_shared<ORVMemoryWebView>(state_, state_->nextId(), frame);
  state_->addWebView(webView);
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::CreateWebView, webView->id());
  e.rect = frame;
  state_->record(std::move(e));
  return webView;
}

ORVMemoryMainQueue& ORVMemoryViews::mainQueue() { return state_->mainQueue; }

void ORVMemoryViews::failNextEvaluation(std::string description) {
  state_->setNextEvaluationError(std::move(description));
}

std::vector<ORVMemoryViewEvent> ORVMemoryViews::events() const { return state_->events(); }

void ORVMemoryViews::clearEvents() { state_->clearEvents(); }

std::vector<std::shared_ptr<ORVMemoryWebView>> ORVMemoryViews::liveWebViews() const {
  return state_->liveWebViews();
}

size_t ORVMemoryViews::createdWebViewCount() const { return state_->createdWebViewCount(); }
