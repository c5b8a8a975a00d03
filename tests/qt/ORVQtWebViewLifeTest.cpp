// The Qt web view's side of the game's life, with the real Qt WebEngine, in
// what Chromium does its own way: loads that fail (a closed port, a
// certificate Chromium does not trust, a peer without TLS) or that the
// navigation delegate refuses, the render process killed and a load in a new
// one, the web inspector setting, and the profiles that keep website data.
// The cases both toolkits share (tests/realview/ORVWebViewLifeCases.cpp) are
// instantiated here with Qt.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"
#include "platform/qt/ORVQtWebView.h"
#include "tests/qt/ORVQtRealView.h"
#include "tests/qt/ORVQtTestSupport.h"
#include "tests/realview/ORVWebViewLifeFixture.h"
#include "tests/service/ORVTestCertificates.h"
#include "tests/support/ORVTestFolder.h"
#include "tests/support/ORVTestPorts.h"

namespace orvtest {
namespace {

class ORVQtWebViewLifeTest : public ORVWebViewLifeTest {
 protected:
  static QWebEnginePage* pageOf(const std::shared_ptr<ORVWebView>& webView) {
    return std::static_pointer_cast<ORVQtWebView>(webView)->page();
  }
};

// A failure is told once, with Qt's error domain and Chromium's code, after
// the load's start; Chromium's error page is no load of its own, and the
// next load is told as always.
TEST_P(ORVQtWebViewLifeTest, AFailedLoadIsToldOnceWithItsErrorAndTheErrorPageIsNoLoad) {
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
TEST_P(ORVQtWebViewLifeTest, ALoadTheNavigationDelegateRefusesIsNotToldAsFailed) {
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

// The render process of the view is killed from outside: the end is told
// once, as a crash, and a load of the same page on the same view (also from
// the observer's own call) runs in a new render process whose page speaks again.
TEST_P(ORVQtWebViewLifeTest, AKilledRenderProcessIsToldOnceAndTheNextLoadRunsInANewOne) {
  for (bool loadFromTheObserver : {true, false}) {
    SCOPED_TRACE(loadFromTheObserver ? "loaded again by the observer" : "loaded again afterwards");
    RecordingObserver observer;
    RecordingHandler handler;
    webView_ = webViewHeardBy(observer, &handler);
    ASSERT_NE(webView_, nullptr);
    const std::string hello = origin_ + "/hello";
    webView_->loadRequest(hello);
    ASSERT_TRUE(runEventLoopUntil([&] {
      return handler.messages.size() == 1 && observer.count("finished " + hello);
    })) << ::testing::PrintToString(observer.events)
        << " " << ::testing::PrintToString(handler.messages);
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

// The pids of this process's children whose arguments hold `type` (Chromium's --type=...).
std::vector<pid_t> childrenOfType(const std::string& type) {
  std::vector<pid_t> found;
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != parent || state == "Z") continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if ((arguments + '\0').find("--type=" + type + '\0') != std::string::npos)
      found.push_back(std::stoi(name));
  }
  return found;
}

// The web engine's zygotes (the helpers that start render processes) are
// killed, and then the page's render process: every later load ends at once.
// The end is told once per load, as the web engine unusable from the first
// load that cannot start, and nothing loads again by itself.
TEST_P(ORVQtWebViewLifeTest, AWebEngineWhoseZygotesAreGoneIsToldUnusableAndNothingSpins) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  const std::string hello = origin_ + "/hello";
  webView_->loadRequest(hello);
  ASSERT_TRUE(
      runEventLoopUntil([&] { return handler.messages.size() == 1 && observer.count("finished " + hello); }));
  const std::vector<pid_t> zygotes = childrenOfType("zygote");
  if (zygotes.empty()) GTEST_SKIP() << "this web engine runs no zygote";
  for (pid_t zygote : zygotes) ASSERT_EQ(kill(zygote, SIGKILL), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return childrenOfType("zygote").empty(); }));
  const qint64 renderer = pageOf(webView_)->renderProcessPid();
  ASSERT_GT(renderer, 0);
  kill(static_cast<pid_t>(renderer), SIGKILL);  // it may have gone with its zygote
  ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("ended") == 1; }));
  for (size_t load = 1; load <= 3; ++load) {
    SCOPED_TRACE(load);
    webView_->loadRequest(hello);
    ASSERT_TRUE(runEventLoopUntil([&] { return observer.count("ended") == load + 1; }))
        << ::testing::PrintToString(observer.events);
    EXPECT_EQ(observer.ends.back(), ORVWebProcessEnd::EngineUnusable);
  }
  // Nothing loads again by itself: the count stays while the loop runs on.
  bool ticked = false;
  QTimer::singleShot(500, [&] { ticked = true; });
  ASSERT_TRUE(runEventLoopUntil([&] { return ticked; }));
  EXPECT_EQ(observer.count("ended"), 4u);
  EXPECT_EQ(handler.messages.size(), 1u);
  webView_->removeFromSuperview();
}

// Qt can hand a page's scripts to a render frame that has gone (seen after a
// render process was killed): the document then comes without the bridge. It
// is loaded again with the scripts, and the observer hears one load.
TEST_P(ORVQtWebViewLifeTest, ADocumentThatCameWithoutTheBridgeIsLoadedAgainWithItAsOneLoad) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  // What the lost scripts leave: a page with none of its scripts.
  pageOf(webView_)->scripts().clear();
  const std::string hello = origin_ + "/hello";
  webView_->loadRequest(hello);
  ASSERT_TRUE(runEventLoopUntil([&] { return handler.messages.size() == 1 && observer.count("finished " + hello); }))
      << ::testing::PrintToString(observer.events);
  EXPECT_EQ(handler.messages[0], R"({"page":"hello"})");
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"started " + hello, "committed " + hello, "finished " + hello}));
  EXPECT_EQ(handler.messages.size(), 1u);
  // A document that has the bridge is not loaded again.
  webView_->loadRequest(hello + "?again");
  ASSERT_TRUE(runEventLoopUntil([&] { return handler.messages.size() == 2 && observer.count("finished " + hello) == 2; }));
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_EQ(handler.messages.size(), 2u);
  EXPECT_EQ(observer.events.size(), 6u) << ::testing::PrintToString(observer.events);
}

// The view's context menu offers the web inspector when the setting says so,
// and "Inspect" shows it for the page; without the setting Qt's own menu has
// no way to it.
TEST_P(ORVQtWebViewLifeTest, TheWebInspectorFollowsTheSetting) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    ORVSettings::setDeveloperTools(on);
    RecordingObserver observer;
    webView_ = webViewHeardBy(observer);
    ASSERT_NE(webView_, nullptr);
    ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
    QWebEngineView* view = std::static_pointer_cast<ORVQtWebView>(webView_)->widget();
    ASSERT_TRUE(runEventLoopUntil([&] { return view->focusProxy() != nullptr; }));
    auto openMenu = []() -> QMenu* {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) return menu;
      }
      return nullptr;
    };
    // A right click in the page, pressed again until the page has taken it.
    QMenu* menu = nullptr;
    ASSERT_TRUE(runEventLoopUntil([&] {
      const QPointF at(50, 50);
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, view->mapToGlobal(at), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->focusProxy(), &click);
      }
      runEventLoopUntil([&] { return (menu = openMenu()) != nullptr; }, 1);
      return menu != nullptr;
    }));
    QAction* inspect = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == "Inspect") inspect = action;
    }
    EXPECT_EQ(inspect != nullptr, on);
    if (inspect) {
      inspect->trigger();
      EXPECT_TRUE(runEventLoopUntil([&] { return pageOf(webView_)->devToolsPage() != nullptr; }));
    }
    menu->close();
    webView_->removeFromSuperview();
  }
}

// With a website data folder, the page's local storage is written under
// <folder>/data (the cache under <folder>/cache, each the user's alone) and
// not where Qt's default profile keeps it; web views of one folder share one
// profile.
TEST_P(ORVQtWebViewLifeTest, WebsiteDataOfAFolderIsKeptUnderItAndNotInTheDefaultPlace) {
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
TEST_P(ORVQtWebViewLifeTest, EphemeralWebsiteDataIsOneProfileKeptInMemory) {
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
TEST_P(ORVQtWebViewLifeTest, AWebsiteDataFolderThatCannotBeMadeLeavesTheDefaultProfile) {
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
TEST_P(ORVQtWebViewLifeTest, AWebViewThatGoesTellsNothingMore) {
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

INSTANTIATE_TEST_SUITE_P(Qt, ORVWebViewLifeTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVQtWebViewLifeTest, ::testing::Values(&qtToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
