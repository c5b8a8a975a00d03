// A real web view's own life, in every toolkit: the top frame's loads as its
// load observer hears them, a load replaced by a newer one, loads that fail
// (a closed port, a certificate the web engine does not trust, a peer without
// TLS) or that the navigation delegate refuses, user scripts, the page
// process killed and a load in a new one, the stores that keep website data,
// and a web view that goes in the middle of a load. Each toolkit's test
// program instantiates these cases; what only one web engine does is in that
// toolkit's own WebViewLife test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/realview/ORVWebViewLifeFixture.h"
#include "tests/support/ORVTestPorts.h"

namespace orvtest {

TEST_P(ORVWebViewLifeTest, ALoadIsToldStartedCommittedAndFinishedUnderItsAddressWithoutQuery) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  const std::string hello = origin_ + "/hello";
  const std::string other = origin_ + "/other";
  webView_->loadRequest(hello + "?roomId=r1&token=t#top");
  ASSERT_TRUE(runUntil([&] { return observer.count("finished " + hello) == 1; }));
  webView_->loadRequest(other + "#only-a-fragment");
  ASSERT_TRUE(runUntil([&] { return observer.count("finished " + other) == 1; }));
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"started " + hello, "committed " + hello, "finished " + hello,
                                      "started " + other, "committed " + other, "finished " + other}));
  // The view's own address keeps what the page was loaded with.
  EXPECT_EQ(webView_->url(), other + "#only-a-fragment");
  EXPECT_EQ(handler.messages, std::vector<std::string>{R"({"page":"hello"})"});
}

// A load that a newer one replaces before its page came is cancelled by
// the web engine: neither failed nor finished.
TEST_P(ORVWebViewLifeTest, ALoadReplacedByANewerOneIsNotToldAsFailed) {
  RecordingObserver observer;
  webView_ = webViewHeardBy(observer);
  ASSERT_NE(webView_, nullptr);
  const std::string slow = origin_ + "/slow";
  webView_->loadRequest(slow);
  ASSERT_TRUE(runUntil([&] { return observer.count("started " + slow) == 1; }));
  ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
  slow_.release();
  const std::string hello = origin_ + "/hello";
  EXPECT_EQ(observer.events, (std::vector<std::string>{"started " + slow, "started " + hello,
                                                       "committed " + hello, "finished " + hello}));
  EXPECT_TRUE(observer.failures.empty());
}

// A user script runs at the start of each document of the top frame, before
// the page's first script, and not in the page's frames; off the main thread,
// or holding NUL, none is added.
TEST_P(ORVWebViewLifeTest, AUserScriptRunsInTheTopFrameBeforeThePagesScriptsAndNotInItsFrames) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  bool offMain = true;
  std::thread([&] {
    offMain = webView_->userContentController().addUserScript("window.orvaneOffMain = 1;");
  }).join();
  EXPECT_FALSE(offMain);
  // WebKit would run a script holding NUL cut short at it.
  EXPECT_FALSE(
      webView_->userContentController().addUserScript(std::string("window.orvaneOffMain = 2;") + '\0'));
  ASSERT_TRUE(
      webView_->userContentController().addUserScript("window.orvaneEarly = (window.orvaneEarly || 0) + 1;"));
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    webView_->loadRequest(origin_ + "/top");
    ASSERT_TRUE(runUntil([&] { return handler.messages.size() == static_cast<size_t>(load); }));
    EXPECT_EQ(nlohmann::json::parse(handler.messages.back()),
              nlohmann::json::parse(R"({"early":1,"offMain":"absent","frame":"absent"})"));
  }
}

// A failure is told once, with the web engine's error, after the load's
// start; the page the web engine then shows about it is no load of its own,
// and the next load is told as always.
TEST_P(ORVWebViewLifeTest, AFailedLoadIsToldOnceWithItsErrorAndTheErrorPageIsNoLoad) {
  const int closedPort = closedLoopbackPort();
  ASSERT_GT(closedPort, 0);
  const std::string https = httpsOrigin();
  ASSERT_FALSE(https.empty());
  struct Case {
    const char* what;
    std::string url;
    ORVLoadFailureCause cause;
    bool tls;
  } cases[] = {
      {"a closed loopback port", "http://127.0.0.1:" + std::to_string(closedPort) + "/hello",
       ORVLoadFailureCause::ClosedPort, false},
      {"a certificate signed by a CA the web engine does not know", https + "/hello",
       ORVLoadFailureCause::UnknownAuthority, true},
      {"a peer that speaks no TLS", "https://127.0.0.1:" + std::to_string(httpPort_) + "/hello",
       ORVLoadFailureCause::PeerWithoutTls, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingObserver observer;
    webView_ = webViewHeardBy(observer);
    ASSERT_NE(webView_, nullptr);
    webView_->loadRequest(c.url + "?q=1#f");
    ASSERT_TRUE(runUntil([&] { return !observer.failures.empty(); }));
    ASSERT_TRUE(toolkit().waitForErrorPage(webView_, c.url + "?q=1#f", 60));
    ASSERT_NO_FATAL_FAILURE(
        expectOneFailureThenTheNextLoad(observer, c.url, toolkit().expectedFailure(c.cause), c.tls));
    webView_->removeFromSuperview();
  }
}

// A load the navigation delegate refuses is stopped: neither its failure
// (the web engine cancels it) nor its finish is told, nor its start when the
// request itself is refused. A redirect refused on the way was told started.
TEST_P(ORVWebViewLifeTest, ALoadTheNavigationDelegateRefusesIsNotToldAsFailed) {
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
    ASSERT_TRUE(runUntil([&] {
      return std::any_of(delegate.asked.begin() + refusals, delegate.asked.end(),
                         [](const std::string& url) { return url.find("refused") != std::string::npos; }) &&
             !toolkit().isLoading(webView_);
    }));
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
    std::vector<std::string> expected = c.told;
    for (const char* event : {"started ", "committed ", "finished "}) expected.push_back(event + hello);
    EXPECT_EQ(std::vector<std::string>(observer.events.begin() + before, observer.events.end()), expected);
    EXPECT_TRUE(observer.failures.empty());
    EXPECT_EQ(webView_->url(), hello);  // the page shown before stays
  }
}

// The page process of the view (WebKit's web process, Chromium's render
// process, found among this process's descendants) is killed from outside:
// the end is told once, as a crash, and a load of the same page on the same
// view (also from the observer's own call) runs in a new page process whose
// page speaks again.
TEST_P(ORVWebViewLifeTest, AKilledPageProcessIsToldOnceAndTheNextLoadRunsInANewOne) {
  for (bool loadFromTheObserver : {true, false}) {
    SCOPED_TRACE(loadFromTheObserver ? "loaded again by the observer" : "loaded again afterwards");
    ASSERT_NO_FATAL_FAILURE(endThePageProcessThenLoadAgain(
        [](pid_t pid) { ASSERT_EQ(kill(pid, SIGKILL), 0); }, ORVWebProcessEnd::Crashed, loadFromTheObserver));
  }
}

namespace {

// A marker no earlier run can have left in a folder.
std::string uniqueMarker() {
  std::random_device random;
  std::string marker = "orvane-marker-";
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    marker += part;
  }
  return marker;
}

}  // namespace

// With a website data folder, the page's local storage is written under
// <folder>/data (the cache under <folder>/cache, each the user's alone) and
// not where the toolkit's default store keeps it; web views of one folder
// share one store.
TEST_P(ORVWebViewLifeTest, WebsiteDataOfAFolderIsKeptUnderItAndNotInTheDefaultPlace) {
  const std::string folder = dir_ + "/site/games";
  const std::string otherFolder = dir_ + "/other-site";
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(folder + "/"));
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  const ORVWebsiteDataStore data = toolkit().websiteDataOf(webView_);
  ASSERT_FALSE(data.isDefault);
  EXPECT_FALSE(data.ephemeral);
  EXPECT_EQ(data.dataFolder, folder + "/data");
  EXPECT_EQ(data.cacheFolder, folder + "/cache");
  for (const std::string& made : {folder, folder + "/data", folder + "/cache"}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }

  const std::string marker = uniqueMarker();
  webView_->loadRequest(origin_ + "/store?" + marker);
  ASSERT_TRUE(runUntil([&] { return !handler.messages.empty(); }));
  EXPECT_EQ(handler.messages[0], R"({"stored":")" + marker + R"("})");
  EXPECT_TRUE(runUntil([&] { return folderHolds(folder + "/data", marker); }))
      << "the local storage never reached " << folder << "/data";
  for (const std::string& place : toolkit().defaultWebsiteDataFolders()) {
    EXPECT_FALSE(folderHolds(place, marker)) << place;
  }

  // One store per folder: the same for the same folder, another for another.
  auto storeOfANewView = [&]() -> ORVWebsiteDataStore {
    auto webView = platform_->createWebView(container_->bounds());
    return webView ? toolkit().websiteDataOf(webView) : ORVWebsiteDataStore{};
  };
  EXPECT_EQ(storeOfANewView().store, data.store);
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(otherFolder));
  const ORVWebsiteDataStore other = storeOfANewView();
  EXPECT_NE(other.store, nullptr);
  EXPECT_NE(other.store, data.store);
  EXPECT_FALSE(other.isDefault);
  EXPECT_TRUE(std::filesystem::is_directory(otherFolder + "/data"));
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(folder));
  EXPECT_EQ(storeOfANewView().store, data.store);
}

// Ephemeral website data wins over a folder: one store for every view, data
// in memory only (the page's storage works), the folder never made.
TEST_P(ORVWebViewLifeTest, EphemeralWebsiteDataIsOneStoreKeptInMemory) {
  ASSERT_TRUE(ORVSettings::setWebsiteDataFolder(dir_ + "/site"));
  ORVSettings::setEphemeralWebsiteData(true);
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  const ORVWebsiteDataStore data = toolkit().websiteDataOf(webView_);
  EXPECT_TRUE(data.ephemeral);
  EXPECT_FALSE(data.isDefault);
  webView_->loadRequest(origin_ + "/store?in-memory");
  ASSERT_TRUE(runUntil([&] { return !handler.messages.empty(); }));
  EXPECT_EQ(handler.messages[0], R"({"stored":"in-memory"})");
  auto second = platform_->createWebView(container_->bounds());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(toolkit().websiteDataOf(second).store, data.store);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/site"));
}

// A folder that cannot be made is refused with an ERROR line, and the view
// is made in the toolkit's default store, and loads.
TEST_P(ORVWebViewLifeTest, AWebsiteDataFolderThatCannotBeMadeLeavesTheDefaultStore) {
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
    EXPECT_TRUE(toolkit().websiteDataOf(webView_).isDefault);
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
    const std::string log = logText();
    const std::string line = "the website data folder " + folder + " cannot be made";
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.rfind("ORVLogger(ERROR)", at), std::string::npos);
    webView_->removeFromSuperview();
  }
}

// A web view dropped in the middle of a load (its page come, or held by the
// server) tells its observer nothing more, and the toolkit objects it owned go.
TEST_P(ORVWebViewLifeTest, AWebViewThatGoesMidLoadTellsNothingMoreAndLeavesNothingBehind) {
  struct Case {
    const char* path;
    bool held;  // the server holds the page until the view has gone
  } cases[] = {{"/hello", false}, {"/slow", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingObserver observer;
    std::unique_ptr<ORVWebViewObjectWatch> watch = toolkit().watchObjects();
    size_t toldBefore = 0;
    {
      auto webView = webViewHeardBy(observer);
      ASSERT_NE(webView, nullptr);
      watch->watch(webView);
      webView->loadRequest(origin_ + c.path);
      ASSERT_TRUE(runUntil([&] { return observer.count("started " + origin_ + c.path) == 1; }));
      webView->removeFromSuperview();
      toldBefore = observer.events.size();
    }
    if (c.held) slow_.release();
    EXPECT_TRUE(runUntil([&] { return watch->alive() == 0; })) << watch->alive() << " objects left";
    // Whatever the web engine had still to tell has had its time.
    runUntil([] { return false; }, 2);
    EXPECT_EQ(observer.events.size(), toldBefore) << ::testing::PrintToString(observer.events);
  }
}

}  // namespace orvtest
