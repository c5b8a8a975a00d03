// Time to a ready game, the baseline: a bare WebKitGTK program with the
// window shown. The clock runs from one signed join POST with libcurl (the
// request the engine makes, signed as it signs, on one easy handle kept for
// the process as a program that joins again would keep it), through reading
// "joinUrl" from its answer with nlohmann::json, making a web view with a
// script-message handler in the window and loading that address, until the
// handler has the page's "ready" message. With --load later the same is done
// once first (the view destroyed again), and the second is timed. The figure
// is milliseconds. Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "bench/ORVBenchBareRequest.h"
#include "bench/ORVBenchBareWebView.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchReady.h"

namespace {

// Joins at `origin` on `easy` and shows the page it names in a new web view in
// `window`, until the page's first message; answers the view.
GtkWidget* joinAndShow(CURL* easy, const std::string& origin, GtkWidget* window, long operationId) {
  const std::string joinUrl = orvbench::joinUrlOf(easy, origin, operationId);
  WebKitWebView* view = orvbench::newBareWebView(G_CALLBACK(orvbench::FirstMessage::record));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  orvbench::gFirstMessage = {};
  webkit_web_view_load_uri(view, joinUrl.c_str());
  orvbench::runUntil([] { return orvbench::gFirstMessage.messages > 0; }, "the page's first message");
  if (!orvbench::gFirstMessage.wasReady()) {
    std::fprintf(stderr, "the first message was not the page's ready message: %s\n",
                 orvbench::gFirstMessage.first.c_str());
    std::exit(1);
  }
  return GTK_WIDGET(view);
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::ReadyOptions options = orvbench::parseReadyOptions(argc, argv);
  orvbench::initGtkOrSkip();
  auto service = orvbench::startDelayedService(options.delayMs);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  GtkWidget* window = orvbench::showWindow(nullptr);
  orvbench::runUntil([&] { return gtk_widget_get_mapped(window); }, "the window to be shown");
  CURL* easy = curl_easy_init();

  if (options.later) gtk_widget_destroy(joinAndShow(easy, service->origin(), window, 1));
  double start = orvbench::now();
  GtkWidget* view = joinAndShow(easy, service->origin(), window, 2);
  double elapsed = orvbench::now() - start;

  gtk_widget_destroy(view);
  gtk_widget_destroy(window);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  orvbench::reportFigure(elapsed * 1000.0);
  return 0;
}
