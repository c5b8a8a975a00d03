// ORVContainerViewBase: a container's bounds, observers and subviews, kept
// once for every backend.
#include "orvane/ORVContainerViewBase.h"

#include <algorithm>

#include "logging/ORVLogFormat.h"
#include "orvane/ORVWebViewBase.h"
#include "platform/ORVKeyValueObservations.h"
#include "util/ORVMutex.h"

struct ORVContainerViewBase::State {
  mutable orv::Mutex mutex;
  ORVRect bounds ORV_GUARDED_BY(mutex);
  std::vector<std::shared_ptr<ORVView>> subviews ORV_GUARDED_BY(mutex);
  ORVKeyValueObservations observations ORV_GUARDED_BY(mutex);

  bool isObserving(const ORVKeyValueObservations::Observation& observation) const {
    orv::MutexLock lock(&mutex);
    return observations.contains(observation);
  }
};

ORVContainerViewBase::ORVContainerViewBase(const ORVRect& bounds) : state_(std::make_unique<State>()) {
  state_->bounds = bounds;
}

ORVContainerViewBase::~ORVContainerViewBase() { releaseSubviews(); }

ORVRect ORVContainerViewBase::bounds() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->bounds;
}

bool ORVContainerViewBase::addSubview(std::shared_ptr<ORVView> subview) {
  if (!subview || !acceptsSubview(*subview)) return false;
  if (auto webView = std::dynamic_pointer_cast<ORVWebViewBase>(subview)) {
    // A web view stands in one container at a time.
    std::shared_ptr<ORVContainerViewBase> self = shared_from_this();
    std::shared_ptr<ORVContainerViewBase> previous = webView->container();
    if (previous && previous != self) previous->forgetSubview(webView.get());
    webView->setContainer(self);
  }
  {
    orv::MutexLock lock(&state_->mutex);
    auto& subviews = state_->subviews;
    subviews.erase(std::remove(subviews.begin(), subviews.end(), subview), subviews.end());
    subviews.push_back(subview);
  }
  showSubview(subview);
  return true;
}

void ORVContainerViewBase::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath,
                                       void* context) {
  {
    orv::MutexLock lock(&state_->mutex);
    state_->observations.add(observer, keyPath, context);
  }
  observationChanged(keyPath, true);
}

void ORVContainerViewBase::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  {
    orv::MutexLock lock(&state_->mutex);
    state_->observations.remove(observer, keyPath);
  }
  observationChanged(keyPath, false);
}

std::string ORVContainerViewBase::description() const {
  const std::string native = nativeDescription();
  return orv::format("<%s: %p; %s%sbounds = %s>", typeName(), static_cast<const void*>(this), native.c_str(),
                     native.empty() ? "" : "; ", bounds().description().c_str());
}

std::vector<std::shared_ptr<ORVView>> ORVContainerViewBase::subviews() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->subviews;
}

void ORVContainerViewBase::removeSubview(const std::shared_ptr<ORVView>& subview) {
  // The native view leaves first: forgetting may drop the container's hold on it.
  removeNativeSubview(subview);
  forgetSubview(subview.get());
}

void ORVContainerViewBase::forgetSubview(const ORVView* subview) {
  std::shared_ptr<ORVView> leaving;  // released after the lock
  orv::MutexLock lock(&state_->mutex);
  auto& subviews = state_->subviews;
  auto it = std::find_if(subviews.begin(), subviews.end(),
                         [&](const std::shared_ptr<ORVView>& view) { return view.get() == subview; });
  if (it == subviews.end()) return;
  leaving = std::move(*it);
  subviews.erase(it);
}

std::string ORVContainerViewBase::nativeDescription() const { return std::string(); }

void ORVContainerViewBase::removeNativeSubview(const std::shared_ptr<ORVView>&) {}

void ORVContainerViewBase::observationChanged(const std::string&, bool) {}

void ORVContainerViewBase::takeBounds(const ORVRect& bounds, ORVMainQueue* later, bool evenIfSame) {
  ORVKeyValueChange change;
  std::vector<ORVKeyValueObservations::Observation> observers;
  {
    orv::MutexLock lock(&state_->mutex);
    change.oldValue = state_->bounds;
    if (change.oldValue == bounds && !evenIfSame) return;
    state_->bounds = bounds;
    observers = state_->observations.of("bounds");
  }
  change.newValue = bounds;
  if (!later) {
    // Held for the calls: an observer may drop the container.
    std::shared_ptr<ORVContainerViewBase> self = weak_from_this().lock();
    for (const auto& o : observers) {
      if (state_->isObserving(o)) o.observer->observeValueForKeyPath("bounds", *this, change, o.context);
    }
    return;
  }
  later->async([weak = weak_from_this(), observers, change] {
    std::shared_ptr<ORVContainerViewBase> self = weak.lock();
    if (!self) return;
    for (const auto& o : observers) {
      if (self->state_->isObserving(o))
        o.observer->observeValueForKeyPath("bounds", *self, change, o.context);
    }
  });
}

size_t ORVContainerViewBase::observationCount(const std::string& keyPath) const {
  orv::MutexLock lock(&state_->mutex);
  return state_->observations.of(keyPath).size();
}

void ORVContainerViewBase::releaseSubviews() {
  std::vector<std::shared_ptr<ORVView>> subviews;  // released after the lock
  orv::MutexLock lock(&state_->mutex);
  subviews.swap(state_->subviews);
}
