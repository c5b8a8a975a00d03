// The Linux desktop backend's views for real: the view rules against the GLib
// main queue and the WebKitGTK web view in the GtkLayout container, the
// strings WebKit copies whole, and a teardown that leaves nothing behind. The
// view cases both toolkits share (tests/realview/ORVViewsCases.cpp: the page's
// values, script errors, the view's place) are instantiated here with GTK.
#include <gtest/gtest.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/support/ORVViewContract.h"
#include "tests/gtk/ORVGtkRealView.h"
#include "tests/gtk/ORVGtkTestSupport.h"
#include "tests/realview/ORVPageBudgetFixture.h"
#include "tests/realview/ORVViewsFixture.h"
#include "tests/support/ORVPageValueTable.h"

namespace orvtest {
namespace {

// A host's window holding a container view, and a loopback server of small
// pages; the page's part is played by scripts run in it.
class GtkViewHarness : public ORVViewHarness {
 public:
  GtkViewHarness() {
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK needs a display; run under xvfb-run";
    platform_ = ORVPlatform::createDefault();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    container_ = ORVGtk::createContainerView();
    EXPECT_NE(container_, nullptr);
    if (!container_) return;
    gtk_container_add(GTK_CONTAINER(window_), ORVGtk::widgetOf(container_));
    gtk_widget_show_all(window_);
    EXPECT_TRUE(runMainLoopUntil([&] { return container_->bounds().width >= 400; }));

    server_.set_keep_alive_max_count(1);  // no connection held open to wait out at the end
    server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><title>" + request.path.substr(1) + "</title>", "text/html");
    });
    int port = server_.bind_to_any_port("127.0.0.1");
    EXPECT_GT(port, 0);
    origin_ = "http://127.0.0.1:" + std::to_string(port);
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() that came before the server listens would leave it listening for good.
    EXPECT_TRUE(runMainLoopUntil([this] { return server_.is_running(); }));
  }
  ~GtkViewHarness() override {
    container_.reset();
    if (window_) gtk_widget_destroy(window_);
    runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }

  std::shared_ptr<ORVView> container() override { return container_; }
  void resizeContainer(double width, double height) override {
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
  }
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override {
    return platform_->createWebView(frame);
  }
  bool shows(const std::shared_ptr<ORVView>& container, const std::shared_ptr<ORVView>& subview) override {
    GtkWidget* widget = ORVGtk::widgetOf(subview);
    return widget && gtk_widget_get_parent(widget) == ORVGtk::widgetOf(container);
  }
  ORVMainQueue& mainQueue() override { return platform_->mainQueue(); }
  bool runUntil(const std::function<bool()>& done) override { return runMainLoopUntil(done); }
  std::string pageUrl(const std::string& name) override { return origin_ + "/" + name; }
  void postFromPage(ORVWebView& webView, const std::string& channel, const std::string& json) override {
    webView.evaluateJavaScript(
        "window.webkit.messageHandlers[" + nlohmann::json(channel).dump() + "].postMessage(" + json + ")",
        nullptr);
  }
  void navigateFromPage(ORVWebView& webView, const std::string& url) override {
    webView.evaluateJavaScript("window.location.href = " + nlohmann::json(url).dump(), nullptr);
  }

 private:
  std::shared_ptr<ORVPlatform> platform_;
  GtkWidget* window_ = nullptr;
  std::shared_ptr<ORVView> container_;
  httplib::Server server_;
  std::string origin_;
  std::thread serving_;
};

ORVViewBackend gtkViewBackend() {
  return {"Gtk", [] { return std::make_unique<GtkViewHarness>(); }};
}

INSTANTIATE_TEST_SUITE_P(Gtk, ORVViewContractTest, ::testing::Values(gtkViewBackend()), viewBackendName);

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
