// What the WebKitGTK benchmark programs share, engine and baseline alike: GTK
// on the display (or the "skipped" exit when there is none), a shown window,
// a main loop that runs until a condition holds (and, through ORVBenchPage.h,
// the benchmark page's scripts and the process's resident memory).
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchService.h"
#include "bench/ORVBenchSupport.h"

namespace orvbench {

// Initialises GTK, or exits with kSkipped when there is no display.
inline void initGtkOrSkip() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: GTK cannot start (run under xvfb-run)\n");
    std::exit(kSkipped);
  }
}

// A shown 800x600 top-level window holding `child` (when given).
inline GtkWidget* showWindow(GtkWidget* child) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  if (child) gtk_container_add(GTK_CONTAINER(window), child);
  gtk_widget_show_all(window);
  return window;
}

// Runs the default main context until `done` answers true. A program whose
// work never completes must not hang the harness: after `seconds` this
// prints `what` on standard error and exits non-zero.
inline void runUntil(const std::function<bool()>& done, const char* what, int seconds = 120) {
  gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
  // A periodic wake-up, so that a blocking iteration still sees the deadline.
  guint wake = g_timeout_add(
      100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) {
    if (g_get_monotonic_time() > deadline) {
      std::fprintf(stderr, "gave up waiting for %s after %d s\n", what, seconds);
      std::exit(1);
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
}

// Runs the main context for `seconds`, handling whatever comes.
inline void runFor(double seconds) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

}  // namespace orvbench
