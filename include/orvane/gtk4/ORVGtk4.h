// The GTK 4 product's views for a GTK 4 host (libadwaita or plain GTK 4):
// the container in which the game's WebKitGTK 6.0 web view appears.
//
// A host makes a container view and puts its widget anywhere in its widget
// tree, like any other widget (gtk_window_set_child, adw_toolbar_view_set_content,
// a box...); it hands the container to OrvaneGameEngine::loadGameWithOptions().
// The container is a widget of this product's own: the web view stands in it
// at the frame the engine gives, and the web view's size never feeds back
// into the container's. When the container's allocation changes size, its
// observers of "bounds" hear of it on the main thread.
//
// GTK 4 must be initialised (gtk_init(), or a GtkApplication that started),
// and these functions called on the thread that runs the GLib default main
// context (the main thread). A process holds GTK 3 or GTK 4, never both: a
// GTK 4 host links this product alone.
#pragma once

#include <memory>

#include "orvane/ORVDefines.h"
#include "orvane/ORVView.h"

typedef struct _GtkWidget GtkWidget;

class ORV_EXPORT ORVGtk4 {
 public:
  ORVGtk4() = delete;

  // A new container view; put ORVGtk4::widgetOf(view) into the host's
  // widget tree. nullptr when GTK has no display.
  static std::shared_ptr<ORVView> createContainerView();

  // The GTK widget of a view of this product: a container's own widget, a
  // web view's WebKitWebView; nullptr for any other view. The view keeps the
  // widget alive as long as it lives.
  static GtkWidget* widgetOf(const std::shared_ptr<ORVView>& view);
};
