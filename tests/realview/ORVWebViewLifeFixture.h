// What the cases of a real web view's own life share, for every toolkit: a
// recording load observer, message handler and navigation delegate, a
// loopback server of small test pages (one held until released, one busy
// until told to stop), and the fixture that shows a web view in a window of
// the toolkit that is the case's parameter, with the checks that a case of
// the shared file and a toolkit's own case both make.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"
#include "tests/realview/ORVRealViewTest.h"
#include "tests/service/ORVTestCertificates.h"
#include "tests/support/ORVTestFolder.h"
#include "tests/support/ORVTestLog.h"

namespace orvtest {

// Everything the observer heard, as "started <url>", "committed <url>",
// "finished <url>", "failed <url>", "ended", "not responsive", "responsive".
class RecordingObserver : public ORVWebViewLoadObserver {
 public:
  void webViewDidStartLoad(ORVWebView&, const std::string& url) override {
    events.push_back("started " + url);
  }
  void webViewDidCommitLoad(ORVWebView&, const std::string& url) override {
    events.push_back("committed " + url);
  }
  void webViewDidFinishLoad(ORVWebView&, const std::string& url) override {
    events.push_back("finished " + url);
  }
  void webViewDidFailLoad(ORVWebView&, const ORVPageLoadFailure& failure) override {
    failures.push_back(failure);
    events.push_back("failed " + failure.url);
  }
  void webViewWebProcessDidEnd(ORVWebView&, ORVWebProcessEnd why) override {
    ends.push_back(why);
    events.push_back("ended");
    if (onEnd) onEnd();
  }
  void webViewWebProcessResponsiveDidChange(ORVWebView&, bool responsive) override {
    events.push_back(responsive ? "responsive" : "not responsive");
  }

  size_t count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }

  std::vector<std::string> events;
  std::vector<ORVPageLoadFailure> failures;
  std::vector<ORVWebProcessEnd> ends;
  std::function<void()> onEnd;
};

struct RecordingHandler : ORVScriptMessageHandler {
  void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
    messages.push_back(message.body && message.body->jsonText() ? *message.body->jsonText() : "(none)");
  }
  std::vector<std::string> messages;
};

// Refuses every address that names "refused".
struct RefusingDelegate : ORVNavigationDelegate {
  bool webViewShouldNavigateMainFrame(ORVWebView&, const std::string& url) override {
    asked.push_back(url);
    return url.find("refused") == std::string::npos;
  }
  std::vector<std::string> asked;
};

// The test pages, by path. Each posts to the channel "chan" when the test registered it.
inline const std::map<std::string, std::string>& pages() {
  static const auto* const pages = new std::map<std::string, std::string>{
      {"/hello", R"(<!DOCTYPE html><title>hello</title><script>
         var chan = window.webkit && window.webkit.messageHandlers.chan;
         if (chan) chan.postMessage({page: 'hello'});
       </script>)"},
      // Busy in spells of 5 s, past WebKit's responsiveness timer, until the
      // test's server says it may stop (the GTK case of responsiveness).
      {"/busy", R"(<!DOCTYPE html><title>busy</title><script>
         window.webkit.messageHandlers.chan.postMessage({page: 'busy'});
         setTimeout(function () {
           for (var spell = 0; spell < 24; ++spell) {
             var end = Date.now() + 5000;
             while (Date.now() < end) {}
             var ask = new XMLHttpRequest();
             ask.open('GET', '/busy-state', false);
             ask.send();
             if (ask.responseText === 'stop') break;
           }
         }, 0);
       </script>)"},
      // Tells what the user scripts left in its window before its own first
      // script ran, and what its frame (of the same origin) found in its own.
      {"/top", R"(<!DOCTYPE html><html><head><script>
         var seen = {early: window.orvaneEarly === undefined ? 'absent' : window.orvaneEarly,
                     offMain: window.orvaneOffMain === undefined ? 'absent' : window.orvaneOffMain};
         window.addEventListener('message', function (event) {
           seen.frame = event.data;
           window.webkit.messageHandlers.chan.postMessage(seen);
         });
       </script></head><body><iframe src="/frame"></iframe></body></html>)"},
      {"/frame", R"(<!DOCTYPE html><script>
         parent.postMessage(window.orvaneEarly === undefined ? 'absent' : window.orvaneEarly, '*');
       </script>)"},
      // Keeps its query in local storage.
      {"/store", R"(<!DOCTYPE html><title>store</title><script>
         localStorage.setItem('marker', location.search.slice(1));
         window.webkit.messageHandlers.chan.postMessage({stored: localStorage.getItem('marker')});
       </script>)"},
  };
  return *pages;
}

// Holds the answers to "/slow" until released.
class SlowAnswers {
 public:
  void waitForRelease() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait_for(lock, std::chrono::seconds(60), [this] { return release_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    released_.notify_all();
  }
  // Whether the busy page may stop; once told, it stops at the end of its spell.
  void stopBusy() { busyStopped_ = true; }
  bool busyStopped() const { return busyStopped_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::atomic<bool> busyStopped_{false};
};

inline void servePages(httplib::Server& server, SlowAnswers& slow) {
  server.set_keep_alive_max_count(1);  // no connection held open to wait out at the end
  server.Get(".*", [&slow](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/hop") {
      response.set_redirect("/refused-target");
      return;
    }
    if (request.path == "/slow") slow.waitForRelease();
    if (request.path == "/busy-state") {
      response.set_content(slow.busyStopped() ? "stop" : "spin", "text/plain");
      return;
    }
    auto page = pages().find(request.path);
    response.set_content(page != pages().end() ? page->second : "<!DOCTYPE html><title>other</title>",
                         "text/html");
  });
}

// Whether a file under `folder` holds `text`, as UTF-8 or as UTF-16 (SQLite may keep either).
inline bool folderHolds(const std::string& folder, const std::string& text) {
  std::string wide;
  for (char c : text) wide.append({c, '\0'});
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos || content.find(wide) != std::string::npos) return true;
  }
  return false;
}

class ORVWebViewLifeTest : public ORVRealViewTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ORVRealViewTest::SetUp());
    // The toolkit's default website data (WebKit's web context, Qt's profile),
    // whatever the environment says, unless a test sets another.
    ORVSettings::setEphemeralWebsiteData(false);
    ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(std::nullopt));
    platform_ = toolkit().createPlatform();
    dir_ = orvtest::makeTestFolder("orvane-" + toolkit().name() + "-life");
    ASSERT_FALSE(dir_.empty());
    servePages(http_, slow_);
    const int port = http_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    httpPort_ = port;
    origin_ = "http://127.0.0.1:" + std::to_string(port);
    serving_ = std::thread([this] { http_.listen_after_bind(); });
    // A stop() that came before the server listens would leave it listening for good.
    ASSERT_TRUE(runUntil([this] { return http_.is_running(); }));
  }

  void TearDown() override {
    webView_.reset();
    ORVRealViewTest::TearDown();
    slow_.release();
    http_.stop();
    if (serving_.joinable()) serving_.join();
    if (https_) https_->stop();
    if (servingHttps_.joinable()) servingHttps_.join();
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    ORVSettings::reset();
    orvtest::removeTestFolder(dir_);
  }

  // A web view in the container, heard by `observer` and speaking on "chan" to `handler`.
  std::shared_ptr<ORVWebView> webViewHeardBy(RecordingObserver& observer,
                                             RecordingHandler* handler = nullptr) {
    auto webView = platform_->createWebView(container_->bounds());
    EXPECT_NE(webView, nullptr);
    if (!webView) return nullptr;
    EXPECT_TRUE(container_->addSubview(webView));
    webView->setLoadObserver(&observer);
    if (handler) {
      EXPECT_TRUE(webView->userContentController().addScriptMessageHandler(*handler, "chan"));
    }
    return webView;
  }

  // An HTTPS server of the test pages whose certificate is signed by a CA that the web engine does not know.
  std::string httpsOrigin() {
    if (!https_) {
      const std::string folder = dir_ + "/certificates";
      std::filesystem::create_directory(folder);
      std::optional<ORVTestCertificates> certificates = ORVTestCertificates::make(folder);
      EXPECT_TRUE(certificates);
      if (!certificates) return "";
      https_ = std::make_unique<httplib::SSLServer>(certificates->certificatePath.c_str(),
                                                    certificates->privateKeyPath.c_str());
      EXPECT_TRUE(https_->is_valid());
      servePages(*https_, slow_);
      httpsPort_ = https_->bind_to_any_port("127.0.0.1");
      EXPECT_GT(httpsPort_, 0);
      servingHttps_ = std::thread([this] { https_->listen_after_bind(); });
      EXPECT_TRUE(runUntil([this] { return https_->is_running(); }));
    }
    return "https://127.0.0.1:" + std::to_string(httpsPort_);
  }

  // Loads `path` of the test server and waits until its load finished.
  void loadAndFinish(ORVWebView& webView, RecordingObserver& observer, const std::string& path) {
    const size_t finished = observer.count("finished " + origin_ + path);
    webView.loadRequest(origin_ + path);
    ASSERT_TRUE(runUntil([&] { return observer.count("finished " + origin_ + path) > finished; }))
        << path << " did not finish";
  }

  std::string logText() const { return loggedText(dir_ + "/OrvaneGame.log"); }

  // Shows /hello in a new web view (webView_), heard by `observer` and
  // `handler`, and waits until its load finished and its page spoke.
  void showHelloIn(RecordingObserver& observer, RecordingHandler& handler) {
    webView_ = webViewHeardBy(observer, &handler);
    ASSERT_NE(webView_, nullptr);
    const std::string hello = origin_ + "/hello";
    webView_->loadRequest(hello);
    ASSERT_TRUE(runUntil([&] { return handler.messages.size() == 1 && observer.count("finished " + hello); }))
        << ::testing::PrintToString(observer.events) << " " << ::testing::PrintToString(handler.messages);
  }

  // After a load of `url` that failed (loaded with a query and a fragment)
  // and the error page the web engine then showed: the failure was told
  // once, after the load's start, as `expected`; the error page is no load of
  // its own, and the next load is told as always.
  void expectOneFailureThenTheNextLoad(RecordingObserver& observer, const std::string& url,
                                       const ORVExpectedLoadFailure& expected, bool tls) {
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/other"));
    const std::string other = origin_ + "/other";
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"started " + url, "failed " + url, "started " + other,
                                        "committed " + other, "finished " + other}));
    ASSERT_EQ(observer.failures.size(), 1u);
    const ORVPageLoadFailure& failure = observer.failures[0];
    EXPECT_EQ(failure.url, url);
    EXPECT_EQ(failure.domain, expected.domain);
    if (expected.code) {
      EXPECT_EQ(failure.code, *expected.code);
    }
    EXPECT_EQ(failure.tls, tls);
    EXPECT_FALSE(failure.message.empty());
    EXPECT_NE(failure.message.find(expected.messageHolds), std::string::npos) << failure.message;
  }

  // Shows /hello in a new web view, ends the page process the web engine
  // started for it through `end`, and checks that the end is told once, as
  // `why`, and that a load of the same page on the same view (from the
  // observer's own call, or after it) runs in a new page process whose page
  // speaks again.
  void endThePageProcessThenLoadAgain(const std::function<void(pid_t)>& end, ORVWebProcessEnd why,
                                      bool loadFromTheObserver) {
    const std::set<pid_t> before = toolkit().pageProcesses();
    RecordingObserver observer;
    RecordingHandler handler;
    ASSERT_NO_FATAL_FAILURE(showHelloIn(observer, handler));
    const std::string hello = origin_ + "/hello";
    if (loadFromTheObserver) observer.onEnd = [&] { webView_->loadRequest(hello); };
    // The page process that the web engine started for the view.
    std::set<pid_t> first = toolkit().pageProcesses();
    for (pid_t pid : before) first.erase(pid);
    ASSERT_EQ(first.size(), 1u) << "page processes started for the view";
    end(*first.begin());
    ASSERT_TRUE(runUntil([&] { return observer.count("ended") == 1; }));
    if (!loadFromTheObserver) webView_->loadRequest(hello);
    ASSERT_TRUE(runUntil([&] {
      return handler.messages.size() == 2 && observer.count("finished " + hello) == 2;
    })) << "the page did not speak again after its page process ended";
    EXPECT_EQ(observer.ends, std::vector<ORVWebProcessEnd>{why});
    EXPECT_EQ(observer.events, (std::vector<std::string>{"started " + hello, "committed " + hello,
                                                         "finished " + hello, "ended", "started " + hello,
                                                         "committed " + hello, "finished " + hello}));
    EXPECT_EQ(handler.messages[1], R"({"page":"hello"})");
    EXPECT_TRUE(runUntil([&] { return toolkit().pageProcesses().count(*first.begin()) == 0; }))
        << "the ended page process is still there";
    std::set<pid_t> now = toolkit().pageProcesses();
    // An engine that reuses processes may show it in one of a view that went
    // before: then the one page process left is the one that shows it.
    if (!toolkit().reusesPageProcesses()) {
      for (pid_t pid : before) now.erase(pid);
    }
    EXPECT_EQ(now.size(), 1u) << "a new page process shows the page";
    webView_->removeFromSuperview();
  }

  std::shared_ptr<ORVPlatform> platform_;
  std::string dir_;
  SlowAnswers slow_;
  httplib::Server http_;
  int httpPort_ = 0;
  std::string origin_;
  std::thread serving_;
  std::unique_ptr<httplib::SSLServer> https_;
  int httpsPort_ = 0;
  std::thread servingHttps_;
  std::shared_ptr<ORVWebView> webView_;
};

}  // namespace orvtest
