// page -> host, the baseline: a bare WebKitGTK program loads the same
// benchmark page from the same service, and its script-message handler only
// turns each message into JSON text. The clock runs from the ask until the
// handler has had every message. The figure is messages per second. Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "bench/ORVBenchBareWebView.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;
size_t gJsonBytes = 0;

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  if (json) {
    gJsonBytes += std::char_traits<char>::length(json);
    ++gMessages;
  }
  g_free(json);
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 20000, 200);
  orvbench::initGtkOrSkip();
  auto service = orvbench::startService();
  orvbench::BareWebView bare(G_CALLBACK(onMessage));
  WebKitWebView* view = bare.view;
  webkit_web_view_load_uri(view, (service->origin() + "/games/bench/index.html").c_str());
  orvbench::runUntil([] { return gMessages > 0; }, "the page's ready message");

  const long count = options.count;
  const long before = gMessages;
  std::string script = orvbench::postScript(count);
  double start = orvbench::now();
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  orvbench::runUntil([&] { return gMessages - before >= count; }, "every message of the page");
  double elapsed = orvbench::now() - start;

  gtk_widget_destroy(bare.window);
  if (gMessages - before != count) {
    std::fprintf(stderr, "the handler had %ld messages of %ld\n", gMessages - before, count);
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
