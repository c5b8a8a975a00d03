// The GTK web view's life in what only WebKitGTK does: a certificate error a
// handler of the host's takes, the web process ended through WebKit's own
// call, the web process's responsiveness, developer extras as a setting of
// the view, and the GObject signals a web view leaves behind. The cases every
// toolkit shares (tests/realview/ORVWebViewLifeCases.cpp) are instantiated
// here with GTK.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "orvane/ORVSettings.h"
#include "tests/gtk/ORVGtkRealView.h"
#include "tests/gtk/ORVGtkTestSupport.h"
#include "tests/realview/ORVWebViewLifeFixture.h"

namespace orvtest {
namespace {

class ORVGtkWebViewLifeTest : public ORVWebViewLifeTest {
 protected:
  static WebKitWebView* webKitViewOf(const std::shared_ptr<ORVWebView>& webView) {
    return WEBKIT_WEB_VIEW(ORVGtk::widgetOf(webView));
  }
};

// WebKit's own signal: a handler of the host's that takes a certificate
// error keeps WebKit from saying "load-failed" and from showing its error
// page; the failure is told once all the same, and the next load as always.
TEST_P(ORVGtkWebViewLifeTest, ACertificateErrorTheHostTakesIsToldOnceAsTheLoadsFailure) {
  const std::string https = httpsOrigin();
  ASSERT_FALSE(https.empty());
  const std::string url = https + "/hello";
  RecordingObserver observer;
  webView_ = webViewHeardBy(observer);
  ASSERT_NE(webView_, nullptr);
  WebKitWebView* view = webKitViewOf(webView_);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
                     return gboolean(TRUE);
                   }),
                   nullptr);
  webView_->loadRequest(url + "?q=1#f");
  ASSERT_TRUE(runMainLoopUntil([&] { return !observer.failures.empty(); }));
  ASSERT_TRUE(runMainLoopUntil([&] { return !webkit_web_view_is_loading(view); }));
  ASSERT_NO_FATAL_FAILURE(expectOneFailureThenTheNextLoad(
      observer, url, toolkit().expectedFailure(ORVLoadFailureCause::UnknownAuthority), true));
}

// WebKit's own call ends the view's web process: the end is told once, as
// the engine's doing, and the next load runs in a new web process.
TEST_P(ORVGtkWebViewLifeTest, AWebProcessEndedThroughWebKitIsToldOnceAndTheNextLoadRunsInANewOne) {
  ASSERT_NO_FATAL_FAILURE(endThePageProcessThenLoadAgain(
      [this](pid_t) { webkit_web_view_terminate_web_process(webKitViewOf(webView_)); },
      ORVWebProcessEnd::EndedByEngine, false));
}

// WebKit alone tells responsiveness. A page busy beyond its timer, while the view waits on
// it (a key press), is told not responding, then responding once it is free.
TEST_P(ORVGtkWebViewLifeTest, ABusyWebProcessIsToldNotRespondingThenRespondingAgain) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  webView_->loadRequest(origin_ + "/busy");
  ASSERT_TRUE(runMainLoopUntil([&] { return !handler.messages.empty(); }));
  GtkWidget* widget = ORVGtk::widgetOf(webView_);
  ASSERT_TRUE(runMainLoopUntil([&] { return gtk_widget_get_window(widget) != nullptr; }));
  // A key press waits on the web process; pressed again every half second, so
  // that one lands while the page is busy however late this machine gets here.
  auto pressKey = [&] {
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    key->key.keyval = GDK_KEY_a;
    gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, key);
    gdk_event_free(key);
  };
  gint64 nextPress = 0;
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        if (g_get_monotonic_time() >= nextPress) {
          pressKey();
          nextPress = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
        }
        return observer.count("not responsive") >= 1;
      },
      90));
  slow_.stopBusy();
  ASSERT_TRUE(runMainLoopUntil([&] { return observer.events.back() == "responsive"; }, 60));
  EXPECT_GE(observer.count("responsive"), 1u);
  EXPECT_EQ(observer.count("ended"), 0u);
}

// WebKit keeps developer extras as a setting of the view (Qt offers its
// inspector in the view's menu instead).
TEST_P(ORVGtkWebViewLifeTest, DeveloperExtrasFollowTheSetting) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    ORVSettings::setDeveloperTools(on);
    auto webView = platform_->createWebView(container_->bounds());
    ASSERT_NE(webView, nullptr);
    EXPECT_EQ(static_cast<bool>(webkit_settings_get_enable_developer_extras(
                  webkit_web_view_get_settings(webKitViewOf(webView)))),
              on);
  }
}

// GObject signals: a web view dropped in the middle of a load leaves no
// handler on the WebKitWebView, which a host may still hold, and tells
// nothing more while the WebKitWebView lives on.
TEST_P(ORVGtkWebViewLifeTest, AWebViewThatGoesLeavesNoHandlerOnTheWebKitWebView) {
  RecordingObserver observer;
  ORVFinalizeCounter counter;
  GtkWidget* widget = nullptr;
  size_t toldBefore = 0;
  {
    auto webView = webViewHeardBy(observer);
    ASSERT_NE(webView, nullptr);
    widget = GTK_WIDGET(g_object_ref(ORVGtk::widgetOf(webView)));
    webView->loadRequest(origin_ + "/hello");
    ASSERT_TRUE(runMainLoopUntil([&] { return observer.count("started " + origin_ + "/hello") == 1; }));
    webView->removeFromSuperview();
    toldBefore = observer.events.size();
  }
  runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  for (const char* name : {"load-changed", "load-failed", "load-failed-with-tls-errors",
                           "web-process-terminated", "resource-load-started"}) {
    guint signal = g_signal_lookup(name, WEBKIT_TYPE_WEB_VIEW);
    EXPECT_EQ(g_signal_handler_find(widget, G_SIGNAL_MATCH_ID, signal, 0, nullptr, nullptr, nullptr), 0u)
        << name;
  }
  counter.watch(widget);
  g_object_unref(widget);
  EXPECT_TRUE(runMainLoopUntil([&] { return counter.alive() == 0; }));
  EXPECT_EQ(observer.events.size(), toldBefore);
}

INSTANTIATE_TEST_SUITE_P(Gtk, ORVWebViewLifeTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVGtkWebViewLifeTest, ::testing::Values(&gtkToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
