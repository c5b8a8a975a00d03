// Test support for the real GTK views: GTK on the display that xvfb-run
// provides, a window holding a container view, and a wait that runs the GLib
// main loop until a condition holds.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "orvane/gtk/ORVGtk.h"
#include "tests/support/ORVTestLog.h"
#include "tests/support/ORVTestPorts.h"
#include "tests/support/ORVTestProcesses.h"

// Runs the default main context until `done` answers true; false when it did
// not within `seconds` (a guard against a hang, not a measure of speed).
inline bool runMainLoopUntil(const std::function<bool()>& done, int seconds = 60) {
  gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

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

// Counts finalizations of the GObjects it watches; stops watching the ones
// still alive when it goes.
class ORVFinalizeCounter {
 public:
  ORVFinalizeCounter() = default;
  ORVFinalizeCounter(const ORVFinalizeCounter&) = delete;
  ORVFinalizeCounter& operator=(const ORVFinalizeCounter&) = delete;
  ~ORVFinalizeCounter() {
    for (GObject* object : alive_) g_object_weak_unref(object, &ORVFinalizeCounter::finalized, this);
  }

  void watch(gpointer object) {
    ++watched_;
    alive_.insert(G_OBJECT(object));
    g_object_weak_ref(G_OBJECT(object), &ORVFinalizeCounter::finalized, this);
  }
  int watched() const { return watched_; }
  int alive() const { return static_cast<int>(alive_.size()); }

 private:
  static void finalized(gpointer self, GObject* object) {
    static_cast<ORVFinalizeCounter*>(self)->alive_.erase(object);
  }
  int watched_ = 0;
  std::set<GObject*> alive_;
};

// The WebKit web processes among this process's descendants (WebKit starts
// them as children of the UI process, or below its sandbox's launcher when the
// sandbox is on).
inline std::set<pid_t> webProcessesBelowThisProcess() {
  return orvtest::descendantProcesses("WebKitWebProcess");
}
