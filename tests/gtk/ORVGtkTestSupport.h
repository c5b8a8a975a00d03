// Test support for the real GTK views: GTK on the display that xvfb-run
// provides and a window holding a container view (the GLib waits and
// watches every GTK's tests share: tests/support/ORVGlibTestSupport.h).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "orvane/gtk/ORVGtk.h"
#include "tests/support/ORVGlibTestSupport.h"
#include "tests/support/ORVTestLog.h"
#include "tests/support/ORVTestPorts.h"
#include "tests/support/ORVTestProcesses.h"

// A shown 400x300 window whose only child is a container view of the GTK backend.
class ORVGtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK needs a display; run under xvfb-run";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    container_ = ORVGtk::createContainerView();
    ASSERT_NE(container_, nullptr);
    gtk_container_add(GTK_CONTAINER(window_), ORVGtk::widgetOf(container_));
    gtk_widget_show_all(window_);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->bounds().width >= 400; }));
  }

  void TearDown() override {
    container_.reset();
    if (window_) gtk_widget_destroy(window_);
    runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  }

  // The children of the container's layout.
  int childCount() const {
    GList* children = gtk_container_get_children(GTK_CONTAINER(ORVGtk::widgetOf(container_)));
    int count = static_cast<int>(g_list_length(children));
    g_list_free(children);
    return count;
  }

  GtkWidget* window_ = nullptr;
  std::shared_ptr<ORVView> container_;
};
