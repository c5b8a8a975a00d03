// gtk4-host: a libadwaita host application of OrvaneGameEngineKit's GTK 4
// product. An AdwApplicationWindow with an AdwHeaderBar whose button sends the
// game a rose once the game is ready; the game fills the rest of the window.
// It prints every callback of its delegate, one line each ("KEY JSON",
// "OPTION accepted: 0|1").
//
// The game service comes from the library's settings (ORVANE_PROD_ENDPOINT,
// or ORVANE_TEST_ENDPOINT); ORVANE_TOKEN is the access token and
// ORVANE_EXAMPLE_GAME the game id. With --send-gift-when-ready the button is
// pressed for the user as soon as the game is ready.
#include <adwaita.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "orvane/OrvaneGameEngine.h"
#include "orvane/gtk4/ORVGtk4.h"

namespace {

std::string environmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The host's delegate. Page messages come on the main thread, where it may
// touch the window; the service's verdicts on the completion thread, where
// it only prints.
struct Host : ORVGameEngineEventProtocol {
  GtkWidget* giftButton = nullptr;
  bool sendGiftWhenReady = false;

  void onMessage(const std::string& key, const std::string& json) override {
    g_print("%s %s\n", key.c_str(), json.c_str());
    // The game hears its room now: a gift sent before would not be shown.
    if (key == "GAME_READY" && giftButton != nullptr) {
      gtk_widget_set_sensitive(giftButton, TRUE);
      if (sendGiftWhenReady) g_signal_emit_by_name(giftButton, "clicked");
    }
  }
  void onSetOptionResult(int64_t, const std::string& id, bool ok,
                         const std::optional<std::string>&) override {
    g_print("%s accepted: %d\n", id.c_str(), ok);
  }
  void onGetOptionResult(int64_t, const std::string&, bool, const std::string&) override {}
};

struct App {
  std::shared_ptr<Host> host = std::make_shared<Host>();  // the host keeps its delegate alive
  std::shared_ptr<ORVView> container;
  int64_t nextOperation = 1;
};

void sendRose(GtkButton*, gpointer data) {
  auto* app = static_cast<App*>(data);
  OrvaneGameEngine::sharedInstance().setOptionWithOperationId(app->nextOperation++, ORVOptionIDSendGift,
                                                              R"({"gift":"rose"})");
}

void activate(GtkApplication* application, gpointer data) {
  auto* app = static_cast<App*>(data);
  const char* token = std::getenv("ORVANE_TOKEN");
  auto context = std::make_shared<ORVGameContext>();
  context->setAppId("app1");
  context->setUid("user-42");
  context->setNaloToken(token ? token : "orvane-dev-token");
  context->setDelegate(app->host);
  context->setLogconfig(std::make_shared<ORVLogConfig>());
  OrvaneGameEngine& engine = OrvaneGameEngine::sharedInstance();
  engine.setupEngineWithGameContext(context);

  GtkWidget* window = adw_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "OrvaneGameEngineKit GTK 4 host");
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 700);
  GtkWidget* header = adw_header_bar_new();
  GtkWidget* gift = gtk_button_new_with_label("Send a rose");
  gtk_widget_set_sensitive(gift, FALSE);  // until the game is ready
  g_signal_connect(gift, "clicked", G_CALLBACK(sendRose), app);
  adw_header_bar_pack_start(ADW_HEADER_BAR(header), gift);
  app->host->giftButton = gift;

  app->container = ORVGtk4::createContainerView();
  GtkWidget* game = ORVGtk4::widgetOf(app->container);
  gtk_widget_set_hexpand(game, TRUE);
  gtk_widget_set_vexpand(game, TRUE);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), header);
  gtk_box_append(GTK_BOX(content), game);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content);
  gtk_window_present(GTK_WINDOW(window));

  auto options = std::make_shared<ORVGameOptions>();
  options->setGameId(environmentOr("ORVANE_EXAMPLE_GAME", "star-catcher"));
  options->setRoomId("room-1");
  options->setUserId("player-1");
  const int64_t status = engine.loadGameWithOptions(options, app->container);  // 0: the join is on its way
  if (status != ORVStatusOK) {
    g_printerr("gtk4-host: the game did not load (%s)\n", ORVStatusDescription(status).c_str());
    g_application_quit(G_APPLICATION(application));
  }
}

}  // namespace

int main(int argc, char** argv) {
  App app;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--send-gift-when-ready") == 0) {
      app.host->sendGiftWhenReady = true;
    } else {
      g_printerr("usage: %s [--send-gift-when-ready]\n", argv[0]);
      return 2;
    }
  }
  AdwApplication* application = adw_application_new("com.orvane.example.Gtk4Host", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(activate), &app);
  g_signal_connect(
      application, "shutdown",
      G_CALLBACK(+[](GApplication*, gpointer) { OrvaneGameEngine::sharedInstance().leaveGame(); }), nullptr);
  char* programOnly[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, programOnly);
  g_object_unref(application);
  return status;
}
