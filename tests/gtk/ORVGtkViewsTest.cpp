// The Linux desktop backend's views for real: the GLib main queue, the
// WebKitGTK web view in the GtkLayout container, the page's values as they
// arrive, script errors, and a teardown that leaves nothing behind.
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
#include "platform/ORVViewContract.h"
#include "tests/gtk/ORVGtkTestSupport.h"
#include "tests/support/ORVPageValueTable.h"

#include <httplib.h>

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

struct RecordingHandler : ORVScriptMessageHandler {
  void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
    messages.push_back(message);
  }
  std::vector<ORVScriptMessage> messages;
};

class ORVGtkViewsTest : public ORVGtkWindowTest {
 protected:
  void SetUp() override {
    ORVGtkWindowTest::SetUp();
    platform_ = ORVPlatform::createDefault();
  }

  std::shared_ptr<ORVWebView> webViewInContainer() {
    auto webView = platform_->createWebView(container_->bounds());
    EXPECT_NE(webView, nullptr);
    if (webView) {
      EXPECT_TRUE(container_->addSubview(webView));
    }
    return webView;
  }

  static std::string page(const std::string& script) {
    gchar* escaped =
        g_uri_escape_string(("<!DOCTYPE html><script>" + script + "</script>").c_str(), nullptr, FALSE);
    std::string url = std::string("data:text/html;charset=utf-8,") + escaped;
    g_free(escaped);
    return url;
  }

  std::shared_ptr<ORVPlatform> platform_;
};

TEST_F(ORVGtkViewsTest, PageValuesArriveAsTheirValueTree) {
  auto webView = webViewInContainer();
  RecordingHandler handler, other;
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
  EXPECT_FALSE(webView->userContentController().addScriptMessageHandler(other, "chan"));
  webView->loadRequest(page(
      "var c = window.webkit.messageHandlers.chan;"
      "c.postMessage({key: 'k', jsonObject: {n: 3, f: 2.5, s: 'x\"y', list: [1, , null, true], u: undefined,"
      " deep: {a: {b: []}}}});"
      "c.postMessage(undefined);"
      "c.postMessage('text');"
      "c.postMessage({x: NaN});"
      "var cyclic = {}; cyclic.self = cyclic; c.postMessage(cyclic);"
      "c.postMessage('done');"));
  ASSERT_TRUE(runMainLoopUntil([&] { return handler.messages.size() >= 6; }));
  ASSERT_EQ(handler.messages.size(), 6u);
  for (const auto& message : handler.messages) EXPECT_EQ(message.name, "chan");
  ASSERT_TRUE(handler.messages[0].body);
  // Undefined members are left out, holes read as null.
  std::optional<std::string> first = handler.messages[0].body->jsonText();
  ASSERT_TRUE(first);
  EXPECT_EQ(
      nlohmann::json::parse(*first),
      nlohmann::json::parse(
          R"({"key":"k","jsonObject":{"n":3,"f":2.5,"s":"x\"y","list":[1,null,null,true],"deep":{"a":{"b":[]}}}})"));
  EXPECT_FALSE(handler.messages[1].body.has_value());
  EXPECT_EQ(handler.messages[2].body->kind(), ORVScriptValue::Kind::String);
  EXPECT_EQ(handler.messages[2].body->stringValue(), "text");
  ASSERT_TRUE(handler.messages[3].body->member("x"));
  EXPECT_TRUE(std::isnan(handler.messages[3].body->member("x")->numberValue()));
  EXPECT_EQ(handler.messages[3].body->jsonText(), std::nullopt);
  EXPECT_EQ(handler.messages[4].body->jsonText(), std::nullopt);  // a cycle has no JSON form, and ends
  EXPECT_TRUE(other.messages.empty());
}

// What the page posts arrives whole through WebKit's own copy of the value:
// a lone surrogate as U+FFFD, a member name holding NUL, an own __proto__
// member as an ordinary member.
TEST_F(ORVGtkViewsTest, PageStringsAndMemberNamesArriveWhole) {
  auto webView = webViewInContainer();
  RecordingHandler handler;
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
  webView->loadRequest(page(
      "var c = window.webkit.messageHandlers.chan;"
      "c.postMessage({s: 'a\\ud800b'});"
      "c.postMessage({'a\\u0000b': 1});"
      "c.postMessage(JSON.parse('{\"__proto__\": {\"x\": 1}}'));"
      "c.postMessage('done');"));
  ASSERT_TRUE(runMainLoopUntil([&] { return handler.messages.size() >= 4; }));
  ASSERT_EQ(handler.messages.size(), 4u);
  const char* expected[] = {"{\"s\":\"a\xef\xbf\xbd" "b\"}", R"({"a\u0000b":1})", R"({"__proto__":{"x":1}})"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i]);
    ASSERT_TRUE(handler.messages[i].body);
    EXPECT_EQ(handler.messages[i].body->jsonText(), std::string(expected[i]));
  }
}

// The table of plain and hostile page values that every web engine's view
// runs, with the same outcomes (tests/qt runs it on Qt WebEngine).
TEST_F(ORVGtkViewsTest, PlainAndHostileValuesArriveAsTheTableOfEveryEngineSays) {
  auto webView = webViewInContainer();
  orvtest::PageValueRecorder recorder;
  ASSERT_TRUE(recorder.registerWith(webView->userContentController()));
  webView->loadRequest(page(orvtest::pageValueScript()));
  ASSERT_TRUE(runMainLoopUntil([&] { return recorder.done; }, 120));
  orvtest::expectTableOutcomes(recorder);
}

TEST_F(ORVGtkViewsTest, EvaluationReportsTheErrorMessageOnTheMainThread) {
  auto webView = webViewInContainer();
  webView->loadRequest(page("window.ready = true;"));
  struct Outcome {
    bool done = false;
    std::optional<std::string> error;
    bool onMain = false;
  };
  auto evaluate = [&](const std::string& script, bool fromAnotherThread) {
    auto outcome = std::make_shared<Outcome>();
    auto completion = [&, outcome](const std::optional<std::string>& error) {
      outcome->error = error;
      outcome->onMain = platform_->mainQueue().isMainThread();
      outcome->done = true;
    };
    if (fromAnotherThread) {
      std::thread([&] { webView->evaluateJavaScript(script, completion); }).join();
    } else {
      webView->evaluateJavaScript(script, completion);
    }
    EXPECT_TRUE(runMainLoopUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->onMain);
    return outcome->error;
  };
  ASSERT_TRUE(runMainLoopUntil([&] { return !evaluate("window.ready === true || undefined_name", false); }));
  EXPECT_EQ(evaluate("1 + 1", true), std::nullopt);
  std::optional<std::string> thrown = evaluate("throw new Error('boom from the page')", false);
  ASSERT_TRUE(thrown);
  EXPECT_NE(thrown->find("boom from the page"), std::string::npos) << *thrown;
  std::optional<std::string> syntax = evaluate("window.notifyMessage(\"a\"b\",{})", true);
  ASSERT_TRUE(syntax);
  EXPECT_FALSE(syntax->empty());
}

TEST_F(ORVGtkViewsTest, TheWebViewStandsAtItsFrameInTheContainer) {
  auto webView = webViewInContainer();
  GtkWidget* widget = ORVGtk::widgetOf(webView);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(gtk_widget_get_parent(widget), ORVGtk::widgetOf(container_));
  webView->setFrame({10, 20, 200, 100});
  ASSERT_TRUE(runMainLoopUntil([&] {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    return a.x == 10 && a.y == 20 && a.width == 200 && a.height == 100;
  }));
  EXPECT_EQ(container_->bounds().width, 400);  // the child's size does not feed back

  // A view of another backend is refused.
  ORVMemoryViews memory;
  EXPECT_FALSE(container_->addSubview(memory.createWebView({0, 0, 1, 1})));
  webView->removeFromSuperview();
  EXPECT_EQ(childCount(), 0);
}

TEST_F(ORVGtkViewsTest, TeardownUnregistersTheChannelAndDisconnectsEverySignal) {
  RecordingHandler handler;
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
TEST_F(ORVGtkViewsTest, AContainerWhoseWidgetWasDestroyedFirstGoesQuietly) {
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
  gtk_widget_destroy(window_);
  window_ = nullptr;
  webView.reset();
  container_.reset();
  runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  for (size_t i = 0; i < watches.size(); ++i) g_log_remove_handler(domains[i], watches[i]);
  EXPECT_EQ(warnings, 0);
}

}  // namespace
