// The Qt toolkit's loop of the `orvane` command, under a display: what Qt
// deferred (deleteLater, as Qt WebEngine does with the parts of each gone
// view) is deleted by either way of running the loop, as exec() would.
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <string>

#include "tools/orvane/ORVToolkit.h"

namespace {

TEST(ORVQtToolkitTest, BothWaysOfRunningTheLoopDeleteWhatQtDeferred) {
  std::string error;
  std::unique_ptr<ORVToolkit> toolkit = ORVStartQtToolkit("orvane test", &error);
  ASSERT_NE(toolkit, nullptr) << error;
  struct Way {
    const char* name;
    void (*run)(ORVToolkitLoop& loop);
  } ways[] = {
      {"runReady", [](ORVToolkitLoop& loop) { loop.runReady(); }},
      {"waitAndRun", [](ORVToolkitLoop& loop) { loop.waitAndRun(std::chrono::milliseconds(50)); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    QPointer<QObject> object = new QObject;
    object->deleteLater();
    // A few turns: a wait may end on another event before the deletion's turn.
    for (int turn = 0; turn < 20 && object; ++turn) way.run(toolkit->loop());
    EXPECT_TRUE(object.isNull());
  }
}

}  // namespace
