// What the tests of both GTK backends share, whatever GTK they draw with:
// a wait that runs the GLib main loop until a condition holds, a watch on
// GObject finalizations, and the WebKit web processes of the test program.
#pragma once

#include <glib-object.h>

#include <functional>
#include <set>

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
