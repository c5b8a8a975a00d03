// The GTK web view's side of the game's life, with the real WebKitGTK, in
// what WebKit does its own way: loads that fail (a closed port, a certificate
// WebKit does not trust, a peer without TLS) or that the navigation delegate
// refuses, the web process ended and a load in a new one, the web process's
// responsiveness, developer extras, and the web contexts that keep website
// data. The cases both toolkits share (tests/realview/ORVWebViewLifeCases.cpp)
// are instantiated here with GTK.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"
#include "tests/gtk/ORVGtkRealView.h"
#include "tests/gtk/ORVGtkTestSupport.h"
#include "tests/realview/ORVWebViewLifeFixture.h"
#include "tests/service/ORVTestCertificates.h"
#include "tests/support/ORVTestFolder.h"

namespace orvtest {
namespace {

class ORVGtkWebViewLifeTest : public ORVWebViewLifeTest {
 protected:
  static WebKitWebView* webKitViewOf(const std::shared_ptr<ORVWebView>& webView) {
    return WEBKIT_WEB_VIEW(ORVGtk::widgetOf(webView));
  }
};

// A failure is told once, with WebKit's error, after the load's start; the
// page WebKit then shows about it is no load of its own, and the next load
// is told as always.
TEST_P(ORVGtkWebViewLifeTest, AFailedLoadIsToldOnceWithItsErrorAndWebKitsErrorPageIsNoLoad) {
  const int closedPort = closedLoopbackPort();
  ASSERT_GT(closedPort, 0);
  const std::string https = httpsOrigin();
  ASSERT_FALSE(https.empty());
  struct Case {
    const char* what;
    std::string url;
    std::string domain;
    std::optional<int64_t> code;
    bool tls;
    std::string messageHolds;
    // A handler of the host's that takes the certificate error, so that
    // WebKit neither says "load-failed" nor shows its error page.
    bool hostTakesTlsErrors = false;
  } cases[] = {
      {"a closed loopback port", "http://127.0.0.1:" + std::to_string(closedPort) + "/hello",
       g_quark_to_string(G_IO_ERROR), G_IO_ERROR_CONNECTION_REFUSED, false, ""},
      {"a certificate signed by a CA WebKit does not know", https + "/hello", g_quark_to_string(G_TLS_ERROR),
       G_TLS_ERROR_BAD_CERTIFICATE, true, "it is signed by an unknown authority"},
      {"a certificate refused, its error taken by the host", https + "/hello", g_quark_to_string(G_TLS_ERROR),
       G_TLS_ERROR_BAD_CERTIFICATE, true, "it is signed by an unknown authority", true},
      {"a peer that speaks no TLS", "https://127.0.0.1:" + std::to_string(httpPort_) + "/hello",
       g_quark_to_string(G_TLS_ERROR), std::nullopt, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingObserver observer;
    webView_ = webViewHeardBy(observer);
    ASSERT_NE(webView_, nullptr);
    WebKitWebView* view = webKitViewOf(webView_);
    if (c.hostTakesTlsErrors) {
      g_signal_connect(view, "load-failed-with-tls-errors",
                       G_CALLBACK(+[](WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags,
                                      gpointer) { return gboolean(TRUE); }),
                       nullptr);
    }
    webView_->loadRequest(c.url + "?q=1#f");
    ASSERT_TRUE(runMainLoopUntil([&] { return !observer.failures.empty(); }));
    // WebKit's error page is up under the failed address once it has loaded.
    ASSERT_TRUE(runMainLoopUntil([&] {
      return (c.hostTakesTlsErrors ||
              g_strcmp0(webkit_web_view_get_uri(view), (c.url + "?q=1#f").c_str()) == 0) &&
             !webkit_web_view_is_loading(view);
    }));
    loadAndFinish(*webView_, observer, "/other");
    const std::string other = origin_ + "/other";
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"started " + c.url, "failed " + c.url, "started " + other,
                                        "committed " + other, "finished " + other}));
    ASSERT_EQ(observer.failures.size(), 1u);
    const ORVPageLoadFailure& failure = observer.failures[0];
    EXPECT_EQ(failure.url, c.url);
    EXPECT_EQ(failure.domain, c.domain);
    if (c.code) {
      EXPECT_EQ(failure.code, *c.code);
    }
    EXPECT_EQ(failure.tls, c.tls);
    EXPECT_FALSE(failure.message.empty());
    EXPECT_NE(failure.message.find(c.messageHolds), std::string::npos) << failure.message;
    webView_->removeFromSuperview();
  }
}

// A load the navigation delegate refuses is stopped: neither its failure
// (WebKit cancels it) nor its finish is told, nor its start when the
// request itself is refused. A redirect refused on the way was told started.
TEST_P(ORVGtkWebViewLifeTest, ALoadTheNavigationDelegateRefusesIsNotToldAsFailed) {
  RecordingObserver observer;
  RefusingDelegate delegate;
  webView_ = webViewHeardBy(observer);
  ASSERT_NE(webView_, nullptr);
  webView_->setNavigationDelegate(&delegate);
  WebKitWebView* view = webKitViewOf(webView_);
  ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
  const std::string hello = origin_ + "/hello";
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> told;
  } cases[] = {
      {"a refused address", "/refused-page", {}},
      {"a redirect to a refused address", "/hop", {"started " + origin_ + "/hop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = observer.events.size();
    const size_t refusals = delegate.asked.size();
    webView_->loadRequest(origin_ + c.path);
    ASSERT_TRUE(runMainLoopUntil([&] {
      return std::any_of(delegate.asked.begin() + refusals, delegate.asked.end(),
                         [](const std::string& url) { return url.find("refused") != std::string::npos; }) &&
             !webkit_web_view_is_loading(view);
    }));
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
    std::vector<std::string> expected = c.told;
    for (const char* event : {"started ", "committed ", "finished "}) expected.push_back(event + hello);
    EXPECT_EQ(std::vector<std::string>(observer.events.begin() + before, observer.events.end()), expected);
    EXPECT_TRUE(observer.failures.empty());
    EXPECT_EQ(webView_->url(), hello);  // the page shown before stays
  }
}

// The web process of the view ends, killed from outside (the view's own
// WebKitWebProcess, found among this process's descendants) or through
// WebKit: the end is told once, with its reason, and a load of the same
// page on the same view (also from the observer's own call) runs in a new
// web process whose page speaks again.
TEST_P(ORVGtkWebViewLifeTest, AnEndedWebProcessIsToldOnceAndTheNextLoadRunsInANewOne) {
  struct Case {
    const char* what;
    bool kill;
    ORVWebProcessEnd why;
    bool loadFromTheObserver;
  } cases[] = {
      {"killed by SIGKILL", true, ORVWebProcessEnd::Crashed, true},
      {"ended through WebKit", false, ORVWebProcessEnd::EndedByEngine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::set<pid_t> before = webProcessesBelowThisProcess();
    RecordingObserver observer;
    RecordingHandler handler;
    webView_ = webViewHeardBy(observer, &handler);
    ASSERT_NE(webView_, nullptr);
    const std::string hello = origin_ + "/hello";
    webView_->loadRequest(hello);
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return handler.messages.size() == 1 && observer.count("finished " + hello); }));
    if (c.loadFromTheObserver) observer.onEnd = [&] { webView_->loadRequest(hello); };
    // The web process that WebKit started for the view.
    std::set<pid_t> first = webProcessesBelowThisProcess();
    for (pid_t pid : before) first.erase(pid);
    ASSERT_EQ(first.size(), 1u) << "web processes started for the view";
    if (c.kill) {
      ASSERT_EQ(kill(*first.begin(), SIGKILL), 0);
    } else {
      webkit_web_view_terminate_web_process(webKitViewOf(webView_));
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return observer.count("ended") == 1; }));
    if (!c.loadFromTheObserver) webView_->loadRequest(hello);
    ASSERT_TRUE(runMainLoopUntil([&] {
      return handler.messages.size() == 2 && observer.count("finished " + hello) == 2;
    })) << "the page did not speak again after its web process ended";
    EXPECT_EQ(observer.ends, std::vector<ORVWebProcessEnd>{c.why});
    EXPECT_EQ(observer.events, (std::vector<std::string>{"started " + hello, "committed " + hello,
                                                         "finished " + hello, "ended", "started " + hello,
                                                         "committed " + hello, "finished " + hello}));
    EXPECT_EQ(handler.messages[1], R"({"page":"hello"})");
    std::set<pid_t> now = webProcessesBelowThisProcess();
    EXPECT_EQ(now.count(*first.begin()), 0u) << "the ended web process is still there";
    for (pid_t pid : before) now.erase(pid);
    EXPECT_EQ(now.size(), 1u) << "a new web process shows the page";
    webView_->removeFromSuperview();
  }
}

// A page busy beyond WebKit's responsiveness timer, while the view waits on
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

// With a website data folder, the page's local storage is written under
// <folder>/data (the cache under <folder>/cache, each the user's alone) and
// not where WebKit's default context keeps it; web views of one folder share
// one context.
TEST_P(ORVGtkWebViewLifeTest, WebsiteDataOfAFolderIsKeptUnderItAndNotInTheDefaultPlace) {
  const std::string folder = dir_ + "/site/games";
  const std::string otherFolder = dir_ + "/other-site";
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(folder + "/"));
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  WebKitWebContext* context = webkit_web_view_get_context(webKitViewOf(webView_));
  ASSERT_NE(context, webkit_web_context_get_default());
  EXPECT_FALSE(webkit_web_context_is_ephemeral(context));
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  EXPECT_STREQ(webkit_website_data_manager_get_base_data_directory(manager), (folder + "/data").c_str());
  EXPECT_STREQ(webkit_website_data_manager_get_base_cache_directory(manager), (folder + "/cache").c_str());
  for (const std::string& made : {folder, folder + "/data", folder + "/cache"}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }

  gchar* uuid = g_uuid_string_random();
  const std::string marker = std::string("orvane-marker-") + uuid;
  g_free(uuid);
  webView_->loadRequest(origin_ + "/store?" + marker);
  ASSERT_TRUE(runMainLoopUntil([&] { return !handler.messages.empty(); }));
  EXPECT_EQ(handler.messages[0], R"({"stored":")" + marker + R"("})");
  EXPECT_TRUE(runMainLoopUntil([&] { return folderHolds(folder + "/data", marker); }))
      << "the local storage never reached " << folder << "/data";
  WebKitWebsiteDataManager* defaults =
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
  for (const char* place : {webkit_website_data_manager_get_base_data_directory(defaults),
                            webkit_website_data_manager_get_base_cache_directory(defaults)}) {
    if (place) {
      EXPECT_FALSE(folderHolds(place, marker)) << place;
    }
  }

  // One context per folder: the same for the same folder, another for another.
  auto contextOfANewView = [&] {
    auto webView = platform_->createWebView(container_->bounds());
    return webView ? webkit_web_view_get_context(webKitViewOf(webView)) : nullptr;
  };
  EXPECT_EQ(contextOfANewView(), context);
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(otherFolder));
  WebKitWebContext* other = contextOfANewView();
  EXPECT_NE(other, context);
  EXPECT_NE(other, webkit_web_context_get_default());
  EXPECT_TRUE(std::filesystem::is_directory(otherFolder + "/data"));
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(folder));
  EXPECT_EQ(contextOfANewView(), context);
}

// Ephemeral website data wins over a folder: one context for every view,
// data in memory only (the page's storage works), the folder never made.
TEST_P(ORVGtkWebViewLifeTest, EphemeralWebsiteDataIsOneContextKeptInMemory) {
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(dir_ + "/site"));
  ORVSettings::setEphemeralWebsiteData(true);
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  WebKitWebContext* context = webkit_web_view_get_context(webKitViewOf(webView_));
  EXPECT_TRUE(webkit_web_context_is_ephemeral(context));
  EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(webkit_web_context_get_website_data_manager(context)));
  webView_->loadRequest(origin_ + "/store?in-memory");
  ASSERT_TRUE(runMainLoopUntil([&] { return !handler.messages.empty(); }));
  EXPECT_EQ(handler.messages[0], R"({"stored":"in-memory"})");
  auto second = platform_->createWebView(container_->bounds());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(webkit_web_view_get_context(webKitViewOf(second)), context);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/site"));
}

// A folder that cannot be made is refused with an ERROR line, and the view
// is made in WebKit's default context, and loads.
TEST_P(ORVGtkWebViewLifeTest, AWebsiteDataFolderThatCannotBeMadeLeavesTheDefaultContext) {
  ASSERT_EQ(ORVLogger::sharedLogger().configWith(
                std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelInfo)),
            0);
  std::ofstream(dir_ + "/a-file") << "not a folder";
  std::filesystem::create_directories(dir_ + "/data-is-a-file");
  std::ofstream(dir_ + "/data-is-a-file/data") << "not a folder";
  for (const std::string& folder : {dir_ + "/a-file/site", dir_ + "/data-is-a-file"}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(folder));
    RecordingObserver observer;
    webView_ = webViewHeardBy(observer);
    ASSERT_NE(webView_, nullptr);
    EXPECT_EQ(webkit_web_view_get_context(webKitViewOf(webView_)), webkit_web_context_get_default());
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
    const std::string log = logText();
    const std::string line = "the website data folder " + folder + " cannot be made";
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.rfind("ORVLogger(ERROR)", at), std::string::npos);
    webView_->removeFromSuperview();
  }
}

// A web view dropped in the middle of a load tells its observer nothing
// more, and leaves no handler on the WebKitWebView.
TEST_P(ORVGtkWebViewLifeTest, AWebViewThatGoesTellsNothingMoreAndLeavesNoHandler) {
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
