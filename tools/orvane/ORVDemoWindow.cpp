// The demo's window over GTK 3: the game view, and beside it the host's
// controls and a live pane of every host call, callback, page message and
// event of the game's life (one readable line each), as ORVDemoWindowBase
// lays them out. Callbacks come on the main and completion threads; the pane
// is written on the main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/gtk/ORVGtk.h"
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoWindowBase.h"

namespace {

// Draws the demo window with GTK widgets, while the base class decides which controls exist and
// what they do. openWindow() has to come first, since it makes the window and the column that the
// other calls fill. A row is then built between beginRow() and endRow(), and what is added in
// between is packed into it from the left. Choices, numbers and text entries are remembered in a
// list, and the base reads or changes them later by their index there. Handlers are moved to the
// heap and GTK signals get their addresses, so the window object must outlive its widgets'
// signals.
class DemoWindow : public ORVDemoWindowBase {
 public:
  using ORVDemoWindowBase::ORVDemoWindowBase;

 private:
  void openWindow() override;
  void addHeading(const std::string& text) override;
  void beginRow(const char* title) override;
  void endRow() override;
  void addLabel(const char* text) override;
  void addButton(const char* label, std::function<void()> clicked) override;
  Control addChoice(const std::vector<Choice>& items, std::optional<size_t> first, bool expand,
                    std::function<void(const std::string& id)> chosen) override;
  std::string chosenId(Control choice) override;
  void replaceChoices(Control choice, const std::vector<Choice>& items) override;
  Control addNumber(int min, int max, int value) override;
  int numberIn(Control number) override;
  Control addTextEntry(const char* placeholder, std::function<void()> entered) override;
  std::string textIn(Control entry) override;
  void clearText(Control entry) override;
  void addPane(const char* title) override;
  void showWindow() override;
  void append(const std::string& line) override;

  Control keep(GtkWidget* control);
  // Packs `widget` at the end of the current row.
  void pack(GtkWidget* widget, bool expand);
  // Calls `action` whenever `widget` gives `signal` (of a button or an entry).
  void connect(GtkWidget* widget, const char* signal, std::function<void()> action);

  GtkWidget* window_ = nullptr;
  GtkWidget* column_ = nullptr;  // the controls beside the game
  GtkWidget* row_ = nullptr;     // the row being filled
  // Borrowed, not copied: the title passed to beginRow() has to stay valid until endRow() has made
  // the frame from it.
  const char* rowTitle_ = nullptr;
  // A Control is an index into this list, so entries are only ever appended. Labels and buttons
  // are not in it: with the base's form the gift choice is 0, the gift count 1, the comment entry
  // 2 and the games choice 3.
  std::vector<GtkWidget*> controls_;
  std::vector<std::unique_ptr<std::function<void()>>> actions_;  // signals hold them by address
  // Kept apart from actions_ because these handlers take the chosen id; they too are held by
  // address.
  std::vector<std::unique_ptr<std::function<void(const std::string&)>>> choiceActions_;
  // Belongs to paneView_, which made it; no reference of its own is taken here.
  GtkTextBuffer* pane_ = nullptr;
  GtkWidget* paneView_ = nullptr;
};

void DemoWindow::openWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kViewHeight);
  // Comes while the widgets still exist, so the game can leave its container first. FALSE lets GTK
  // go on to destroy the window, which then gives "destroy"; TRUE would keep it on screen although
  // the run had ended.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<DemoWindow*>(self)->windowClosing();
                     return FALSE;
                   }),
                   this);
  // Also ends the run when the window is destroyed without a "delete-event" before it. After an
  // ordinary close it only sets closed_ a second time.
  g_signal_connect(
      window_, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<DemoWindow*>(self)->windowClosed(); }), this);

  GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), columns);
  container_ = ORVGtk::createContainerView();
  GtkWidget* game = ORVGtk::widgetOf(container_);
  // A size request is a minimum: the game can grow past it, and the window cannot be made so small
  // that the game gets less.
  gtk_widget_set_size_request(game, kViewWidth, kViewHeight);
  gtk_box_pack_start(GTK_BOX(columns), game, TRUE, TRUE, 0);

  column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(column_), 10);
  // The -1 leaves the height to GTK. Since the column is packed without expand, extra window width
  // goes to the game.
  gtk_widget_set_size_request(column_, kControlsWidth, -1);
  gtk_box_pack_start(GTK_BOX(columns), column_, FALSE, TRUE, 0);
}

void DemoWindow::addHeading(const std::string& text) {
  GtkWidget* heading = gtk_label_new(text.c_str());
  // Labels are centred by default; 0 moves the text to the left edge.
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_box_pack_start(GTK_BOX(column_), heading, FALSE, FALSE, 0);
}

void DemoWindow::beginRow(const char* title) {
  // The row is not in the column yet. Only endRow() places it, so controls of a row that is never
  // ended would not appear.
  row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  rowTitle_ = title;
}

void DemoWindow::endRow() {
  // What goes into the column: the bare row, or the frame around it when the row has a title.
  GtkWidget* placed = row_;
  if (rowTitle_) {
    placed = gtk_frame_new(rowTitle_);
    gtk_container_set_border_width(GTK_CONTAINER(row_), 6);
    gtk_container_add(GTK_CONTAINER(placed), row_);
  }
  gtk_box_pack_start(GTK_BOX(column_), placed, FALSE, FALSE, 0);
  row_ = nullptr;
  rowTitle_ = nullptr;
}

void DemoWindow::pack(GtkWidget* widget, bool expand) {
  // `expand` serves as both GTK flags, expand and fill: a control that is given spare room also
  // stretches over it instead of sitting in the middle of it.
  gtk_box_pack_start(GTK_BOX(row_), widget, expand, expand, 0);
}

void DemoWindow::connect(GtkWidget* widget, const char* signal, std::function<void()> action) {
  // Each function has its own heap allocation, so its address stays the same when the vector grows
  // and moves its elements. Holding the functions directly in the vector would leave earlier
  // signals with dangling pointers.
  actions_.push_back(std::make_unique<std::function<void()>>(std::move(action)));
  // The handler takes the widget and the user data only, which fits "clicked" and "activate". A
  // signal that passes more arguments needs a handler of its own.
  g_signal_connect(widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer run) {
                     (*static_cast<std::function<void()>*>(run))();
                   }),
                   actions_.back().get());
}

// Called once for each control whose value is needed later. The pointer is borrowed, as the widget
// belongs to the container it was packed into.
ORVDemoWindowBase::Control DemoWindow::keep(GtkWidget* control) {
  controls_.push_back(control);
  return controls_.size() - 1;
}

void DemoWindow::addLabel(const char* text) { pack(gtk_label_new(text), false); }

void DemoWindow::addButton(const char* label, std::function<void()> clicked) {
  GtkWidget* button = gtk_button_new_with_label(label);
  connect(button, "clicked", std::move(clicked));
  pack(button, false);
}

ORVDemoWindowBase::Control DemoWindow::addChoice(const std::vector<Choice>& items,
                                                 std::optional<size_t> first, bool expand,
                                                 std::function<void(const std::string& id)> chosen) {
  GtkWidget* combo = gtk_combo_box_text_new();
  for (const Choice& item : items) {
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), item.id.c_str(), item.label.c_str());
  }
  // Set before "changed" is connected, so the initial choice is not reported to `chosen` as if the
  // person had made it.
  if (first) gtk_combo_box_set_active(GTK_COMBO_BOX(combo), static_cast<gint>(*first));
  if (chosen) {
    choiceActions_.push_back(std::make_unique<std::function<void(const std::string&)>>(std::move(chosen)));
    g_signal_connect(combo, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer hear) {
                       // The id is null while no item is active, for example after the items were
                       // removed; `chosen` is not called then.
                       if (const gchar* id = gtk_combo_box_get_active_id(box)) {
                         (*static_cast<std::function<void(const std::string&)>*>(hear))(id);
                       }
                     }),
                     choiceActions_.back().get());
  }
  pack(combo, expand);
  return keep(combo);
}

std::string DemoWindow::chosenId(Control choice) {
  const gchar* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(controls_[choice]));
  // The id belongs to the combo box, so it is copied into a string before the items can change.
  return id ? id : "";
}

void DemoWindow::replaceChoices(Control choice, const std::vector<Choice>& items) {
  GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(controls_[choice]);
  gtk_combo_box_text_remove_all(combo);
  for (const Choice& item : items) gtk_combo_box_text_append(combo, item.id.c_str(), item.label.c_str());
  // With no items there is nothing to activate, and chosenId() goes on answering "". The base
  // refills only the games choice, which has no `chosen` handler to hear this change.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
}

ORVDemoWindowBase::Control DemoWindow::addNumber(int min, int max, int value) {
  GtkWidget* spin = gtk_spin_button_new_with_range(min, max, 1);
  // GTK clamps the value to the range given above.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  pack(spin, false);
  return keep(spin);
}

int DemoWindow::numberIn(Control number) {
  return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(controls_[number]));
}

ORVDemoWindowBase::Control DemoWindow::addTextEntry(const char* placeholder, std::function<void()> entered) {
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), placeholder);
  // GtkEntry gives "activate" when Enter is pressed in it.
  connect(entry, "activate", std::move(entered));
  pack(entry, true);
  return keep(entry);
}

std::string DemoWindow::textIn(Control entry) { return gtk_entry_get_text(GTK_ENTRY(controls_[entry])); }

void DemoWindow::clearText(Control entry) { gtk_entry_set_text(GTK_ENTRY(controls_[entry]), ""); }

void DemoWindow::addPane(const char* title) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  paneView_ = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(paneView_), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(paneView_), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(paneView_), GTK_WRAP_WORD_CHAR);
  pane_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(paneView_));
  gtk_container_add(GTK_CONTAINER(scroller), paneView_);
  GtkWidget* frame = gtk_frame_new(title);
  gtk_container_add(GTK_CONTAINER(frame), scroller);
  // Expand and fill give the pane the height that the rows leave over. Children are stacked in
  // packing order, so the pane is added after the rows.
  gtk_box_pack_start(GTK_BOX(column_), frame, TRUE, TRUE, 0);
}

// GTK 3 widgets start hidden, so the whole tree is shown at once after it has been built.
void DemoWindow::showWindow() { gtk_widget_show_all(window_); }

void DemoWindow::append(const std::string& line) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(pane_, &end);
  // The -1 makes GTK read up to the terminating null; the text has to be UTF-8.
  gtk_text_buffer_insert(pane_, &end, (line + "\n").c_str(), -1);
  gtk_text_buffer_get_end_iter(pane_, &end);
  // Scrolling goes through a mark because GTK may not have computed the new line's height yet, and
  // scrolling to an iterator could then miss the end. The mark has no name and is deleted right
  // after, so marks do not pile up with the lines.
  GtkTextMark* mark = gtk_text_buffer_create_mark(pane_, nullptr, &end, FALSE);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(paneView_), mark);
  gtk_text_buffer_delete_mark(pane_, mark);
}

}  // namespace

int ORVRunDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run) {
  // Has to be owned by a shared_ptr: run() and show() use weak_from_this(), which would give empty
  // pointers for an object on the stack, and no line would reach the pane.
  auto window = std::make_shared<DemoWindow>(session, loop, toolkit, run);
  return window->run();
}
