// host -> page, the baseline: a bare WebKitGTK program evaluates the same N
// script texts the engine builds (window.notifyMessage("BENCH_TICK",{...}))
// with webkit_web_view_evaluate_javascript and a completion, and waits for
// the page's count. The figure is scripts per second. Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "bench/ORVBenchBareWebView.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;
std::string gLastMessage;
long gFailed = 0;

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  if (json) gLastMessage = json;
  g_free(json);
  ++gMessages;
}

void onEvaluated(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    ++gFailed;
    g_error_free(error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 5000, 100);
  orvbench::initGtkOrSkip();
  auto service = orvbench::startService();
  orvbench::BareWebView bare(G_CALLBACK(onMessage));
  WebKitWebView* view = bare.view;
  webkit_web_view_load_uri(view, (service->origin() + "/games/bench/index.html").c_str());
  orvbench::runUntil([] { return gMessages > 0; }, "the page's ready message");

  const long count = options.count;
  const long before = gMessages;
  std::vector<std::string> scripts;
  for (long i = 0; i < count; ++i) {
    scripts.push_back("window.notifyMessage(\"BENCH_TICK\"," + orvbench::tickArgs(i, count) + ")");
  }
  double start = orvbench::now();
  for (const std::string& script : scripts) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, onEvaluated, nullptr);
  }
  orvbench::runUntil([&] { return gMessages > before; }, "the page's count");
  double elapsed = orvbench::now() - start;

  gtk_widget_destroy(bare.window);
  // The page's own JSON text of {key: "count", jsonObject: {count: N}}, in whatever member order.
  const std::string expected = "{\"count\":" + std::to_string(count) + "}";
  if (gLastMessage.find("\"key\":\"count\"") == std::string::npos ||
      gLastMessage.find(expected) == std::string::npos || gFailed != 0) {
    std::fprintf(stderr, "the page posted %s, not %s (%ld scripts failed)\n", gLastMessage.c_str(),
                 expected.c_str(), gFailed);
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
