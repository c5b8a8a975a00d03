// A bare WebKitGTK web view, as the baseline programs make it: the page's
// messages on "orvaneJSBridge_onMessage" go to the given handler, and nothing
// of the engine is involved. With the recorder of the first message that the
// join baselines wait for.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "bench/ORVBenchGtk.h"

namespace orvbench {

// A new web view whose page's messages go to `onMessage`, a
// "script-message-received" handler (manager, result, data).
inline WebKitWebView* newBareWebView(GCallback onMessage) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(manager, "script-message-received::orvaneJSBridge_onMessage", onMessage, nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "orvaneJSBridge_onMessage");
  return view;
}

// The page's messages as a join baseline counts them: how many, and the
// first one's JSON text.
struct FirstMessage {
  long messages = 0;
  std::string first;

  // The handler for newBareWebView().
  static void record(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
  // Whether the first message was the page's "ready".
  bool wasReady() const { return first.find("\"key\":\"ready\"") != std::string::npos; }
};

inline FirstMessage gFirstMessage;

inline void FirstMessage::record(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  if (json && gFirstMessage.messages == 0) gFirstMessage.first = json;
  g_free(json);
  ++gFirstMessage.messages;
}

// A bare web view alone in a shown window.
struct BareWebView {
  explicit BareWebView(GCallback onMessage) : view(newBareWebView(onMessage)) {
    window = showWindow(GTK_WIDGET(view));
  }

  WebKitWebView* view;
  GtkWidget* window = nullptr;
};

}  // namespace orvbench
