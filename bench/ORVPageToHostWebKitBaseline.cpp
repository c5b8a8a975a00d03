// page -> host, the baseline: a bare WebKitGTK program loads the same
// benchmark page from the same service and asks it for the same messages
// (--count, --size). Its script-message handler does what a host needs of
// each message and no more: it reads the key as text and the object as JSON
// text, and counts the messages of the benchmark's key. The clock runs from
// the ask until the handler has had every one. The figure is messages per
// second. Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "bench/ORVBenchBareWebView.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;  // of any key, the page's "ready" included
long gBenchMessages = 0;
size_t gJsonBytes = 0;

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(message)) return;
  JSCValue* keyValue = jsc_value_object_get_property(message, "key");
  JSCValue* object = jsc_value_object_get_property(message, "jsonObject");
  if (jsc_value_is_string(keyValue) && jsc_value_is_object(object)) {
    char* key = jsc_value_to_string(keyValue);
    char* json = jsc_value_to_json(object, 0);
    if (key && json) {
      gJsonBytes += std::char_traits<char>::length(json);
      ++gMessages;
      if (std::strcmp(key, "bench") == 0) ++gBenchMessages;
    }
    g_free(json);
    g_free(key);
  }
  if (object) g_object_unref(object);
  if (keyValue) g_object_unref(keyValue);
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

  const long count = orvbench::postCount(options);
  std::string script = orvbench::postScript(count, options.size);
  double start = orvbench::now();
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  orvbench::runUntil([&] { return gBenchMessages >= count; }, "every message of the page");
  double elapsed = orvbench::now() - start;

  gtk_widget_destroy(bare.window);
  if (gBenchMessages != count) {
    std::fprintf(stderr, "the handler had %ld messages of %ld\n", gBenchMessages, count);
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
