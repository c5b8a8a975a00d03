// What the WebKitGTK benchmark programs share, engine and baseline alike: GTK
// on the display (or the "skipped" exit when there is none), a shown window,
// a main loop that runs until a condition holds, the process's resident memory.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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
  guint wake = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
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

// The resident memory of this process in MiB (VmRSS); exits when unreadable.
// With ORVANE_BENCH_SMAPS set, /proc/self/smaps at that moment is copied to
// the file it names, and the names of the process's threads to that name
// with ".threads", to see where the memory is.
inline double residentMiB() {
  if (const char* copy = std::getenv("ORVANE_BENCH_SMAPS")) {
    std::ifstream smaps("/proc/self/smaps");
    std::ofstream(copy) << smaps.rdbuf();
    std::ofstream threads(std::string(copy) + ".threads");
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream name(task.path() / "comm");
      threads << name.rdbuf();
    }
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  std::fprintf(stderr, "cannot read VmRSS from /proc/self/status\n");
  std::exit(1);
}

// The args of BENCH_POST: `count` messages whose object's JSON text is about `size` bytes.
inline std::string postArgs(long count, long size = 100) {
  return "{\"count\":" + std::to_string(count) + ",\"size\":" + std::to_string(size) + "}";
}

// The script that asks the page to post `count` messages of about `size` bytes.
inline std::string postScript(long count, long size = 100) {
  return "window.notifyMessage(\"BENCH_POST\"," + postArgs(count, size) + ")";
}

// How many messages a page -> host program posts: the count asked, but a quick
// run of large messages keeps to a few MiB in all.
inline long postCount(const Options& options) {
  if (!options.quick) return options.count;
  constexpr long kQuickBytes = 4L << 20;
  return std::max(2L, std::min(options.count, kQuickBytes / options.size));
}

// The args of tick `index` of `count`.
inline std::string tickArgs(long index, long count) {
  return "{\"i\":" + std::to_string(index) + ",\"of\":" + std::to_string(count) + "}";
}

}  // namespace orvbench
