// ORVGtk4ContainerView: the host's container of the GTK 4 backend, a GTK 4
// widget (ORVGtk4Layout) in which the game's web view stands at an explicit
// frame; the host puts it anywhere in its widget tree.
//
// Its bounds are (0 0; allocated size); when an allocation changes them, the
// observers of "bounds" are called on the main thread from the main queue,
// just after that allocation (GTK takes no new child sizes during one),
// unless they stopped observing meanwhile. GTK work asked on another thread
// is carried to the main thread; bounds and observations may be used from
// any thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "orvane/ORVContainerViewBase.h"
#include "platform/gtk/ORVGObject.h"
#include "platform/gtk4/ORVGtk4Layout.h"

class ORVGtk4ContainerView : public ORVContainerViewBase {
 public:
  // A container over a new layout. Main thread.
  static std::shared_ptr<ORVGtk4ContainerView> create();
  ~ORVGtk4ContainerView() override;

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
  explicit ORVGtk4ContainerView(ORVGtk4Layout* layout);

  ORVGObject<ORVGtk4Layout> layout_;
};
