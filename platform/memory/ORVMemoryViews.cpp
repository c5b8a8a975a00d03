// The in-memory views and main queue: containers and web views that record
// what is asked of them, and a main queue drained by the test.
#include "orvane/testing/ORVMemoryViews.h"

#include <algorithm>
#include <mutex>

#include "logging/ORVLogFormat.h"
#include "platform/ORVPageDialogReplies.h"
#include "util/ORVMutex.h"

// What the views of one ORVMemoryViews share: ids, the record, the pending
// evaluation failure, the web views made, and the main queue.
class ORVMemoryViewsState {
 public:
  int nextId() {
    orv::MutexLock lock(&mutex_);
    return ++lastId_;
  }

  void record(ORVMemoryViewEvent event) {
    event.onMainThread = mainQueue.isMainThread();
    orv::MutexLock lock(&mutex_);
    events_.push_back(std::move(event));
  }

  std::vector<ORVMemoryViewEvent> events() const {
    orv::MutexLock lock(&mutex_);
    return events_;
  }

  void clearEvents() {
    orv::MutexLock lock(&mutex_);
    events_.clear();
  }

  void setNextEvaluationError(std::string description) {
    orv::MutexLock lock(&mutex_);
    nextEvaluationError_ = std::move(description);
  }

  std::optional<std::string> takeEvaluationError() {
    orv::MutexLock lock(&mutex_);
    std::optional<std::string> error = std::move(nextEvaluationError_);
    nextEvaluationError_.reset();
    return error;
  }

  void addWebView(const std::shared_ptr<ORVMemoryWebView>& webView) {
    orv::MutexLock lock(&mutex_);
    webViews_.push_back(webView);
  }

  std::vector<std::shared_ptr<ORVMemoryWebView>> liveWebViews() const {
    orv::MutexLock lock(&mutex_);
    std::vector<std::shared_ptr<ORVMemoryWebView>> live;
    for (const auto& weak : webViews_) {
      if (auto webView = weak.lock()) live.push_back(std::move(webView));
    }
    return live;
  }

  size_t createdWebViewCount() const {
    orv::MutexLock lock(&mutex_);
    return webViews_.size();
  }

  ORVMemoryMainQueue mainQueue;  // locks itself

 private:
  mutable orv::Mutex mutex_;
  int lastId_ ORV_GUARDED_BY(mutex_) = 0;
  std::vector<ORVMemoryViewEvent> events_ ORV_GUARDED_BY(mutex_);
  std::optional<std::string> nextEvaluationError_ ORV_GUARDED_BY(mutex_);
  std::vector<std::weak_ptr<ORVMemoryWebView>> webViews_ ORV_GUARDED_BY(mutex_);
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

struct ORVMemoryMainQueue::Locked {
  orv::Mutex mutex;
  std::thread::id mainThread ORV_GUARDED_BY(mutex);
  std::deque<std::function<void()>> tasks ORV_GUARDED_BY(mutex);
  std::mutex drainMutex;  // held while draining
};

ORVMemoryMainQueue::ORVMemoryMainQueue() : locked_(std::make_unique<Locked>()) {
  locked_->mainThread = std::this_thread::get_id();
}
ORVMemoryMainQueue::~ORVMemoryMainQueue() = default;

bool ORVMemoryMainQueue::isMainThread() {
  if (drainingQueue == this) return true;
  orv::MutexLock lock(&locked_->mutex);
  return locked_->mainThread == std::this_thread::get_id();
}

void ORVMemoryMainQueue::async(std::function<void()> task) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->tasks.push_back(std::move(task));
}

void ORVMemoryMainQueue::setMainThread(std::thread::id thread) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->mainThread = thread;
}

size_t ORVMemoryMainQueue::pendingCount() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->tasks.size();
}

size_t ORVMemoryMainQueue::drain() {
  // A task that drains goes on with the same drain rather than waiting for itself.
  std::unique_lock<std::mutex> draining(locked_->drainMutex, std::defer_lock);
  if (drainingQueue != this) draining.lock();
  const ORVMemoryMainQueue* previous = drainingQueue;
  drainingQueue = this;
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      orv::MutexLock lock(&locked_->mutex);
      if (locked_->tasks.empty()) break;
      task = std::move(locked_->tasks.front());
      locked_->tasks.pop_front();
    }
    if (task) task();
    ++ran;
  }
  drainingQueue = previous;
  return ran;
}

// --- ORVMemoryView

struct ORVMemoryView::Locked {
  orv::Mutex mutex;
  ORVRect bounds ORV_GUARDED_BY(mutex);
  std::vector<std::shared_ptr<ORVView>> subviews ORV_GUARDED_BY(mutex);
  std::vector<ORVMemoryObservation> observations ORV_GUARDED_BY(mutex);
};

ORVMemoryView::ORVMemoryView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& bounds)
    : state_(std::move(state)), id_(id), locked_(std::make_unique<Locked>()) {
  locked_->bounds = bounds;
}

ORVMemoryView::~ORVMemoryView() = default;

ORVRect ORVMemoryView::bounds() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->bounds;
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
    orv::MutexLock lock(&locked_->mutex);
    auto& subviews = locked_->subviews;
    subviews.erase(std::remove(subviews.begin(), subviews.end(), subview), subviews.end());
    locked_->subviews.push_back(std::move(subview));
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::AddSubview, id_);
  e.subview = subviewId;
  state_->record(std::move(e));
  return true;
}

void ORVMemoryView::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context) {
  {
    orv::MutexLock lock(&locked_->mutex);
    locked_->observations.push_back({&observer, keyPath, context});
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::AddObserver, id_);
  e.text = keyPath;
  state_->record(std::move(e));
}

void ORVMemoryView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  {
    orv::MutexLock lock(&locked_->mutex);
    removeOneObservation(locked_->observations, observer, keyPath);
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
    orv::MutexLock lock(&locked_->mutex);
    old = locked_->bounds;
    locked_->bounds = bounds;
    observers = observationsOf(locked_->observations, "bounds");
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::SetBounds, id_);
  e.rect = bounds;
  state_->record(std::move(e));
  notifyBounds(observers, *this, old, bounds);
}

std::vector<std::shared_ptr<ORVView>> ORVMemoryView::subviews() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->subviews;
}

size_t ORVMemoryView::observerCount(const std::string& keyPath) const {
  orv::MutexLock lock(&locked_->mutex);
  return observationsOf(locked_->observations, keyPath).size();
}

void ORVMemoryView::detachSubview(const ORVView* subview) {
  std::shared_ptr<ORVView> leaving;  // released after the lock
  orv::MutexLock lock(&locked_->mutex);
  auto it = std::find_if(locked_->subviews.begin(), locked_->subviews.end(),
                         [&](const std::shared_ptr<ORVView>& view) { return view.get() == subview; });
  if (it == locked_->subviews.end()) return;
  leaving = std::move(*it);
  locked_->subviews.erase(it);
}

// --- ORVMemoryWebView

struct ORVMemoryWebView::Locked {
  orv::Mutex mutex;
  ORVRect frame ORV_GUARDED_BY(mutex);
  std::weak_ptr<ORVMemoryView> superview ORV_GUARDED_BY(mutex);
  std::vector<std::string> loadedUrls ORV_GUARDED_BY(mutex);
  std::vector<std::string> scripts ORV_GUARDED_BY(mutex);
  std::vector<ORVMemoryObservation> observations ORV_GUARDED_BY(mutex);
  std::optional<std::string> url ORV_GUARDED_BY(mutex);
  ORVNavigationDelegate* navigationDelegate ORV_GUARDED_BY(mutex) = nullptr;
  ORVWebViewLoadObserver* loadObserver ORV_GUARDED_BY(mutex) = nullptr;
};

// The web view's script-message registry: one handler per channel name.
class ORVMemoryWebView::Registry : public ORVUserContentController {
 public:
  explicit Registry(ORVMemoryWebView& owner) : owner_(owner) {}

  bool addScriptMessageHandler(ORVScriptMessageHandler& handler, const std::string& name) override {
    bool added;
    {
      orv::MutexLock lock(&mutex_);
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

  // Kept for the test to read; the in-memory page runs no script.
  bool addUserScript(const std::string& source) override {
    orv::MutexLock lock(&mutex_);
    userScripts_.push_back(source);
    return true;
  }

  std::vector<std::string> userScripts() const {
    orv::MutexLock lock(&mutex_);
    return userScripts_;
  }

  ORVScriptMessageHandler* handlerFor(const std::string& name) const {
    orv::MutexLock lock(&mutex_);
    for (const auto& [channel, handler] : handlers_) {
      if (channel == name) return handler;
    }
    return nullptr;
  }

  std::vector<std::string> names() const {
    orv::MutexLock lock(&mutex_);
    std::vector<std::string> names;
    for (const auto& entry : handlers_) names.push_back(entry.first);
    return names;
  }

 private:
  ORVMemoryWebView& owner_;
  mutable orv::Mutex mutex_;
  std::vector<std::pair<std::string, ORVScriptMessageHandler*>> handlers_ ORV_GUARDED_BY(mutex_);
  std::vector<std::string> userScripts_ ORV_GUARDED_BY(mutex_);
};

ORVMemoryWebView::ORVMemoryWebView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& frame)
    : state_(std::move(state)),
      id_(id),
      locked_(std::make_unique<Locked>()),
      registry_(std::make_unique<Registry>(*this)) {
  locked_->frame = frame;
  std::weak_ptr<ORVMemoryViewsState> weakState = state_;
  dialogs_ = std::make_unique<ORVPageDialogReplies>([weakState](std::function<void()> task) {
    std::shared_ptr<ORVMemoryViewsState> views = weakState.lock();
    if (!views) return;
    if (views->mainQueue.isMainThread()) {
      task();
    } else {
      views->mainQueue.async(std::move(task));
    }
  });
}

// A dialog still open gets its default answer as the web view goes.
ORVMemoryWebView::~ORVMemoryWebView() { dialogs_->answerAllWithDefault(); }

ORVRect ORVMemoryWebView::bounds() const {
  orv::MutexLock lock(&locked_->mutex);
  return ORVRect{0, 0, locked_->frame.width, locked_->frame.height};
}

bool ORVMemoryWebView::addSubview(std::shared_ptr<ORVView>) { return false; }

void ORVMemoryWebView::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context) {
  {
    orv::MutexLock lock(&locked_->mutex);
    locked_->observations.push_back({&observer, keyPath, context});
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::AddObserver, id_);
  e.text = keyPath;
  state_->record(std::move(e));
}

void ORVMemoryWebView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  {
    orv::MutexLock lock(&locked_->mutex);
    removeOneObservation(locked_->observations, observer, keyPath);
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
  orv::MutexLock lock(&locked_->mutex);
  return locked_->frame;
}

void ORVMemoryWebView::setFrame(const ORVRect& frame) {
  ORVRect oldBounds;
  ORVRect newBounds{0, 0, frame.width, frame.height};
  std::vector<ORVMemoryObservation> observers;
  {
    orv::MutexLock lock(&locked_->mutex);
    oldBounds = ORVRect{0, 0, locked_->frame.width, locked_->frame.height};
    locked_->frame = frame;
    if (oldBounds != newBounds) observers = observationsOf(locked_->observations, "bounds");
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::SetFrame, id_);
  e.rect = frame;
  state_->record(std::move(e));
  notifyBounds(observers, *this, oldBounds, newBounds);
}

ORVUserContentController& ORVMemoryWebView::userContentController() { return *registry_; }

void ORVMemoryWebView::loadRequest(const std::string& url) {
  {
    orv::MutexLock lock(&locked_->mutex);
    locked_->loadedUrls.push_back(url);
  }
  ORVMemoryViewEvent e = event(ORVMemoryViewEvent::Kind::LoadRequest, id_);
  e.text = url;
  state_->record(std::move(e));
  navigate(url);
}

bool ORVMemoryWebView::navigate(const std::string& url) {
  ORVNavigationDelegate* delegate;
  {
    orv::MutexLock lock(&locked_->mutex);
    delegate = locked_->navigationDelegate;
  }
  if (delegate && !delegate->webViewShouldNavigateMainFrame(*this, url)) return false;
  orv::MutexLock lock(&locked_->mutex);
  locked_->url = url;
  return true;
}

std::optional<std::string> ORVMemoryWebView::url() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->url;
}

void ORVMemoryWebView::setNavigationDelegate(ORVNavigationDelegate* delegate) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->navigationDelegate = delegate;
}

void ORVMemoryWebView::setLoadObserver(ORVWebViewLoadObserver* observer) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->loadObserver = observer;
}

ORVWebViewLoadObserver* ORVMemoryWebView::loadObserver() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->loadObserver;
}

ORVNavigationDelegate* ORVMemoryWebView::navigationDelegate() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->navigationDelegate;
}

// Calls `report` with the load observer, outside the lock; false without one.
template <typename Report>
static bool reportToObserver(ORVMemoryWebView& webView, Report report) {
  ORVWebViewLoadObserver* observer = webView.loadObserver();
  if (!observer) return false;
  report(*observer);
  return true;
}

bool ORVMemoryWebView::startLoad(const std::string& url) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidStartLoad(*this, url); });
}

bool ORVMemoryWebView::commitLoad(const std::string& url) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidCommitLoad(*this, url); });
}

bool ORVMemoryWebView::finishLoad(const std::string& url) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidFinishLoad(*this, url); });
}

bool ORVMemoryWebView::failLoad(const ORVPageLoadFailure& failure) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidFailLoad(*this, failure); });
}

bool ORVMemoryWebView::endWebProcess(ORVWebProcessEnd why) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewWebProcessDidEnd(*this, why); });
}

bool ORVMemoryWebView::setWebProcessResponsive(bool responsive) {
  return reportToObserver(
      *this, [&](ORVWebViewLoadObserver& o) { o.webViewWebProcessResponsiveDidChange(*this, responsive); });
}

void ORVMemoryWebView::raiseDialog(const ORVPageDialog& dialog,
                                   std::function<void(const ORVPageDialogAnswer&)> answered) {
  auto once = std::make_shared<std::function<void(const ORVPageDialogAnswer&)>>(std::move(answered));
  auto finish = [once](const ORVPageDialogAnswer& answer) {
    std::function<void(const ORVPageDialogAnswer&)> tell = std::move(*once);
    *once = nullptr;
    if (tell) tell(answer);
  };
  ORVPageDialogReply reply = dialogs_->open(dialog.kind, finish);
  ORVWebViewLoadObserver* observer = loadObserver();
  if (observer && observer->webViewRunPageDialog(*this, dialog, reply)) return;
  // Not taken: the default at once, and a late reply counts for nothing.
  reply(ORVPageDialogAnswer::defaultFor(dialog.kind));
}

size_t ORVMemoryWebView::openDialogCount() const { return dialogs_->openCount(); }

void ORVMemoryWebView::evaluateJavaScript(const std::string& script, ORVScriptCompletion completion) {
  {
    orv::MutexLock lock(&locked_->mutex);
    locked_->scripts.push_back(script);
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
    orv::MutexLock lock(&locked_->mutex);
    superview = locked_->superview.lock();
    locked_->superview.reset();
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
  orv::MutexLock lock(&locked_->mutex);
  return locked_->superview.lock();
}

std::vector<std::string> ORVMemoryWebView::loadedUrls() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->loadedUrls;
}

std::vector<std::string> ORVMemoryWebView::evaluatedScripts() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->scripts;
}

std::vector<std::string> ORVMemoryWebView::handlerNames() const { return registry_->names(); }

std::vector<std::string> ORVMemoryWebView::userScripts() const { return registry_->userScripts(); }

void ORVMemoryWebView::attachTo(const std::shared_ptr<ORVMemoryView>& superview) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->superview = superview;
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
