// What only WebKitGTK does, in either GTK: the copy it makes of what a page
// posts, its own signals (a certificate error a handler of the host's takes,
// the web process ended through WebKit, responsiveness), developer extras as
// a setting of the view, and the GObject signals and the container a view
// leaves behind. The cases are written once (ORVGtkViewCases.cpp) against the
// WebKitGTK of the program (ORVANE_WEBKITGTK_6: 6.0 and GTK 4); each GTK's
// test program instantiates them with its toolkit.
#pragma once

#if defined(ORVANE_WEBKITGTK_6)
#include <webkit/webkit.h>

#include "orvane/gtk4/ORVGtk4.h"
#else
#include <webkit2/webkit2.h>

#include "orvane/gtk/ORVGtk.h"
#endif

#include <memory>

#include "tests/realview/ORVViewsFixture.h"
#include "tests/realview/ORVWebViewLifeFixture.h"

namespace orvtest {

// The GTK widget of a view of the program's GTK product.
inline GtkWidget* gtkWidgetOf(const std::shared_ptr<ORVView>& view) {
#if defined(ORVANE_WEBKITGTK_6)
  return ORVGtk4::widgetOf(view);
#else
  return ORVGtk::widgetOf(view);
#endif
}

class ORVGtkViewsTest : public ORVViewsTest {};

class ORVGtkWebViewLifeTest : public ORVWebViewLifeTest {
 protected:
  static WebKitWebView* webKitViewOf(const std::shared_ptr<ORVWebView>& webView) {
    return WEBKIT_WEB_VIEW(gtkWidgetOf(webView));
  }
};

}  // namespace orvtest
