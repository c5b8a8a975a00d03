// ORVWebViewBase: a web view's frame, observers, container, channels, shown
// address, delegate slots and evaluations in flight, kept once for every
// backend.
#include "orvane/ORVWebViewBase.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

#include "logging/ORVLogFormat.h"
#include "orvane/ORVContainerViewBase.h"
#include "platform/ORVKeyValueObservations.h"
#include "platform/ORVPageScriptValue.h"
#include "util/ORVMutex.h"

namespace {

// What an evaluation's completion gets when its web view went first.
constexpr const char kWebViewGone[] = "the web view is gone";

void runOnMain(ORVMainQueue& queue, std::function<void()> task) {
  if (queue.isMainThread()) {
    task();
  } else {
    queue.async(std::move(task));
  }
}

// The evaluations in flight by number: whoever takes one out first completes it.
class Evaluations {
 public:
  uint64_t add(ORVWebView::ORVScriptCompletion completion) {
    orv::MutexLock lock(&mutex_);
    const uint64_t number = ++last_;
    inFlight_.emplace(number, std::move(completion));
    return number;
  }

  // The completion of `number`, once; none when it was taken already.
  std::optional<ORVWebView::ORVScriptCompletion> take(uint64_t number) {
    orv::MutexLock lock(&mutex_);
    auto found = inFlight_.find(number);
    if (found == inFlight_.end()) return std::nullopt;
    ORVWebView::ORVScriptCompletion completion = std::move(found->second);
    inFlight_.erase(found);
    return completion;
  }

  std::map<uint64_t, ORVWebView::ORVScriptCompletion> takeAll() {
    orv::MutexLock lock(&mutex_);
    return std::exchange(inFlight_, {});
  }

  bool empty() const {
    orv::MutexLock lock(&mutex_);
    return inFlight_.empty();
  }

 private:
  mutable orv::Mutex mutex_;
  uint64_t last_ ORV_GUARDED_BY(mutex_) = 0;
  std::map<uint64_t, ORVWebView::ORVScriptCompletion> inFlight_ ORV_GUARDED_BY(mutex_);
};

void complete(const ORVWebView::ORVScriptCompletion& completion, const std::optional<std::string>& error) {
  if (completion) completion(error);
}

}  // namespace

// The web view's script-message registry: its channels and user scripts,
// under their own lock, with the backend told of each registration.
class ORVWebViewBase::Registry : public ORVUserContentController {
 public:
  explicit Registry(ORVWebViewBase& owner) : owner_(owner) {}

  bool addScriptMessageHandler(ORVScriptMessageHandler& handler, const std::string& name) override {
    if (!owner_.registrationAllowed()) return false;
    bool added;
    {
      orv::MutexLock lock(&mutex_);
      added = std::none_of(channels_.begin(), channels_.end(),
                           [&](const auto& channel) { return channel.first == name; });
      if (added) channels_.emplace_back(name, &handler);
    }
    owner_.channelRegistered(name, added);
    if (added) owner_.registryChanged(name);
    return added;
  }

  bool addUserScript(const std::string& source) override {
    if (!owner_.registrationAllowed() || !owner_.userScriptAllowed(source)) return false;
    {
      orv::MutexLock lock(&mutex_);
      userScripts_.push_back(source);
    }
    owner_.registryChanged(std::nullopt);
    return true;
  }

  ORVScriptMessageHandler* handlerOf(const std::string& name) const {
    orv::MutexLock lock(&mutex_);
    for (const auto& [channel, handler] : channels_) {
      if (channel == name) return handler;
    }
    return nullptr;
  }

  std::vector<std::string> channelNames() const {
    orv::MutexLock lock(&mutex_);
    std::vector<std::string> names;
    for (const auto& channel : channels_) names.push_back(channel.first);
    return names;
  }

  std::vector<std::string> userScripts() const {
    orv::MutexLock lock(&mutex_);
    return userScripts_;
  }

 private:
  ORVWebViewBase& owner_;
  mutable orv::Mutex mutex_;
  std::vector<std::pair<std::string, ORVScriptMessageHandler*>> channels_ ORV_GUARDED_BY(mutex_);
  std::vector<std::string> userScripts_ ORV_GUARDED_BY(mutex_);
};

struct ORVWebViewBase::State {
  State(ORVWebViewBase& owner, ORVMainQueue& queue, Thread primitivesThread)
      : mainQueue(queue),
        thread(primitivesThread),
        registry(owner),
        evaluations(std::make_shared<Evaluations>()) {}

  ORVMainQueue& mainQueue;
  const Thread thread;
  Registry registry;
  const std::shared_ptr<Evaluations> evaluations;
  std::atomic<ORVNavigationDelegate*> navigationDelegate{nullptr};
  std::atomic<ORVWebViewLoadObserver*> loadObserver{nullptr};
  mutable orv::Mutex mutex;
  ORVRect frame ORV_GUARDED_BY(mutex);
  std::optional<std::string> url ORV_GUARDED_BY(mutex);  // the address shown
  std::weak_ptr<ORVContainerViewBase> container ORV_GUARDED_BY(mutex);
  ORVKeyValueObservations observations ORV_GUARDED_BY(mutex);
};

ORVWebViewBase::ORVWebViewBase(ORVMainQueue& mainQueue, Thread thread, const ORVRect& frame)
    : state_(std::make_unique<State>(*this, mainQueue, thread)) {
  state_->frame = frame;
}

ORVWebViewBase::~ORVWebViewBase() {
  // A backend whose primitives run on the calling thread completes each
  // evaluation itself; on the main thread, the web engine may drop them.
  if (state_->thread != Thread::Main || state_->evaluations->empty()) return;
  runOnMain(state_->mainQueue, [evaluations = state_->evaluations] {
    for (auto& [number, completion] : evaluations->takeAll()) complete(completion, std::string(kWebViewGone));
  });
}

ORVRect ORVWebViewBase::bounds() const {
  orv::MutexLock lock(&state_->mutex);
  return ORVRect{0, 0, state_->frame.width, state_->frame.height};
}

bool ORVWebViewBase::addSubview(std::shared_ptr<ORVView>) { return false; }

void ORVWebViewBase::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context) {
  {
    orv::MutexLock lock(&state_->mutex);
    state_->observations.add(observer, keyPath, context);
  }
  observationChanged(keyPath, true);
}

void ORVWebViewBase::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  {
    orv::MutexLock lock(&state_->mutex);
    state_->observations.remove(observer, keyPath);
  }
  observationChanged(keyPath, false);
}

std::string ORVWebViewBase::description() const {
  const std::string native = nativeDescription();
  return orv::format("<%s: %p; %s%sframe = %s>", typeName(), static_cast<const void*>(this), native.c_str(),
                     native.empty() ? "" : "; ", frame().description().c_str());
}

ORVRect ORVWebViewBase::frame() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->frame;
}

void ORVWebViewBase::setFrame(const ORVRect& frame) {
  ORVKeyValueChange change{{}, ORVRect{0, 0, frame.width, frame.height}};
  std::vector<ORVKeyValueObservations::Observation> observers;
  {
    orv::MutexLock lock(&state_->mutex);
    change.oldValue = ORVRect{0, 0, state_->frame.width, state_->frame.height};
    state_->frame = frame;
    if (change.oldValue != change.newValue) observers = state_->observations.of("bounds");
  }
  perform([frame](ORVWebViewBase& self) { self.placeNative(frame); });
  for (const auto& o : observers) {
    bool observing;
    {
      orv::MutexLock lock(&state_->mutex);
      observing = state_->observations.contains(o);
    }
    if (observing) o.observer->observeValueForKeyPath("bounds", *this, change, o.context);
  }
}

ORVUserContentController& ORVWebViewBase::userContentController() { return state_->registry; }

void ORVWebViewBase::loadRequest(const std::string& url) {
  perform([url](ORVWebViewBase& self) { self.loadNative(url); });
}

void ORVWebViewBase::evaluateJavaScript(const std::string& script, ORVScriptCompletion completion) {
  std::shared_ptr<Evaluations> evaluations = state_->evaluations;
  const uint64_t number = evaluations->add(std::move(completion));
  ORVMainQueue* queue = &state_->mainQueue;
  // Whoever calls it first completes the evaluation, on the main thread.
  ORVScriptCompletion done = [evaluations, number, queue](const std::optional<std::string>& error) {
    std::optional<ORVScriptCompletion> taken = evaluations->take(number);
    if (!taken) return;
    runOnMain(*queue, [completion = std::move(*taken), error] { complete(completion, error); });
  };
  if (state_->thread == Thread::Calling) {
    evaluateNative(script, std::move(done));
    return;
  }
  // A queued evaluation does not keep the web view.
  std::weak_ptr<ORVWebViewBase> weak = weak_from_this();
  runOnMain(*queue, [weak, script, done = std::move(done)]() mutable {
    std::shared_ptr<ORVWebViewBase> self = weak.lock();
    if (!self || !self->nativeViewAlive()) {
      done(std::string(kWebViewGone));
      return;
    }
    self->evaluateNative(script, std::move(done));
  });
}

void ORVWebViewBase::removeFromSuperview() {
  std::shared_ptr<ORVContainerViewBase> container;
  {
    orv::MutexLock lock(&state_->mutex);
    container = state_->container.lock();
    state_->container.reset();
  }
  if (container) container->removeSubview(shared_from_this());
  didLeaveContainer(container.get());
}

std::optional<std::string> ORVWebViewBase::url() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->url;
}

void ORVWebViewBase::setNavigationDelegate(ORVNavigationDelegate* delegate) {
  perform([delegate](ORVWebViewBase& self) { self.state_->navigationDelegate = delegate; }, false);
}

void ORVWebViewBase::setLoadObserver(ORVWebViewLoadObserver* observer) {
  perform([observer](ORVWebViewBase& self) { self.state_->loadObserver = observer; }, false);
}

std::shared_ptr<ORVContainerViewBase> ORVWebViewBase::container() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->container.lock();
}

ORVNavigationDelegate* ORVWebViewBase::navigationDelegate() const { return state_->navigationDelegate; }

ORVWebViewLoadObserver* ORVWebViewBase::loadObserver() const { return state_->loadObserver; }

std::string ORVWebViewBase::nativeDescription() const { return std::string(); }
bool ORVWebViewBase::nativeViewAlive() const { return true; }
void ORVWebViewBase::didLeaveContainer(ORVContainerViewBase*) {}
void ORVWebViewBase::observationChanged(const std::string&, bool) {}
bool ORVWebViewBase::userScriptAllowed(const std::string& source) const {
  return source.find('\0') == std::string::npos;
}
void ORVWebViewBase::registryChanged(const std::optional<std::string>&) {}
void ORVWebViewBase::channelRegistered(const std::string&, bool) {}

bool ORVWebViewBase::registrationAllowed() const {
  return state_->thread == Thread::Calling || (state_->mainQueue.isMainThread() && nativeViewAlive());
}

ORVMainQueue& ORVWebViewBase::mainQueue() const { return state_->mainQueue; }

void ORVWebViewBase::setShownUrl(std::optional<std::string> url) {
  orv::MutexLock lock(&state_->mutex);
  state_->url = std::move(url);
}

std::vector<std::string> ORVWebViewBase::channelNames() const { return state_->registry.channelNames(); }

std::vector<std::string> ORVWebViewBase::userScripts() const { return state_->registry.userScripts(); }

bool ORVWebViewBase::deliverMessage(const ORVScriptMessage& message) {
  ORVScriptMessageHandler* handler = state_->registry.handlerOf(message.name);
  if (!handler) return false;
  // Held for the call: a handler that takes the game down drops the web
  // view only after it has returned.
  std::shared_ptr<ORVWebViewBase> self = weak_from_this().lock();
  handler->userContentController(state_->registry, message);
  return true;
}

bool ORVWebViewBase::deliverBridgeMessage(const std::string& channel, const std::string& origin,
                                          const std::string& body) {
  if (!state_->registry.handlerOf(channel)) return false;
  ORVScriptMessage message;
  message.name = channel;
  if (!body.empty()) message.body = orv::scriptValueOfTaggedText(body);
  message.frameInfo.isMainFrame = true;
  message.frameInfo.securityOrigin = origin;
  return deliverMessage(message);
}

ORVWebViewLoadObserver* ORVWebViewBase::reportingObserver() const {
  return nativeViewAlive() ? state_->loadObserver.load() : nullptr;
}

bool ORVWebViewBase::evaluationsInFlight() const { return !state_->evaluations->empty(); }

void ORVWebViewBase::perform(std::function<void(ORVWebViewBase&)> task, bool needsNativeView) {
  if (state_->thread == Thread::Calling) {
    task(*this);
    return;
  }
  runOnMain(state_->mainQueue, [self = shared_from_this(), task = std::move(task), needsNativeView] {
    if (!needsNativeView || self->nativeViewAlive()) task(*self);
  });
}

void ORVWebViewBase::setContainer(const std::shared_ptr<ORVContainerViewBase>& container) {
  orv::MutexLock lock(&state_->mutex);
  state_->container = container;
}
