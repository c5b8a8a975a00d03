// gtk-host: the smallest GTK host application of OrvaneGameEngineKit. It opens
// a window, shows one game in it and prints every callback of its delegate.
//
// The game service comes from the library's settings: ORVANE_PROD_ENDPOINT,
// or ORVANE_TEST_ENDPOINT, which makes the host switch the engine to the test
// service. ORVANE_EXAMPLE_TOKEN (the access token), ORVANE_EXAMPLE_GAME (the
// game id) and ORVANE_EXAMPLE_LOG_FILE (the log file) override the defaults.
// With --quit-after-first-message the program ends once the game has spoken:
// status 0, or 1 when the join failed instead.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "orvane/OrvaneGameEngine.h"
#include "orvane/gtk/ORVGtk.h"

namespace {

std::string environmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Ends the main loop from any thread: the quit runs on the main thread.
void quitMainLoop() {
  g_idle_add(
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The host's delegate. The engine calls it on the main thread (page messages)
// and on the completion thread (service answers), so it only prints, one
// whole line at a time, and leaves the main loop through quitMainLoop().
class PrintingDelegate : public ORVGameEngineEventProtocol {
 public:
  explicit PrintingDelegate(bool quitAfterFirstMessage) : quitAfterFirstMessage_(quitAfterFirstMessage) {}

  void onMessage(const std::string& key, const std::string& message) override {
    std::printf("onMessage key=%s message=%s\n", key.c_str(), message.c_str());
    std::fflush(stdout);
    // The engine reports a failed join under "GAME_STATE"; the page's own
    // messages come under its keys.
    if (key == ORVOptionIDGameState) failed_ = true;
    if (quitAfterFirstMessage_) quitMainLoop();
  }

  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::optional<std::string>& reason) override {
    std::printf("onSetOptionResult operationId=%lld optionId=%s result=%d reason=%s\n",
                static_cast<long long>(operationId), optionId.c_str(), result ? 1 : 0,
                reason ? reason->c_str() : "(none)");
    std::fflush(stdout);
  }

  void onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::string& outOption) override {
    std::printf("onGetOptionResult operationId=%lld optionId=%s result=%d outOption=%s\n",
                static_cast<long long>(operationId), optionId.c_str(), result ? 1 : 0, outOption.c_str());
    std::fflush(stdout);
  }

  bool failed() const { return failed_; }

 private:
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
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "gtk-host: no display\n");
    return 1;
  }
  std::printf("gtk-host: OrvaneGameEngineKit %s\n", OrvaneGameEngine::getVersion().c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "OrvaneGameEngineKit GTK host");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  std::shared_ptr<ORVView> container = ORVGtk::createContainerView();
  gtk_container_add(GTK_CONTAINER(window), ORVGtk::widgetOf(container));
  gtk_widget_show_all(window);

  // The context holds the delegate weakly: the host keeps it alive.
  auto delegate = std::make_shared<PrintingDelegate>(quitAfterFirstMessage);
  auto context = std::make_shared<ORVGameContext>();
  context->setAppId("example-app");
  context->setUid("example-user");
  context->setNaloToken(environmentOr("ORVANE_EXAMPLE_TOKEN", "example-token"));
  context->setDelegate(delegate);
  const char* logFile = std::getenv("ORVANE_EXAMPLE_LOG_FILE");
  context->setLogconfig(logFile != nullptr ? std::make_shared<ORVLogConfig>(logFile)
                                           : std::make_shared<ORVLogConfig>());

  OrvaneGameEngine& engine = OrvaneGameEngine::sharedInstance();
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
    std::fprintf(stderr, "gtk-host: the game did not load (status %lld)\n", static_cast<long long>(status));
    return 1;
  }

  gtk_main();
  engine.leaveGame();
  return delegate->failed() ? 1 : 0;
}
