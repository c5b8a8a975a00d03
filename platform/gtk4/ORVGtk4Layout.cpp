// ORVGtk4Layout: children at explicit frames, and a word after each allocation.
#include "platform/gtk4/ORVGtk4Layout.h"

#include <algorithm>
#include <utility>

// Lays out children of a GTK 4 widget at pixel frames. Putting or moving a child stores a
// rectangle on that child and queues an allocation; the allocation pass reads the rectangles,
// places the children and then reports the layout's own size. GObject runs no C++ constructor or
// destructor for this struct, so the callback is held by pointer, and init, the setter and dispose
// manage it by hand.
struct _ORVGtk4Layout {
  GtkWidget parent_instance;
  std::function<void(int, int)>* sized;  // owned
};

G_DEFINE_FINAL_TYPE(ORVGtk4Layout, orv_gtk4_layout, GTK_TYPE_WIDGET)

namespace {

constexpr const char kFrameKey[] = "orv-gtk4-layout-frame";

// Gives nullptr for a child that never had a frame. The child owns the rectangle, and the next
// setFrame() frees it.
GdkRectangle* frameOf(GtkWidget* child) {
  return static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(child), kFrameKey));
}

void setFrame(GtkWidget* child, int x, int y, int width, int height) {
  auto* frame = g_new(GdkRectangle, 1);
  *frame = GdkRectangle{x, y, std::max(width, 0), std::max(height, 0)};
  // Storing under the same key frees the previous rectangle with g_free; the last one goes with
  // the child.
  g_object_set_data_full(G_OBJECT(child), kFrameKey, frame, g_free);
}

// Asking for zero in both directions means the layout gets room only from outside, for instance by
// expanding or through a size request. A baseline of -1 means none.
void layoutMeasure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int* minimumBaseline,
                   int* naturalBaseline) {
  *minimum = 0;
  *natural = 0;
  *minimumBaseline = -1;
  *naturalBaseline = -1;
}

void layoutSizeAllocate(GtkWidget* widget, int width, int height, int) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    GdkRectangle frame = frameOf(child) ? *frameOf(child) : GdkRectangle{0, 0, 0, 0};
    // GTK allocates a child no less than its minimum size.
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(child, &minimum, nullptr);
    // Each side is raised on its own: a 100 by 0 frame with a minimum of 40 by 30 is allocated 100
    // by 30, still at the frame's x and y.
    GtkAllocation allocation{frame.x, frame.y, std::max(frame.width, minimum.width),
                             std::max(frame.height, minimum.height)};
    gtk_widget_size_allocate(child, &allocation, -1);
  }
  ORVGtk4Layout* layout = ORV_GTK4_LAYOUT(widget);
  if (layout->sized && *layout->sized) (*layout->sized)(width, height);
}

// GObject may run dispose more than once; a second pass finds no children and a null callback, so
// it does nothing twice.
void layoutDispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  ORVGtk4Layout* layout = ORV_GTK4_LAYOUT(object);
  delete std::exchange(layout->sized, nullptr);
  G_OBJECT_CLASS(orv_gtk4_layout_parent_class)->dispose(object);
}

}  // namespace

static void orv_gtk4_layout_class_init(ORVGtk4LayoutClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = layoutDispose;
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->measure = layoutMeasure;
  widgetClass->size_allocate = layoutSizeAllocate;
}

static void orv_gtk4_layout_init(ORVGtk4Layout* layout) {
  layout->sized = nullptr;
  gtk_widget_set_overflow(GTK_WIDGET(layout), GTK_OVERFLOW_HIDDEN);
}

GtkWidget* orv_gtk4_layout_new() { return GTK_WIDGET(g_object_new(ORV_TYPE_GTK4_LAYOUT, nullptr)); }

void orv_gtk4_layout_put(ORVGtk4Layout* layout, GtkWidget* child, int x, int y, int width, int height) {
  GtkWidget* widget = GTK_WIDGET(layout);
  setFrame(child, x, y, width, height);
  GtkWidget* parent = gtk_widget_get_parent(child);
  if (parent && parent != widget) {
    // Unparenting drops the old parent's reference, which may be the last one; this one keeps the
    // child alive until the new parent holds it.
    g_object_ref(child);
    gtk_widget_unparent(child);
    gtk_widget_insert_before(child, widget, nullptr);
    g_object_unref(child);
  } else {
    // The last child is drawn above the others.
    gtk_widget_insert_before(child, widget, nullptr);
  }
  gtk_widget_queue_allocate(widget);
}

void orv_gtk4_layout_move(ORVGtk4Layout* layout, GtkWidget* child, int x, int y, int width, int height) {
  // Checked before setFrame(), so that a child standing in another parent keeps the frame stored
  // for it there.
  if (gtk_widget_get_parent(child) != GTK_WIDGET(layout)) return;
  setFrame(child, x, y, width, height);
  gtk_widget_queue_allocate(GTK_WIDGET(layout));
}

void orv_gtk4_layout_remove(ORVGtk4Layout* layout, GtkWidget* child) {
  if (gtk_widget_get_parent(child) != GTK_WIDGET(layout)) return;
  gtk_widget_unparent(child);
  gtk_widget_queue_allocate(GTK_WIDGET(layout));
}

void orv_gtk4_layout_on_allocate(ORVGtk4Layout* layout, std::function<void(int, int)> sized) {
  delete std::exchange(layout->sized, nullptr);
  // An empty function is not stored, so sized stays null and allocations report to nobody.
  if (sized) layout->sized = new std::function<void(int, int)>(std::move(sized));
}
