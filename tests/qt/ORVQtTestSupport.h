// Test support for the real Qt views: a QApplication on the display that
// xvfb-run provides, a window holding a container view, and a wait that runs
// Qt's event loop until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

#include "orvane/qt/ORVQt.h"

// The process's QApplication, made on first use. Chromium's sandbox cannot
// run as root, and there is no GPU under xvfb: the tests turn both off in
// their own environment, unless it already says otherwise.
inline QApplication& testApplication() {
  static QApplication* application = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "orvane-qt-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

// Runs Qt's event loop until `done` answers true; false when it did not
// within `seconds` (a guard against a hang, not a measure of speed).
inline bool runEventLoopUntil(const std::function<bool()>& done, int seconds = 60) {
  testApplication();
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > qint64{seconds} * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// A shown 400x300 window whose only child is a container view of the Qt backend.
class ORVQtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 300);
    container_ = ORVQt::createContainerView();
    ASSERT_NE(container_, nullptr);
    QWidget* widget = ORVQt::widgetOf(container_);
    widget->setParent(window_.get());
    widget->setGeometry(0, 0, 400, 300);
    window_->show();
    ASSERT_TRUE(runEventLoopUntil([&] { return container_->bounds().width >= 400; }));
  }

  void TearDown() override {
    container_.reset();
    window_.reset();
    runEventLoopUntil([] { return false; }, 0);
  }

  std::unique_ptr<QWidget> window_;
  std::shared_ptr<ORVView> container_;
};
