// ORVGtkContainerView: the host's container of the Linux desktop backend, a
// GtkLayout in which the game's web view stands at an explicit frame.
//
// Its bounds are (0 0; allocated size); when a size allocation changes them,
// the observers of "bounds" are called on the main thread from the main
// queue, just after that allocation (GTK takes no new child sizes during one),
// unless they stopped observing meanwhile. GTK work asked on
// another thread is carried to the main thread; bounds and observations may
// be used from any thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "orvane/ORVView.h"
#include "platform/ORVKeyValueObservations.h"
#include "platform/gtk/ORVGObject.h"
#include "util/ORVMutex.h"

class ORVGtkWebView;

class ORVGtkContainerView : public ORVView, public std::enable_shared_from_this<ORVGtkContainerView> {
 public:
  // A container over `layout`, holding a reference to it. Main thread.
  static std::shared_ptr<ORVGtkContainerView> wrap(GtkLayout* layout);
  ~ORVGtkContainerView() override;

  ORVRect bounds() const override;
  // Takes web views of this backend only.
  bool addSubview(std::shared_ptr<ORVView> subview) override;
  void addObserver(ORVKeyValueObserver& observer, const std::string& keyPath,
                   void* context = nullptr) override;
  void removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) override;
  std::string description() const override;

  GtkWidget* widget() const { return GTK_WIDGET(layout_.get()); }

  // Moves and sizes `child`, a child of the layout, to `frame`. Main thread.
  void place(GtkWidget* child, const ORVRect& frame);
  // Forgets `subview`, which has left the layout.
  void forget(const ORVView* subview);

 private:
  using Observation = ORVKeyValueObservations::Observation;
  explicit ORVGtkContainerView(GtkLayout* layout);
  static void onSizeAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer box);
  void sizeAllocated(const GdkRectangle& allocation);
  // Whether `observation` is still in force.
  bool isObserving(const Observation& observation) const;

  ORVGObject<GtkLayout> layout_;
  gulong sizeAllocateHandler_ = 0;  // main thread only
  mutable orv::Mutex mutex_;
  ORVRect bounds_ ORV_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<ORVView>> subviews_ ORV_GUARDED_BY(mutex_);
  ORVKeyValueObservations observations_ ORV_GUARDED_BY(mutex_);
};
