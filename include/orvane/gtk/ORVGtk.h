// The Linux desktop backend's views for a GTK 3 host: the container in which
// the game's WebKitGTK web view appears.
//
// A host makes a container view and packs its widget into a window like any
// other widget; it hands the container to OrvaneGameEngine::loadGameWithOptions().
// The container is a GtkLayout: the web view stands in it at the frame the
// engine gives, and the web view's size never feeds back into the
// container's. When the container's allocation changes size, its observers
// of "bounds" hear of it on the main thread.
//
// GTK must be initialised, and these functions called on the thread that
// runs the GLib default main context (the main thread).
#pragma once

#include <memory>

#include "orvane/ORVDefines.h"
#include "orvane/ORVView.h"

typedef struct _GtkWidget GtkWidget;

class ORV_EXPORT ORVGtk {
 public:
  ORVGtk() = delete;

  // A new container view over a new GtkLayout; pack ORVGtk::widgetOf(view)
  // into the host's window. nullptr when GTK has no display.
  static std::shared_ptr<ORVView> createContainerView();

  // A container view over the host's own GtkLayout `layout`, which it keeps a
  // reference to. nullptr when `layout` is not a GtkLayout.
  static std::shared_ptr<ORVView> containerViewWithLayout(GtkWidget* layout);

  // The GTK widget of a view of this backend: a container's GtkLayout, a web
  // view's WebKitWebView; nullptr for any other view. The view keeps the
  // widget alive as long as it lives.
  static GtkWidget* widgetOf(const std::shared_ptr<ORVView>& view);
};
