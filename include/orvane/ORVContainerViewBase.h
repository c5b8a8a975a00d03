// ORVContainerViewBase: what every backend's container view keeps the same
// way, so that a backend writes only what its toolkit does.
//
// The base owns the bounds, their observations and the subviews (bottom
// first), and links a web view built on ORVWebViewBase to the container it
// stands in: a web view is in one container at a time, and leaves the one
// before when another takes it. A backend says which views it takes, shows
// a new subview in its native container, and hands each change of size to
// takeBounds(). Bounds, observations and subviews may be used from any
// thread; no lock is held while an observer or a primitive runs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "orvane/ORVMainQueue.h"
#include "orvane/ORVView.h"

class ORV_EXPORT ORVContainerViewBase : public ORVView,
                                        public std::enable_shared_from_this<ORVContainerViewBase> {
 public:
  ~ORVContainerViewBase() override;

  ORVRect bounds() const final;
  // Takes the views acceptsSubview() takes; the subview goes to the top.
  bool addSubview(std::shared_ptr<ORVView> subview) final;
  void addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context = nullptr) final;
  void removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) final;
  // "<type: address; native description; bounds = (x y; width height)>".
  std::string description() const final;

  // The subviews, bottom first (the last is the topmost).
  std::vector<std::shared_ptr<ORVView>> subviews() const;
  // Takes `subview` out of the native container (removeNativeSubview), then
  // forgets it; for a web view that leaves with removeFromSuperview().
  void removeSubview(const std::shared_ptr<ORVView>& subview);
  // Forgets `subview`, which has left the native container; the container's
  // hold on it is released after the lock.
  void forgetSubview(const ORVView* subview);

 protected:
  explicit ORVContainerViewBase(const ORVRect& bounds);

  // --- What a backend implements
  // The class name that description() shows.
  virtual const char* typeName() const = 0;
  // What description() shows of the native view between the address and
  // the bounds ("layout = 0x..."); none by default.
  virtual std::string nativeDescription() const;
  // Whether `subview` is a view of this backend that the container can show.
  virtual bool acceptsSubview(const ORVView& subview) const = 0;
  // Shows `subview` above the other subviews in the native container; called
  // on the thread that added it, once the base has taken it in.
  virtual void showSubview(const std::shared_ptr<ORVView>& subview) = 0;
  // Takes `subview` out of the native container, on the thread that asked
  // (a toolkit's backend carries it to its main thread); nothing by default.
  virtual void removeNativeSubview(const std::shared_ptr<ORVView>& subview);
  // Told after each observation began (`added`) or ended.
  virtual void observationChanged(const std::string& keyPath, bool added);

  // --- What the base gives a backend
  // Takes `bounds` as the view's and calls each observer of "bounds" once
  // per observation, skipping those that stopped on the way: at once on the
  // calling thread, or, with `later`, from that queue (for a toolkit that
  // takes no new child sizes while it resizes). Unchanged bounds tell
  // nobody unless `evenIfSame`.
  void takeBounds(const ORVRect& bounds, ORVMainQueue* later = nullptr, bool evenIfSame = false);
  // How many observations of `keyPath` are in force.
  size_t observationCount(const std::string& keyPath) const;
  // Lets go of every subview; a backend calls it first in its destructor,
  // while the native container still holds their native views.
  void releaseSubviews();

 private:
  struct State;
  const std::unique_ptr<State> state_;
};
