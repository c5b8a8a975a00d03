// A bare WebKitGTK web view in a shown window, as the baseline programs make
// it: the page's messages on "orvaneJSBridge_onMessage" go to the given
// handler, and nothing of the engine is involved.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench/ORVBenchGtk.h"

namespace orvbench {

struct BareWebView {
  // `onMessage` is a "script-message-received" handler (manager, result, data).
  explicit BareWebView(GCallback onMessage) : view(WEBKIT_WEB_VIEW(webkit_web_view_new())) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(manager, "script-message-received::orvaneJSBridge_onMessage", onMessage, nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "orvaneJSBridge_onMessage");
    window = showWindow(GTK_WIDGET(view));
  }

  WebKitWebView* view;
  GtkWidget* window = nullptr;
};

}  // namespace orvbench
