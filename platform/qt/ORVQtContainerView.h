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

#include "orvane/ORVContainerViewBase.h"

class ORVQtContainerView : public ORVContainerViewBase {
 public:
  // A container over `widget`; with `owned`, the container deletes it when it
  // goes unless it has a parent by then. Main thread.
  static std::shared_ptr<ORVQtContainerView> wrap(QWidget* widget, bool owned);
  ~ORVQtContainerView() override;

  // The view operations come from ORVContainerViewBase; it takes web views
  // of this backend only.

  // The widget; nullptr once Qt deleted it. Main thread.
  QWidget* widget() const { return widget_.data(); }

  // Moves and sizes `child`, a child of the widget, to `frame`. Main thread.
  void place(QWidget* child, const ORVRect& frame);

 protected:
  const char* typeName() const override;
  bool acceptsSubview(const ORVView& subview) const override;
  void showSubview(const std::shared_ptr<ORVView>& subview) override;
  void removeNativeSubview(const std::shared_ptr<ORVView>& subview) override;

 private:
  class ResizeWatch;
  ORVQtContainerView(QWidget* widget, bool owned);

  QPointer<QWidget> widget_;  // main thread only
  const bool owned_;
  QPointer<QObject> watch_;  // main thread only: the resize event filter
};
