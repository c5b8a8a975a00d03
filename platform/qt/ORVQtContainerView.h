// ORVQtContainerView: the host's container of the Qt backend, a QWidget in
// which the game's web view stands at an explicit frame.
//
// Its bounds are (0 0; the widget's size); when a resize changes them, the
// observers of "bounds" are called on the main thread, from the widget's
// resize event, unless they stopped observing meanwhile. The container owns
// a widget it made until the host gives it a parent; it only watches one the
// host handed over, and treats it as gone once Qt deletes it. Qt work asked
// on another thread is carried to the main thread; bounds and observations
// may be used from any thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "orvane/ORVView.h"
#include "platform/ORVKeyValueObservations.h"
#include "util/ORVMutex.h"

class ORVQtWebView;

class ORVQtContainerView : public ORVView, public std::enable_shared_from_this<ORVQtContainerView> {
 public:
  // A container over `widget`; with `owned`, the container deletes it when it
  // goes unless it has a parent by then. Main thread.
  static std::shared_ptr<ORVQtContainerView> wrap(QWidget* widget, bool owned);
  ~ORVQtContainerView() override;

  ORVRect bounds() const override;
  // Takes web views of this backend only.
  bool addSubview(std::shared_ptr<ORVView> subview) override;
  void addObserver(ORVKeyValueObserver& observer, const std::string& keyPath,
                   void* context = nullptr) override;
  void removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) override;
  std::string description() const override;

  // The widget; nullptr once Qt deleted it. Main thread.
  QWidget* widget() const { return widget_.data(); }

  // Moves and sizes `child`, a child of the widget, to `frame`. Main thread.
  void place(QWidget* child, const ORVRect& frame);
  // Forgets `subview`, which has left the widget.
  void forget(const ORVView* subview);

 private:
  class ResizeWatch;
  using Observation = ORVKeyValueObservations::Observation;
  ORVQtContainerView(QWidget* widget, bool owned);
  void resized(const QSize& size);
  // Whether `observation` is still in force.
  bool isObserving(const Observation& observation) const;

  QPointer<QWidget> widget_;  // main thread only
  const bool owned_;
  QPointer<QObject> watch_;  // main thread only: the resize event filter
  mutable orv::Mutex mutex_;
  ORVRect bounds_ ORV_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<ORVView>> subviews_ ORV_GUARDED_BY(mutex_);
  ORVKeyValueObservations observations_ ORV_GUARDED_BY(mutex_);
};
