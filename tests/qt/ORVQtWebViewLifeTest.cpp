// The Qt web view's side of the game's life, with the real Qt WebEngine: the
// top frame's loads as its load observer hears them, loads that fail (a
// closed port, a certificate Chromium does not trust, a peer without TLS) or
// that the navigation delegate refuses, the render process killed and a load
// in a new one, user scripts, the web inspector setting, and the profiles
// that keep website data.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMenu>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"
#include "platform/qt/ORVQtWebView.h"
#include "tests/qt/ORVQtTestSupport.h"
#include "tests/service/ORVTestCertificates.h"
#include "tests/support/ORVTestFolder.h"

namespace {

// Everything the observer heard, as "started <url>", "committed <url>",
// "finished <url>", "failed <url>", "ended".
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
const std::map<std::string, std::string>& pages() {
  static const auto* const pages = new std::map<std::string, std::string>{
      {"/hello", R"(<!DOCTYPE html><title>hello</title><script>
         var chan = window.webkit && window.webkit.messageHandlers.chan;
         if (chan) chan.postMessage({page: 'hello'});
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

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

void servePages(httplib::Server& server, SlowAnswers& slow) {
  server.set_keep_alive_max_count(1);  // no connection held open to wait out at the end
  server.Get(".*", [&slow](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/hop") {
      response.set_redirect("/refused-target");
      return;
    }
    if (request.path == "/slow") slow.waitForRelease();
    auto page = pages().find(request.path);
    response.set_content(page != pages().end() ? page->second : "<!DOCTYPE html><title>other</title>",
                         "text/html");
  });
}

// A loopback port that nothing listens on.
int closedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

// Whether a file under `folder` holds `text`, as UTF-8 or as UTF-16 (storage may keep either).
bool folderHolds(const std::string& folder, const std::string& text) {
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

// The log file at `path` once the shared logger's write queue has written everything queued.
std::string loggedText(const std::string& path) {
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ORVQtWebViewLifeTest : public ORVQtWindowTest {
 protected:
  void SetUp() override {
    ORVQtWindowTest::SetUp();
    // Qt's default profile, whatever the environment says, unless a test sets another.
    ORVSettings::setEphemeralWebsiteData(false);
    ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(std::nullopt));
    dir_ = orvtest::makeTestFolder("orvane-qt-life");
    ASSERT_FALSE(dir_.empty());
    servePages(http_, slow_);
    const int port = http_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    httpPort_ = port;
    origin_ = "http://127.0.0.1:" + std::to_string(port);
    serving_ = std::thread([this] { http_.listen_after_bind(); });
    // A stop() that came before the server listens would leave it listening for good.
    ASSERT_TRUE(runEventLoopUntil([this] { return http_.is_running(); }));
  }

  void TearDown() override {
    webView_.reset();
    ORVQtWindowTest::TearDown();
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
    auto webView = ORVQtWebView::create(container_->bounds());
    EXPECT_NE(webView, nullptr);
    if (!webView) return nullptr;
    EXPECT_TRUE(container_->addSubview(webView));
    webView->setLoadObserver(&observer);
    if (handler) {
      EXPECT_TRUE(webView->userContentController().addScriptMessageHandler(*handler, "chan"));
    }
    return webView;
  }

  static QWebEnginePage* pageOf(const std::shared_ptr<ORVWebView>& webView) {
    return std::static_pointer_cast<ORVQtWebView>(webView)->page();
  }

  // An HTTPS server of the test pages whose certificate is signed by a CA that Chromium does not know.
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
      EXPECT_TRUE(runEventLoopUntil([this] { return https_->is_running(); }));
    }
    return "https://127.0.0.1:" + std::to_string(httpsPort_);
  }

  // Loads `path` of the test server and waits until its load finished.
  void loadAndFinish(ORVWebView& webView, RecordingObserver& observer, const std::string& path) {
    const size_t finished = observer.count("finished " + origin_ + path);
    webView.loadRequest(origin_ + path);
    ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("finished " + origin_ + path) > finished; }))
        << path << " did not finish";
  }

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

TEST_F(ORVQtWebViewLifeTest, ALoadIsToldStartedCommittedAndFinishedUnderItsAddressWithoutQuery) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  const std::string hello = origin_ + "/hello";
  const std::string other = origin_ + "/other";
  webView_->loadRequest(hello + "?roomId=r1&token=t#top");
  ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("finished " + hello) == 1; }));
  webView_->loadRequest(other + "#only-a-fragment");
  ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("finished " + other) == 1; }));
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"started " + hello, "committed " + hello, "finished " + hello,
                                      "started " + other, "committed " + other, "finished " + other}));
  // The view's own address keeps what the page was loaded with.
  EXPECT_EQ(webView_->url(), other + "#only-a-fragment");
  EXPECT_EQ(handler.messages, std::vector<std::string>{R"({"page":"hello"})"});
}

// A failure is told once, with Qt's error domain and Chromium's code, after
// the load's start; Chromium's error page is no load of its own, and the
// next load is told as always.
TEST_F(ORVQtWebViewLifeTest, AFailedLoadIsToldOnceWithItsErrorAndTheErrorPageIsNoLoad) {
  const int closedPort = closedLoopbackPort();
  ASSERT_GT(closedPort, 0);
  const std::string https = httpsOrigin();
  ASSERT_FALSE(https.empty());
  struct Case {
    const char* what;
    std::string url;
    std::string domain;
    int64_t code;
    bool tls;
    std::string messageHolds;
  } cases[] = {
      {"a closed loopback port", "http://127.0.0.1:" + std::to_string(closedPort) + "/hello",
       "ConnectionErrorDomain", -102, false, "ERR_CONNECTION_REFUSED"},
      {"a certificate signed by a CA Chromium does not know", https + "/hello", "CertificateErrorDomain",
       -202, true, "the TLS certificate was refused"},
      {"a peer that speaks no TLS", "https://127.0.0.1:" + std::to_string(httpPort_) + "/hello",
       "ConnectionErrorDomain", -107, true, "ERR_SSL_PROTOCOL_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingObserver observer;
    webView_ = webViewHeardBy(observer);
    ASSERT_NE(webView_, nullptr);
    webView_->loadRequest(c.url + "?q=1#f");
    ASSERT_TRUE(runEventLoopUntil([&] { return !observer.failures.empty(); }));
    // Chromium's error page is up once it has loaded.
    ASSERT_TRUE(runEventLoopUntil([&] { return pageOf(webView_)->url().scheme() != "data"; }));
    runEventLoopUntil([] { return false; }, 1);
    loadAndFinish(*webView_, observer, "/other");
    const std::string other = origin_ + "/other";
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"started " + c.url, "failed " + c.url, "started " + other,
                                        "committed " + other, "finished " + other}));
    ASSERT_EQ(observer.failures.size(), 1u);
    const ORVPageLoadFailure& failure = observer.failures[0];
    EXPECT_EQ(failure.url, c.url);
    EXPECT_EQ(failure.domain, c.domain);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.tls, c.tls);
    EXPECT_NE(failure.message.find(c.messageHolds), std::string::npos) << failure.message;
    webView_->removeFromSuperview();
  }
}

// A load the navigation delegate refuses is stopped: neither its failure
// nor its finish is told, nor its start when the request itself is refused.
// A redirect refused on the way was told started.
TEST_F(ORVQtWebViewLifeTest, ALoadTheNavigationDelegateRefusesIsNotToldAsFailed) {
  RecordingObserver observer;
  RefusingDelegate delegate;
  webView_ = webViewHeardBy(observer);
  ASSERT_NE(webView_, nullptr);
  webView_->setNavigationDelegate(&delegate);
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
    ASSERT_TRUE(runEventLoopUntil([&] {
      return std::any_of(delegate.asked.begin() + refusals, delegate.asked.end(),
                         [](const std::string& url) { return url.find("refused") != std::string::npos; });
    }));
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
    std::vector<std::string> expected = c.told;
    for (const char* event : {"started ", "committed ", "finished "}) expected.push_back(event + hello);
    EXPECT_EQ(std::vector<std::string>(observer.events.begin() + before, observer.events.end()), expected);
    EXPECT_TRUE(observer.failures.empty());
    EXPECT_EQ(webView_->url(), hello);  // the page shown before stays
  }
}

// A load that a newer one replaces before its page came is cancelled:
// neither failed nor finished.
TEST_F(ORVQtWebViewLifeTest, ALoadReplacedByANewerOneIsNotToldAsFailed) {
  RecordingObserver observer;
  webView_ = webViewHeardBy(observer);
  ASSERT_NE(webView_, nullptr);
  const std::string slow = origin_ + "/slow";
  webView_->loadRequest(slow);
  ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("started " + slow) == 1; }));
  ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
  slow_.release();
  const std::string hello = origin_ + "/hello";
  EXPECT_EQ(observer.events, (std::vector<std::string>{"started " + slow, "started " + hello,
                                                       "committed " + hello, "finished " + hello}));
  EXPECT_TRUE(observer.failures.empty());
}

// The render process of the view is killed from outside: the end is told
// once, as a crash, and a load of the same page on the same view (also from
// the observer's own call) runs in a new render process whose page speaks again.
TEST_F(ORVQtWebViewLifeTest, AKilledRenderProcessIsToldOnceAndTheNextLoadRunsInANewOne) {
  for (bool loadFromTheObserver : {true, false}) {
    SCOPED_TRACE(loadFromTheObserver ? "loaded again by the observer" : "loaded again afterwards");
    RecordingObserver observer;
    RecordingHandler handler;
    webView_ = webViewHeardBy(observer, &handler);
    ASSERT_NE(webView_, nullptr);
    const std::string hello = origin_ + "/hello";
    webView_->loadRequest(hello);
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return handler.messages.size() == 1 && observer.count("finished " + hello); }));
    if (loadFromTheObserver) observer.onEnd = [&] { webView_->loadRequest(hello); };
    const qint64 first = pageOf(webView_)->renderProcessPid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(first), SIGKILL), 0);
    ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("ended") == 1; }));
    if (!loadFromTheObserver) webView_->loadRequest(hello);
    ASSERT_TRUE(runEventLoopUntil([&] {
      return handler.messages.size() == 2 && observer.count("finished " + hello) == 2;
    })) << "the page did not speak again after its render process ended";
    EXPECT_EQ(observer.ends, std::vector<ORVWebProcessEnd>{ORVWebProcessEnd::Crashed});
    EXPECT_EQ(observer.events, (std::vector<std::string>{"started " + hello, "committed " + hello,
                                                         "finished " + hello, "ended", "started " + hello,
                                                         "committed " + hello, "finished " + hello}));
    EXPECT_EQ(handler.messages[1], R"({"page":"hello"})");
    const qint64 now = pageOf(webView_)->renderProcessPid();
    EXPECT_GT(now, 0);
    EXPECT_NE(now, first) << "the killed render process still shows the page";
    webView_->removeFromSuperview();
  }
}

// A user script runs at the start of each document of the top frame, before
// the page's first script, and not in the page's frames; off the main thread,
// or holding NUL, none is added.
TEST_F(ORVQtWebViewLifeTest, AUserScriptRunsInTheTopFrameBeforeThePagesScriptsAndNotInItsFrames) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  bool offMain = true;
  std::thread([&] {
    offMain = webView_->userContentController().addUserScript("window.orvaneOffMain = 1;");
  }).join();
  EXPECT_FALSE(offMain);
  EXPECT_FALSE(
      webView_->userContentController().addUserScript(std::string("window.orvaneOffMain = 2;") + '\0'));
  ASSERT_TRUE(
      webView_->userContentController().addUserScript("window.orvaneEarly = (window.orvaneEarly || 0) + 1;"));
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    webView_->loadRequest(origin_ + "/top");
    ASSERT_TRUE(runEventLoopUntil([&] { return handler.messages.size() == static_cast<size_t>(load); }));
    EXPECT_EQ(nlohmann::json::parse(handler.messages.back()),
              nlohmann::json::parse(R"({"early":1,"offMain":"absent","frame":"absent"})"));
  }
}

// With a website data folder, the page's local storage is written under
// <folder>/data (the cache under <folder>/cache, each the user's alone) and
// not where Qt's default profile keeps it; web views of one folder share one
// profile.
TEST_F(ORVQtWebViewLifeTest, WebsiteDataOfAFolderIsKeptUnderItAndNotInTheDefaultPlace) {
  const std::string folder = dir_ + "/site/games";
  const std::string otherFolder = dir_ + "/other-site";
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(folder + "/"));
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  QWebEngineProfile* profile = pageOf(webView_)->profile();
  ASSERT_NE(profile, QWebEngineProfile::defaultProfile());
  EXPECT_FALSE(profile->isOffTheRecord());
  EXPECT_EQ(profile->persistentStoragePath().toStdString(), folder + "/data");
  EXPECT_EQ(profile->cachePath().toStdString(), folder + "/cache");
  for (const std::string& made : {folder, folder + "/data", folder + "/cache"}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }

  const std::string marker =
      "orvane-marker-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  webView_->loadRequest(origin_ + "/store?" + marker);
  ASSERT_TRUE(runEventLoopUntil([&] { return !handler.messages.empty(); }));
  EXPECT_EQ(handler.messages[0], R"({"stored":")" + marker + R"("})");
  EXPECT_TRUE(runEventLoopUntil([&] { return folderHolds(folder + "/data", marker); }))
      << "the local storage never reached " << folder << "/data";
  QWebEngineProfile* defaults = QWebEngineProfile::defaultProfile();
  for (const QString& place : {defaults->persistentStoragePath(), defaults->cachePath()}) {
    if (!place.isEmpty()) {
      EXPECT_FALSE(folderHolds(place.toStdString(), marker)) << place.toStdString();
    }
  }

  // One profile per folder: the same for the same folder, another for another.
  auto profileOfANewView = [&] {
    auto webView = ORVQtWebView::create(container_->bounds());
    return webView ? pageOf(webView)->profile() : nullptr;
  };
  EXPECT_EQ(profileOfANewView(), profile);
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(otherFolder));
  QWebEngineProfile* other = profileOfANewView();
  EXPECT_NE(other, profile);
  EXPECT_NE(other, QWebEngineProfile::defaultProfile());
  EXPECT_TRUE(std::filesystem::is_directory(otherFolder + "/data"));
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(folder));
  EXPECT_EQ(profileOfANewView(), profile);
}

// Ephemeral website data wins over a folder: one off-the-record profile for
// every view, the page's storage works, the folder is never made.
TEST_F(ORVQtWebViewLifeTest, EphemeralWebsiteDataIsOneProfileKeptInMemory) {
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(dir_ + "/site"));
  ORVSettings::setEphemeralWebsiteData(true);
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  QWebEngineProfile* profile = pageOf(webView_)->profile();
  EXPECT_TRUE(profile->isOffTheRecord());
  EXPECT_NE(profile, QWebEngineProfile::defaultProfile());
  webView_->loadRequest(origin_ + "/store?in-memory");
  ASSERT_TRUE(runEventLoopUntil([&] { return !handler.messages.empty(); }));
  EXPECT_EQ(handler.messages[0], R"({"stored":"in-memory"})");
  auto second = ORVQtWebView::create(container_->bounds());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(pageOf(second)->profile(), profile);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/site"));
}

// A folder that cannot be made is refused with an ERROR line, and the view
// is made in Qt's default profile, and loads.
TEST_F(ORVQtWebViewLifeTest, AWebsiteDataFolderThatCannotBeMadeLeavesTheDefaultProfile) {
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
    EXPECT_EQ(pageOf(webView_)->profile(), QWebEngineProfile::defaultProfile());
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
    const std::string log = loggedText(dir_ + "/OrvaneGame.log");
    const std::string line = "the website data folder " + folder + " cannot be made";
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.rfind("ORVLogger(ERROR)", at), std::string::npos);
    webView_->removeFromSuperview();
  }
}

// A web view dropped in the middle of a load tells its observer nothing more.
TEST_F(ORVQtWebViewLifeTest, AWebViewThatGoesTellsNothingMore) {
  RecordingObserver observer;
  size_t toldBefore = 0;
  {
    auto webView = webViewHeardBy(observer);
    ASSERT_NE(webView, nullptr);
    webView->loadRequest(origin_ + "/slow");
    ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("started " + origin_ + "/slow") == 1; }));
    webView->removeFromSuperview();
    toldBefore = observer.events.size();
  }
  slow_.release();
  runEventLoopUntil([] { return false; }, 2);
  EXPECT_EQ(observer.events.size(), toldBefore);
}

}  // namespace
