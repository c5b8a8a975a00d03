// Memory of one game shown, the baseline: a bare WebKitGTK program shows the
// same benchmark page (the address a join at the same service names) in a
// web view in a window, hears its first message and, after the same
// settling time, reports its memory in MiB: resident (VmRSS) or
// private (--report private, ORVBenchMemory.h). Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "bench/ORVBenchBareWebView.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchMemory.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  g_free(json);
  ++gMessages;
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::MemoryOptions memory = orvbench::parseMemoryOptions(argc, argv);
  orvbench::initGtkOrSkip();
  auto service = orvbench::startService();
  orvbench::BareWebView bare(G_CALLBACK(onMessage));
  WebKitWebView* view = bare.view;
  std::string address = service->origin() + "/games/" + orvbench::kGameId +
                        "/index.html?appId=" + orvbench::kAppId + "&roomId=" + orvbench::kRoomId +
                        "&userId=" + orvbench::kUserId + "&role=" + orvbench::kRole +
                        "&language=" + orvbench::kLanguage;
  webkit_web_view_load_uri(view, address.c_str());
  orvbench::runUntil([] { return gMessages > 0; }, "the page's ready message");
  orvbench::runFor(1.0);
  double figure = orvbench::memoryFigure(memory);

  gtk_widget_destroy(bare.window);
  orvbench::reportFigure(figure);
  return 0;
}
