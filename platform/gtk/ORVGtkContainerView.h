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
#include <string>

#include "orvane/ORVContainerViewBase.h"
#include "platform/gtk/ORVGObject.h"

class ORVGtkContainerView : public ORVContainerViewBase {
 public:
  // A container over `layout`, holding a reference to it. Main thread.
  static std::shared_ptr<ORVGtkContainerView> wrap(GtkLayout* layout);
  ~ORVGtkContainerView() override;

  // The view operations come from ORVContainerViewBase; it takes web views
  // of this backend only.

  GtkWidget* widget() const { return GTK_WIDGET(layout_.get()); }

  // Moves and sizes `child`, a child of the layout, to `frame`. Main thread.
  void place(GtkWidget* child, const ORVRect& frame);

 protected:
  const char* typeName() const override;
  std::string nativeDescription() const override;
  bool acceptsSubview(const ORVView& subview) const override;
  void showSubview(const std::shared_ptr<ORVView>& subview) override;
  void removeNativeSubview(const std::shared_ptr<ORVView>& subview) override;

 private:
  ORVGtkContainerView(GtkLayout* layout, const ORVRect& bounds);
  static void onSizeAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer weakContainer);

  ORVGObject<GtkLayout> layout_;
  gulong sizeAllocateHandler_ = 0;  // main thread only
};
