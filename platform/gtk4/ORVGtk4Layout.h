// ORVGtk4Layout: the GTK 4 widget of a container view, in which each child
// stands at an explicit frame. It asks for no size of its own, so a child's
// size never feeds back into the container's, and it clips its children to
// its allocation. Main thread only, as all of GTK.
#pragma once

#include <gtk/gtk.h>

#include <functional>

G_BEGIN_DECLS
#define ORV_TYPE_GTK4_LAYOUT (orv_gtk4_layout_get_type())
G_DECLARE_FINAL_TYPE(ORVGtk4Layout, orv_gtk4_layout, ORV, GTK4_LAYOUT, GtkWidget)
G_END_DECLS

// A new, floating layout.
GtkWidget* orv_gtk4_layout_new();

// Puts `child` on top of the layout's other children at (x y; width height),
// taking it out of the layout it stood in before.
void orv_gtk4_layout_put(ORVGtk4Layout* layout, GtkWidget* child, int x, int y, int width, int height);
// Moves and sizes `child`, a child of the layout.
void orv_gtk4_layout_move(ORVGtk4Layout* layout, GtkWidget* child, int x, int y, int width, int height);
// Takes `child` out of the layout, if it stands there.
void orv_gtk4_layout_remove(ORVGtk4Layout* layout, GtkWidget* child);
// Calls `sized` with the layout's width and height after each allocation
// (none: nobody is called).
void orv_gtk4_layout_on_allocate(ORVGtk4Layout* layout, std::function<void(int width, int height)> sized);
