// `orvane demo --watch --headless`: the game in a plain window, every event
// printed, until the command is interrupted.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>

#include "orvane/gtk/ORVGtk.h"
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVMainLoop.h"

namespace {

// Shows one game in a bare GTK window, joins it and prints each callback until SIGINT or SIGTERM
// sets a flag that ends the loop. The caller's session must already be started, as its delegate is
// used here. On the way out the game leaves before its window is destroyed.
constexpr int kViewWidth = 540;
constexpr int kViewHeight = 720;

// GLib runs this from the main loop, not inside the signal handler, so a plain bool will do.
// Continuing keeps the source alive for g_source_remove() later.
gboolean stopRequested(gpointer stop) {
  *static_cast<bool*>(stop) = true;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int ORVRunWatchedDemo(ORVDemoSession& session, ORVMainLoop& loop, const ORVDemoRun& run) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "orvane demo (watching)");
  gtk_window_set_default_size(GTK_WINDOW(window), kViewWidth, kViewHeight);
  std::shared_ptr<ORVView> container = ORVGtk::createContainerView();
  if (!container) {
    ORVDemoSay("GTK made no container view");
    gtk_widget_destroy(window);
    return 1;
  }
  gtk_container_add(GTK_CONTAINER(window), ORVGtk::widgetOf(container));
  gtk_widget_show_all(window);
  // Waits for a laid-out container, five seconds at most, then joins either way.
  loop.runUntil([&] { return container->bounds().width > 0; }, std::chrono::seconds(5));

  bool stop = false;
  guint interrupt = g_unix_signal_add(SIGINT, stopRequested, &stop);
  guint terminate = g_unix_signal_add(SIGTERM, stopRequested, &stop);
  session.delegate().setListener([](const ORVDemoEvent& event) { ORVDemoSay("<- " + event.describe()); });
  session.useTestEndpoint();
  session.join(run.gameId, container);
  ORVDemoSay("watching: change a file of the game to reload it; Ctrl+C ends");
  while (!stop) loop.pumpOnce(std::chrono::milliseconds(100));
  ORVDemoSay("stopping");
  session.leave();
  session.delegate().setListener(nullptr);
  g_source_remove(interrupt);
  g_source_remove(terminate);
  loop.runFor(std::chrono::milliseconds(100));
  gtk_widget_destroy(window);
  return 0;
}
