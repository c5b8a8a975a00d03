// The game cases both toolkits share (tests/realview/ORVGameCases.cpp,
// ORVGameLifeCases.cpp, ORVPageDialogCases.cpp), run in a Qt host: the real
// Qt WebEngine view in a Qt window, Chromium's render processes for the web
// process; and what only Qt needs: the page's beforeunload question, which
// Qt asks through its confirm dialog.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWebEngineView>

#include "orvane/qt/ORVQt.h"
#include "tests/qt/ORVQtRealView.h"
#include "tests/realview/ORVGameFixture.h"
#include "tests/realview/ORVGameLifeCases.h"
#include "tests/realview/ORVPageDialogCases.h"
#include "tests/realview/ORVPageNavigationCases.h"

namespace orvtest {
namespace {

class ORVQtPageDialogTest : public ORVPageDialogTest {};

// After a click (Chromium asks a page's beforeunload handler only once the
// user has touched the page), the page with a beforeunload handler leaves:
// Qt asks it through its confirm dialog, which is told as the beforeunload
// question and answered "leave", never the confirm's false.
TEST_P(ORVQtPageDialogTest, BeforeUnloadAfterAUsersClickIsToldAsSuchAndThePageLeaves) {
  join("dialogs");
  auto* view = qobject_cast<QWebEngineView*>(ORVQt::widgetOf(engine().webview()));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(runUntil([&] { return view->focusProxy() != nullptr; }));
  view->window()->activateWindow();
  // Clicked until the page hears it: the first may come before the page is drawn.
  ASSERT_TRUE(runUntil(
      [&] {
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        return runUntil([&] { return !delegate_->messagesFor("clicked").empty(); }, 1);
      },
      30))
      << "the click did not reach the page";
  const size_t readyBefore = delegate_->messagesFor("ready").size();
  ASSERT_EQ(engine().setOptionWithOperationId(22, "LEAVE", "{}"), ORVStatusOK);
  ASSERT_TRUE(runUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore; }, 30));
  EXPECT_EQ(nlohmann::json::parse(delegate_->messagesFor("ready").back())["search"], "?left=1");
  // Qt asked the beforeunload question on the way, and it was told as such.
  ASSERT_FALSE(dialogs_->dialogs().empty());
  for (const ORVPageDialog& dialog : dialogs_->dialogs()) {
    EXPECT_EQ(dialog.kind, ORVPageDialog::Kind::BeforeUnload);
    EXPECT_FALSE(dialog.answerAwaited);
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Qt, ORVRealGameTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVGameLifeTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVPageNavigationTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVPageDialogTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVQtPageDialogTest, ::testing::Values(&qtToolkit()), toolkitName);

}  // namespace orvtest
