// The demo's window: the game view, and beside it the host's controls and a
// live pane of every host call, callback, page message and event of the
// game's life (one readable line each). Callbacks come on
// the main and completion threads; the pane is written on the main thread only.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "orvane/gtk/ORVGtk.h"
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVDemoWindowBase.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

class DemoWindow : public ORVDemoWindowBase {
 public:
  using ORVDemoWindowBase::ORVDemoWindowBase;

 private:
  void build() override;
  void append(const std::string& line) override;
  void showGames(const std::vector<ListedGame>& games) override;
  GtkWidget* section(GtkWidget* parent, const char* title, GtkWidget* content);
  GtkWidget* button(const char* label, void (*clicked)(GtkButton*, gpointer));

  static void giftClicked(GtkButton*, gpointer self);
  static void barrageClicked(GtkButton*, gpointer self);
  static void fetchList(GtkButton*, gpointer self);
  static void loadSelected(GtkButton*, gpointer self);
  static void leave(GtkButton*, gpointer self);
  static void reload(GtkButton*, gpointer self);
  static void restart(GtkButton*, gpointer self);
  static void pause(GtkButton*, gpointer self);
  static void screenshot(GtkButton*, gpointer self);
  static void languageChanged(GtkComboBox*, gpointer self);
  static void themeChanged(GtkComboBox*, gpointer self);
  static gboolean closing(GtkWidget*, GdkEvent*, gpointer self);
  static void closed(GtkWidget*, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* giftName_ = nullptr;
  GtkWidget* giftCount_ = nullptr;
  GtkWidget* comment_ = nullptr;
  GtkWidget* games_ = nullptr;
  GtkWidget* language_ = nullptr;
  GtkWidget* theme_ = nullptr;
  GtkTextBuffer* pane_ = nullptr;
  GtkWidget* paneView_ = nullptr;
};

void DemoWindow::append(const std::string& line) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(pane_, &end);
  gtk_text_buffer_insert(pane_, &end, (line + "\n").c_str(), -1);
  gtk_text_buffer_get_end_iter(pane_, &end);
  GtkTextMark* mark = gtk_text_buffer_create_mark(pane_, nullptr, &end, FALSE);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(paneView_), mark);
  gtk_text_buffer_delete_mark(pane_, mark);
}

GtkWidget* DemoWindow::section(GtkWidget* parent, const char* title, GtkWidget* content) {
  GtkWidget* frame = gtk_frame_new(title);
  gtk_container_set_border_width(GTK_CONTAINER(content), 6);
  gtk_container_add(GTK_CONTAINER(frame), content);
  gtk_box_pack_start(GTK_BOX(parent), frame, FALSE, FALSE, 0);
  return frame;
}

GtkWidget* DemoWindow::button(const char* label, void (*clicked)(GtkButton*, gpointer)) {
  GtkWidget* widget = gtk_button_new_with_label(label);
  g_signal_connect(widget, "clicked", G_CALLBACK(clicked), this);
  return widget;
}

void DemoWindow::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kViewHeight);
  g_signal_connect(window_, "delete-event", G_CALLBACK(closing), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(closed), this);

  GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), columns);
  container_ = ORVGtk::createContainerView();
  GtkWidget* game = ORVGtk::widgetOf(container_);
  gtk_widget_set_size_request(game, kViewWidth, kViewHeight);
  gtk_box_pack_start(GTK_BOX(columns), game, TRUE, TRUE, 0);

  GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(controls), 10);
  gtk_widget_set_size_request(controls, kControlsWidth, -1);
  gtk_box_pack_start(GTK_BOX(columns), controls, FALSE, TRUE, 0);

  GtkWidget* heading = gtk_label_new(about().c_str());
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_box_pack_start(GTK_BOX(controls), heading, FALSE, FALSE, 0);

  GtkWidget* gift = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  giftName_ = gtk_combo_box_text_new();
  for (const char* name : kGiftNames) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(giftName_), name);
  gtk_combo_box_set_active(GTK_COMBO_BOX(giftName_), kFirstGift);
  giftCount_ = gtk_spin_button_new_with_range(kMinGiftCount, kMaxGiftCount, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(giftCount_), kFirstGiftCount);
  gtk_box_pack_start(GTK_BOX(gift), giftName_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gift), giftCount_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gift), button("Send gift", giftClicked), FALSE, FALSE, 0);
  section(controls, kGiftSection, gift);

  GtkWidget* barrage = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  comment_ = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(comment_), kBarragePlaceholder);
  g_signal_connect_swapped(comment_, "activate",
                           G_CALLBACK(+[](gpointer self) { barrageClicked(nullptr, self); }), this);
  gtk_box_pack_start(GTK_BOX(barrage), comment_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(barrage), button("Send", barrageClicked), FALSE, FALSE, 0);
  section(controls, kBarrageSection, barrage);

  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  games_ = gtk_combo_box_text_new();
  gtk_box_pack_start(GTK_BOX(list), button("Fetch list", fetchList), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(list), games_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(list), button("Load", loadSelected), FALSE, FALSE, 0);
  section(controls, kGamesSection, list);

  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  language_ = gtk_combo_box_text_new();
  for (const char* code : kLanguages) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(language_), code, code);
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(language_), session_.language().c_str());
  g_signal_connect(language_, "changed", G_CALLBACK(languageChanged), this);
  theme_ = gtk_combo_box_text_new();
  for (const char* name : kThemes) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(theme_), name, name);
  gtk_combo_box_set_active(GTK_COMBO_BOX(theme_), 0);
  g_signal_connect(theme_, "changed", G_CALLBACK(themeChanged), this);
  gtk_box_pack_start(GTK_BOX(page), gtk_label_new("Language"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), language_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), gtk_label_new("Theme"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), theme_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), button("Restart", restart), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(page), button("Pause", pause), FALSE, FALSE, 0);
  section(controls, kPageSection, page);

  GtkWidget* game_actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(game_actions), button("Leave game", leave), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(game_actions), button("Reload game", reload), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(game_actions), button("Screenshot", screenshot), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(controls), game_actions, FALSE, FALSE, 0);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  paneView_ = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(paneView_), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(paneView_), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(paneView_), GTK_WRAP_WORD_CHAR);
  pane_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(paneView_));
  gtk_container_add(GTK_CONTAINER(scroller), paneView_);
  GtkWidget* paneFrame = gtk_frame_new(kPaneSection);
  gtk_container_add(GTK_CONTAINER(paneFrame), scroller);
  gtk_box_pack_start(GTK_BOX(controls), paneFrame, TRUE, TRUE, 0);

  gtk_widget_show_all(window_);
}

void DemoWindow::showGames(const std::vector<ListedGame>& games) {
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(games_));
  for (const ListedGame& game : games) {
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(games_), game.id.c_str(), game.label.c_str());
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(games_), 0);
}

void DemoWindow::giftClicked(GtkButton*, gpointer data) {
  auto* self = static_cast<DemoWindow*>(data);
  gchar* name = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(self->giftName_));
  self->sendGift(name ? name : kGiftNames[0],
                 gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(self->giftCount_)));
  g_free(name);
}

void DemoWindow::barrageClicked(GtkButton*, gpointer data) {
  auto* self = static_cast<DemoWindow*>(data);
  if (self->sendBarrage(gtk_entry_get_text(GTK_ENTRY(self->comment_)))) {
    gtk_entry_set_text(GTK_ENTRY(self->comment_), "");
  }
}

void DemoWindow::fetchList(GtkButton*, gpointer data) { static_cast<DemoWindow*>(data)->askForGameList(); }

void DemoWindow::loadSelected(GtkButton*, gpointer data) {
  auto* self = static_cast<DemoWindow*>(data);
  const gchar* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(self->games_));
  self->loadGame(id ? id : "");
}

void DemoWindow::leave(GtkButton*, gpointer data) { static_cast<DemoWindow*>(data)->leaveGame(); }

void DemoWindow::reload(GtkButton*, gpointer data) { static_cast<DemoWindow*>(data)->reloadGame(); }

void DemoWindow::restart(GtkButton*, gpointer data) { static_cast<DemoWindow*>(data)->restartGame(); }

void DemoWindow::pause(GtkButton*, gpointer data) { static_cast<DemoWindow*>(data)->pauseGame(); }

void DemoWindow::screenshot(GtkButton*, gpointer data) { static_cast<DemoWindow*>(data)->takeScreenshot(); }

void DemoWindow::languageChanged(GtkComboBox* combo, gpointer data) {
  if (const gchar* code = gtk_combo_box_get_active_id(combo))
    static_cast<DemoWindow*>(data)->setLanguage(code);
}

void DemoWindow::themeChanged(GtkComboBox* combo, gpointer data) {
  if (const gchar* theme = gtk_combo_box_get_active_id(combo))
    static_cast<DemoWindow*>(data)->setTheme(theme);
}

gboolean DemoWindow::closing(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<DemoWindow*>(data)->windowClosing();
  return FALSE;
}

void DemoWindow::closed(GtkWidget*, gpointer data) { static_cast<DemoWindow*>(data)->windowClosed(); }

}  // namespace

int ORVRunDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run) {
  auto window = std::make_shared<DemoWindow>(session, loop, toolkit, run);
  return window->run();
}
