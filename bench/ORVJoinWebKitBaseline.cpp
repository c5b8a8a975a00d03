// Join to first page message, the baseline: with the window shown, the clock
// runs from one signed join POST with libcurl (blocking) at the same service,
// through reading "joinUrl" from its answer with nlohmann::json, making a
// bare WebKitGTK web view in the window and loading that address, until its
// script-message handler has the page's first message. The figure is
// milliseconds. Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bench/ORVBenchBareRequest.h"
#include "bench/ORVBenchBareWebView.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchSupport.h"

int main(int argc, char** argv) {
  orvbench::parseOptions(argc, argv, 1, 1);
  orvbench::initGtkOrSkip();
  auto service = orvbench::startService();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  GtkWidget* window = orvbench::showWindow(nullptr);
  orvbench::runUntil([&] { return gtk_widget_get_mapped(window); }, "the window to be shown");

  double start = orvbench::now();
  orvbench::SignedRequest request = orvbench::signedJoin(service->origin(), 1);
  std::string answer;
  CURL* easy = curl_easy_init();
  orvbench::preparePost(easy, request, &answer);
  CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(request.headers);
  nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (code != CURLE_OK || !parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_object() ||
      !parsed["data"].contains("joinUrl") || !parsed["data"]["joinUrl"].is_string()) {
    std::fprintf(stderr, "the join failed: %s %s\n", curl_easy_strerror(code), answer.c_str());
    return 1;
  }
  std::string joinUrl = parsed["data"]["joinUrl"].get<std::string>();
  WebKitWebView* view = orvbench::newBareWebView(G_CALLBACK(orvbench::FirstMessage::record));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, joinUrl.c_str());
  orvbench::runUntil([] { return orvbench::gFirstMessage.messages > 0; }, "the page's first message");
  double elapsed = orvbench::now() - start;

  gtk_widget_destroy(window);
  curl_global_cleanup();
  if (!orvbench::gFirstMessage.wasReady()) {
    std::fprintf(stderr, "the first message was not the page's ready message: %s\n",
                 orvbench::gFirstMessage.first.c_str());
    return 1;
  }
  orvbench::reportFigure(elapsed * 1000.0);
  return 0;
}
