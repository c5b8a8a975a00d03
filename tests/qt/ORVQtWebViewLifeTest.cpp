// The Qt web view's life in what only Qt WebEngine does: the web engine
// unusable once its zygotes are gone, a document that came without the
// page's scripts, and the web inspector offered in the view's menu. The cases
// every toolkit shares (tests/realview/ORVWebViewLifeCases.cpp) are
// instantiated here with Qt.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/ORVSettings.h"
#include "platform/qt/ORVQtWebView.h"
#include "tests/qt/ORVQtRealView.h"
#include "tests/qt/ORVQtTestSupport.h"
#include "tests/realview/ORVWebViewLifeFixture.h"

namespace orvtest {
namespace {

class ORVQtWebViewLifeTest : public ORVWebViewLifeTest {
 protected:
  static QWebEnginePage* pageOf(const std::shared_ptr<ORVWebView>& webView) {
    return std::static_pointer_cast<ORVQtWebView>(webView)->page();
  }
};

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

// Chromium's zygotes (the helpers that start render processes) are
// killed, and then the page's render process: every later load ends at once.
// The end is told once per load, as the web engine unusable from the first
// load that cannot start, and nothing loads again by itself.
TEST_P(ORVQtWebViewLifeTest, AWebEngineWhoseZygotesAreGoneIsToldUnusableAndNothingSpins) {
  RecordingObserver observer;
  RecordingHandler handler;
  ASSERT_NO_FATAL_FAILURE(showHelloIn(observer, handler));
  const std::string hello = origin_ + "/hello";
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

// Qt's own loss: Qt can hand a page's scripts to a render frame that has gone
// (seen after a render process was killed), and the document then comes
// without the bridge. It is loaded again with the scripts, and the observer
// hears one load.
TEST_P(ORVQtWebViewLifeTest, ADocumentThatCameWithoutTheBridgeIsLoadedAgainWithItAsOneLoad) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  // What the lost scripts leave: a page with none of its scripts.
  pageOf(webView_)->scripts().clear();
  const std::string hello = origin_ + "/hello";
  webView_->loadRequest(hello);
  ASSERT_TRUE(runEventLoopUntil([&] {
    return handler.messages.size() == 1 && observer.count("finished " + hello);
  })) << ::testing::PrintToString(observer.events);
  EXPECT_EQ(handler.messages[0], R"({"page":"hello"})");
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"started " + hello, "committed " + hello, "finished " + hello}));
  EXPECT_EQ(handler.messages.size(), 1u);
  // A document that has the bridge is not loaded again.
  webView_->loadRequest(hello + "?again");
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return handler.messages.size() == 2 && observer.count("finished " + hello) == 2; }));
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_EQ(handler.messages.size(), 2u);
  EXPECT_EQ(observer.events.size(), 6u) << ::testing::PrintToString(observer.events);
}

// Qt offers the web inspector in the view's context menu (WebKitGTK keeps
// developer extras as a setting of the view instead): the menu offers it when
// the setting says so, and "Inspect" shows it for the page; without the
// setting Qt's own menu has no way to it.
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

INSTANTIATE_TEST_SUITE_P(Qt, ORVWebViewLifeTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVQtWebViewLifeTest, ::testing::Values(&qtToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
