// qt-host: a small Qt Widgets host application of OrvaneGameEngineKit. A main
// window shows one game, with a tool bar of host controls (send a gift, reload,
// leave) and a status bar that shows the delegate's last callback, which it
// also prints.
//
// The game service comes from the library's settings: ORVANE_PROD_ENDPOINT,
// or ORVANE_TEST_ENDPOINT, which makes the host switch the engine to the test
// service. ORVANE_EXAMPLE_TOKEN (the access token), ORVANE_EXAMPLE_GAME (the
// game id) and ORVANE_EXAMPLE_LOG_FILE (the log file) override the defaults.
// With --quit-after-first-message the program ends once the game has spoken:
// status 0, or 1 when the join failed instead.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "orvane/OrvaneGameEngine.h"
#include "orvane/qt/ORVQt.h"

namespace {

std::string environmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The host's delegate. The engine calls it on the main thread (page messages)
// and on the completion thread (service answers), so it prints one whole line
// at a time and hands the status bar's text to the GUI thread's event loop.
class StatusDelegate : public ORVGameEngineEventProtocol {
 public:
  StatusDelegate(QMainWindow* window, bool quitAfterFirstMessage)
      : window_(window), quitAfterFirstMessage_(quitAfterFirstMessage) {}

  void onMessage(const std::string& key, const std::string& message) override {
    say("onMessage key=" + key + " message=" + message);
    // The engine reports a failed join under "GAME_STATE"; the page's own
    // messages come under its keys.
    if (key == ORVOptionIDGameState) failed_ = true;
    if (quitAfterFirstMessage_)
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  }

  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::optional<std::string>& reason) override {
    say("onSetOptionResult operationId=" + std::to_string(operationId) + " optionId=" + optionId +
        " result=" + (result ? "1" : "0") + " reason=" + reason.value_or("(none)"));
  }

  void onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::string& outOption) override {
    say("onGetOptionResult operationId=" + std::to_string(operationId) + " optionId=" + optionId +
        " result=" + (result ? "1" : "0") + " outOption=" + outOption);
  }

  bool failed() const { return failed_; }

 private:
  void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // Widgets are touched on the GUI thread only; the window may be gone by then.
    QPointer<QMainWindow> window = window_;
    QMetaObject::invokeMethod(
        qApp,
        [window, text = QString::fromStdString(line)] {
          if (window) window->statusBar()->showMessage(text);
        },
        Qt::QueuedConnection);
  }

  QPointer<QMainWindow> window_;
  const bool quitAfterFirstMessage_;
  std::atomic<bool> failed_{false};
};

}  // namespace

int main(int argc, char** argv) {
  bool quitAfterFirstMessage = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after-first-message") == 0) {
      quitAfterFirstMessage = true;
    } else {
      std::fprintf(stderr, "usage: %s [--quit-after-first-message]\n", argv[0]);
      return 2;
    }
  }
  // Chromium refuses to start as root with its sandbox on. The library never
  // turns the sandbox off: a host that runs as root (a container, a CI job)
  // decides so itself, before the QApplication exists.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  std::printf("qt-host: OrvaneGameEngineKit %s\n", OrvaneGameEngine::getVersion().c_str());

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("OrvaneGameEngineKit Qt host"));
  window.resize(800, 600);
  std::shared_ptr<ORVView> container = ORVQt::createContainerView();
  // The window takes the container's widget over; the view only watches it.
  window.setCentralWidget(ORVQt::widgetOf(container));
  QToolBar* controls = window.addToolBar(QStringLiteral("Host"));
  OrvaneGameEngine& engine = OrvaneGameEngine::sharedInstance();
  int64_t operationId = 100;
  QObject::connect(controls->addAction(QStringLiteral("Send a rose")), &QAction::triggered, &window, [&] {
    engine.setOptionWithOperationId(++operationId, ORVOptionIDSendGift, R"({"gift":"rose"})");
  });
  QObject::connect(controls->addAction(QStringLiteral("Reload")), &QAction::triggered, &window,
                   [&] { engine.reloadGame(); });
  QObject::connect(controls->addAction(QStringLiteral("Leave")), &QAction::triggered, &window,
                   [&] { engine.leaveGame(); });
  window.show();

  // The context holds the delegate weakly: the host keeps it alive.
  auto delegate = std::make_shared<StatusDelegate>(&window, quitAfterFirstMessage);
  auto context = std::make_shared<ORVGameContext>();
  context->setAppId("example-app");
  context->setUid("example-user");
  context->setNaloToken(environmentOr("ORVANE_EXAMPLE_TOKEN", "example-token"));
  context->setDelegate(delegate);
  const char* logFile = std::getenv("ORVANE_EXAMPLE_LOG_FILE");
  context->setLogconfig(logFile != nullptr ? std::make_shared<ORVLogConfig>(logFile)
                                           : std::make_shared<ORVLogConfig>());
  engine.setupEngineWithGameContext(context);
  if (std::getenv("ORVANE_TEST_ENDPOINT") != nullptr)
    engine.setOptionWithOperationId(1, ORVOptionIDSetEnv, "1");

  auto options = std::make_shared<ORVGameOptions>();
  options->setGameId(environmentOr("ORVANE_EXAMPLE_GAME", "star-catcher"));
  options->setRoomId("example-room");
  options->setUserId("example-player");
  options->setRole("player");
  options->setLanguage("en");
  int64_t status = engine.loadGameWithOptions(options, container);
  if (status != ORVStatusOK) {
    std::fprintf(stderr, "qt-host: the game did not load (status %lld)\n", static_cast<long long>(status));
    return 1;
  }

  app.exec();
  // The game leaves its container while the window still stands.
  engine.leaveGame();
  return delegate->failed() ? 1 : 0;
}
