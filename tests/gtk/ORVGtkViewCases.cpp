// The WebKitGTK cases of either GTK (tests/gtk/ORVGtkViewCases.h).
#include "tests/gtk/ORVGtkViewCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/ORVSettings.h"
#include "tests/support/ORVGlibTestSupport.h"

namespace orvtest {
namespace {

// How many handlers of `signal` `object` has: blocked to count them, then unblocked.
guint handlerCount(gpointer object, guint signal) {
  const guint count =
      g_signal_handlers_block_matched(object, G_SIGNAL_MATCH_ID, signal, 0, nullptr, nullptr, nullptr);
  g_signal_handlers_unblock_matched(object, G_SIGNAL_MATCH_ID, signal, 0, nullptr, nullptr, nullptr);
  return count;
}

// What the page posts arrives whole through WebKit's own copy of the value:
// a lone surrogate as U+FFFD, a member name holding NUL, an own __proto__
// member as an ordinary member.
TEST_P(ORVGtkViewsTest, PageStringsAndMemberNamesArriveWhole) {
  auto webView = webViewInContainer();
  ScriptMessageRecorder handler;
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
  webView->loadRequest(
      page("var c = window.webkit.messageHandlers.chan;"
           "c.postMessage({s: 'a\\ud800b'});"
           "c.postMessage({'a\\u0000b': 1});"
           "c.postMessage(JSON.parse('{\"__proto__\": {\"x\": 1}}'));"
           "c.postMessage('done');"));
  ASSERT_TRUE(runMainLoopUntil([&] { return handler.messages.size() >= 4; }));
  ASSERT_EQ(handler.messages.size(), 4u);
  // The first is split where the escape of U+FFFD ends.
  const char* expected[] = {("{\"s\":\"a\xef\xbf\xbd"
                             "b\"}"),
                            R"({"a\u0000b":1})", R"({"__proto__":{"x":1}})"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i]);
    ASSERT_TRUE(handler.messages[i].body);
    EXPECT_EQ(handler.messages[i].body->jsonText(), std::string(expected[i]));
  }
}

TEST_P(ORVGtkViewsTest, TeardownUnregistersTheChannelAndDisconnectsEverySignal) {
  ScriptMessageRecorder handler;
  ORVFinalizeCounter counter;
  WebKitUserContentManager* manager = nullptr;
  GtkWidget* widget = nullptr;
  {
    auto webView = webViewInContainer();
    ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
    widget = GTK_WIDGET(g_object_ref(gtkWidgetOf(webView)));
    manager = WEBKIT_USER_CONTENT_MANAGER(
        g_object_ref(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget))));
    webView->loadRequest(page("window.webkit.messageHandlers.chan.postMessage('hi');"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !handler.messages.empty(); }));
    webView->evaluateJavaScript("new Promise(function () {})", nullptr);  // pending when the view goes
    webView->removeFromSuperview();
  }
  // Held here only: no handler of ours is left on either object.
  guint messageSignal = g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  EXPECT_EQ(g_signal_handler_find(manager, G_SIGNAL_MATCH_ID, messageSignal, 0, nullptr, nullptr, nullptr),
            0u);
  guint destroySignal = g_signal_lookup("destroy", GTK_TYPE_WIDGET);
  EXPECT_EQ(g_signal_handler_find(widget, G_SIGNAL_MATCH_ID, destroySignal, 0, nullptr, nullptr, nullptr),
            0u);
  // The channel name is free again.
#if defined(ORVANE_WEBKITGTK_6)
  EXPECT_TRUE(webkit_user_content_manager_register_script_message_handler(manager, "chan", nullptr));
  webkit_user_content_manager_unregister_script_message_handler(manager, "chan", nullptr);
#else
  EXPECT_TRUE(webkit_user_content_manager_register_script_message_handler(manager, "chan"));
  webkit_user_content_manager_unregister_script_message_handler(manager, "chan");
#endif
  EXPECT_EQ(childCount(), 0);
  counter.watch(widget);
  counter.watch(manager);
  g_object_unref(manager);
  g_object_unref(widget);
  EXPECT_TRUE(runMainLoopUntil([&] { return counter.alive() == 0; }));
}

// A host may destroy its window (and the layout in it) before it drops the
// container view: the view then goes without a warning from GLib.
TEST_P(ORVGtkViewsTest, AContainerWhoseWidgetWasDestroyedFirstGoesQuietly) {
  auto webView = webViewInContainer();
  int warnings = 0;
  const char* const domains[] = {"GLib-GObject", "GLib", "Gtk", "Gdk"};
  std::vector<guint> watches;
  for (const char* domain : domains) {
    watches.push_back(g_log_set_handler(
        domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
        &warnings));
  }
  window_->destroyWindow();
  webView.reset();
  container_.reset();
  runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  for (size_t i = 0; i < watches.size(); ++i) g_log_remove_handler(domains[i], watches[i]);
  EXPECT_EQ(warnings, 0);
}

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

#if !defined(ORVANE_WEBKITGTK_6)
// (The key press below is GTK 3's event API.)
// WebKit alone tells responsiveness. A page busy beyond its timer, while the view waits on
// it (a key press), is told not responding, then responding once it is free.
TEST_P(ORVGtkWebViewLifeTest, ABusyWebProcessIsToldNotRespondingThenRespondingAgain) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  webView_->loadRequest(origin_ + "/busy");
  ASSERT_TRUE(runMainLoopUntil([&] { return !handler.messages.empty(); }));
  GtkWidget* widget = gtkWidgetOf(webView_);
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
#endif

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
    widget = GTK_WIDGET(g_object_ref(gtkWidgetOf(webView)));
    webView->loadRequest(origin_ + "/hello");
    ASSERT_TRUE(runMainLoopUntil([&] { return observer.count("started " + origin_ + "/hello") == 1; }));
    webView->removeFromSuperview();
    toldBefore = observer.events.size();
  }
  runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  // WebKit's own handlers (WebKitGTK 6.0 has one) are those of a WebKitWebView it made alone.
  GtkWidget* bare = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new()));
  for (const char* name : {"load-changed", "load-failed", "load-failed-with-tls-errors",
                           "web-process-terminated", "resource-load-started"}) {
    guint signal = g_signal_lookup(name, WEBKIT_TYPE_WEB_VIEW);
    EXPECT_EQ(handlerCount(widget, signal), handlerCount(bare, signal)) << name;
  }
  g_object_unref(bare);
  counter.watch(widget);
  g_object_unref(widget);
  EXPECT_TRUE(runMainLoopUntil([&] { return counter.alive() == 0; }));
  EXPECT_EQ(observer.events.size(), toldBefore);
}

}  // namespace
}  // namespace orvtest
