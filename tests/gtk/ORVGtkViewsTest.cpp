// The Linux desktop backend's views for real: the view rules against the GLib
// main queue and the WebKitGTK web view in the GtkLayout container
// (tests/realview/ORVRealViewHarness.h), the strings WebKit copies whole, and
// a teardown that leaves nothing behind. The view cases every toolkit shares
// (tests/realview/ORVViewsCases.cpp: the page's values, script errors, the
// view's place) are instantiated here with GTK.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/gtk/ORVGtkRealView.h"
#include "tests/gtk/ORVGtkTestSupport.h"
#include "tests/realview/ORVPageBudgetFixture.h"
#include "tests/realview/ORVRealViewHarness.h"
#include "tests/realview/ORVViewsFixture.h"
#include "tests/support/ORVPageValueTable.h"
#include "tests/support/ORVViewContract.h"

namespace orvtest {
namespace {

INSTANTIATE_TEST_SUITE_P(Gtk, ORVViewContractTest, ::testing::Values(realViewBackend(gtkToolkit())),
                         viewBackendName);

// What WebKitGTK does its own way: the copy it makes of what a page posts,
// and the GObject signals and the GtkLayout a view leaves behind.
class ORVGtkViewsTest : public ORVViewsTest {};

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
  const char* expected[] = {
      "{\"s\":\"a\xef\xbf\xbd"
      "b\"}",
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
    widget = GTK_WIDGET(g_object_ref(ORVGtk::widgetOf(webView)));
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
  EXPECT_TRUE(webkit_user_content_manager_register_script_message_handler(manager, "chan"));
  webkit_user_content_manager_unregister_script_message_handler(manager, "chan");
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

INSTANTIATE_TEST_SUITE_P(Gtk, ORVViewsTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVPageBudgetTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVGtkViewsTest, ::testing::Values(&gtkToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
