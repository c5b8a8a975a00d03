// The demo's window over Qt Widgets: the game view, and beside it the host's
// controls and a live pane of every host call, callback, page message and
// event of the game's life (one readable line each), as ORVDemoWindowBase
// lays them out. Callbacks come on the main and completion threads; the pane
// is written on the main thread only.
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/qt/ORVQt.h"
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoWindowBase.h"

namespace {

// Tells the demo that the person closed the window, before it goes.
class CloseWatch : public QObject {
 public:
  explicit CloseWatch(std::function<void()> closing) : closing_(std::move(closing)) {}
  // Calls `closing_` before the window handles the event, then passes on QObject's answer, false,
  // so the close itself goes ahead.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) closing_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> closing_;
};

// Each primitive of the form as Qt Widgets: rows are box layouts, framed
// ones inside group boxes; the window owns every widget.
class QtDemoWindow : public ORVDemoWindowBase {
 public:
  using ORVDemoWindowBase::ORVDemoWindowBase;

 private:
  // Has to come before the other primitives: it creates the window and column_, into which
  // headings, rows and the pane are placed.
  void openWindow() override {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(QString::fromUtf8(kTitle));
    window_->resize(kWindowWidth, kViewHeight);
    closeWatch_ = std::make_unique<CloseWatch>([this] { windowClosing(); });
    window_->installEventFilter(closeWatch_.get());

    auto* columns = new QHBoxLayout(window_.get());
    container_ = ORVQt::createContainerView();
    QWidget* game = ORVQt::widgetOf(container_);
    game->setMinimumSize(kViewWidth, kViewHeight);
    // Stretch 1 gives the game all spare width, as the controls beside it have a fixed one.
    columns->addWidget(game, 1);

    auto* controlsWidget = new QWidget;
    controlsWidget->setFixedWidth(kControlsWidth);
    column_ = new QVBoxLayout(controlsWidget);
    columns->addWidget(controlsWidget);
  }

  void addHeading(const std::string& text) override {
    column_->addWidget(new QLabel(QString::fromStdString(text)));
  }

  // The row belongs to no widget until endRow() places it. Only the title's pointer is kept, so
  // the text has to live until then.
  void beginRow(const char* title) override {
    row_ = new QHBoxLayout;
    rowTitle_ = title;
  }

  // A titled row goes into a group box; an untitled one gets a stretch at its end, which pushes
  // its controls to the left. Afterwards row_ is null, so controls may be added only between
  // beginRow() and endRow().
  void endRow() override {
    if (rowTitle_) {
      auto* box = new QGroupBox(QString::fromUtf8(rowTitle_));
      box->setLayout(row_);
      column_->addWidget(box);
    } else {
      row_->addStretch(1);
      column_->addLayout(row_);
    }
    row_ = nullptr;
    rowTitle_ = nullptr;
  }

  void addLabel(const char* text) override { row_->addWidget(new QLabel(QString::fromUtf8(text))); }

  void addButton(const char* label, std::function<void()> clicked) override {
    auto* button = new QPushButton(QString::fromUtf8(label));
    // The button is also the connection's context, so the connection ends with it. The lambda
    // drops the checked state that clicked() carries.
    QObject::connect(button, &QPushButton::clicked, button, [clicked = std::move(clicked)] { clicked(); });
    row_->addWidget(button);
  }

  Control addChoice(const std::vector<Choice>& items, std::optional<size_t> first, bool expand,
                    std::function<void(const std::string& id)> chosen) override {
    auto* combo = new QComboBox;
    fill(combo, items);
    // Filling an empty combo box selects its first item, so -1 is set to show no choice when
    // `first` is absent. All this comes before the connection, so `chosen` is not called for the
    // initial state.
    combo->setCurrentIndex(first ? static_cast<int>(*first) : -1);
    if (chosen) {
      QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                       [combo, chosen = std::move(chosen)](int index) {
                         // The index is -1 when the box is emptied, as replaceChoices() does, and
                         // there is no id to report then.
                         if (index >= 0) chosen(combo->currentData().toString().toStdString());
                       });
    }
    row_->addWidget(combo, expand ? 1 : 0);
    return keep(combo);
  }

  // With nothing selected the data is an invalid QVariant, which gives an empty string.
  std::string chosenId(Control choice) override {
    return widget<QComboBox>(choice)->currentData().toString().toStdString();
  }

  // Leaves the first new item selected, or none if `items` is empty. The Control stays valid,
  // since the combo box itself is kept.
  void replaceChoices(Control choice, const std::vector<Choice>& items) override {
    auto* combo = widget<QComboBox>(choice);
    combo->clear();
    fill(combo, items);
    combo->setCurrentIndex(0);
  }

  Control addNumber(int min, int max, int value) override {
    auto* spin = new QSpinBox;
    // The range comes first because setValue() clamps to it: a new spin box allows 0 to 99, so a
    // value of 500 would become 99.
    spin->setRange(min, max);
    spin->setValue(value);
    row_->addWidget(spin);
    return keep(spin);
  }

  int numberIn(Control number) override { return widget<QSpinBox>(number)->value(); }

  Control addTextEntry(const char* placeholder, std::function<void()> entered) override {
    auto* entry = new QLineEdit;
    entry->setPlaceholderText(QString::fromUtf8(placeholder));
    QObject::connect(entry, &QLineEdit::returnPressed, entry, std::move(entered));
    row_->addWidget(entry, 1);
    return keep(entry);
  }

  std::string textIn(Control entry) override { return widget<QLineEdit>(entry)->text().toStdString(); }

  void clearText(Control entry) override { widget<QLineEdit>(entry)->clear(); }

  // Goes straight into the column and not into a row. Its stretch factor gives the pane the height
  // that the rows leave over.
  void addPane(const char* title) override {
    pane_ = new QPlainTextEdit;
    pane_->setReadOnly(true);
    pane_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* paneLayout = new QVBoxLayout;
    paneLayout->addWidget(pane_);
    auto* box = new QGroupBox(QString::fromUtf8(title));
    box->setLayout(paneLayout);
    column_->addWidget(box);
    column_->setStretchFactor(box, 1);
  }

  void showWindow() override { window_->show(); }

  // Added as plain text, so markup in a page's message is shown and not interpreted.
  void append(const std::string& line) override { pane_->appendPlainText(QString::fromStdString(line)); }

  // The filter goes first, so that taking the window down is not reported as the person closing
  // it. Deleting the window deletes its widgets, so controls_, pane_ and column_ must not be used
  // afterwards.
  void tearDown() override {
    window_->removeEventFilter(closeWatch_.get());
    window_.reset();
  }

  // The label is what is shown; the id travels as the item's data, where chosenId() and the change
  // handler read it.
  static void fill(QComboBox* combo, const std::vector<Choice>& items) {
    for (const Choice& item : items) {
      combo->addItem(QString::fromStdString(item.label), QString::fromStdString(item.id));
    }
  }

  // A Control is an index into controls_: the first one kept is 0, the next 1. Nothing is removed,
  // so an index keeps its meaning.
  Control keep(QWidget* control) {
    controls_.push_back(control);
    return controls_.size() - 1;
  }

  // The cast is unchecked: a Control from addNumber() may be asked for only as a QSpinBox, one
  // from addTextEntry() only as a QLineEdit.
  template <class Widget>
  Widget* widget(Control index) {
    return static_cast<Widget*>(controls_[index]);
  }

  std::unique_ptr<QWidget> window_;
  std::unique_ptr<CloseWatch> closeWatch_;
  QVBoxLayout* column_ = nullptr;  // the controls beside the game
  QHBoxLayout* row_ = nullptr;     // the row being filled
  const char* rowTitle_ = nullptr;
  std::vector<QWidget*> controls_;  // owned by the window
  QPlainTextEdit* pane_ = nullptr;
};

}  // namespace

int ORVRunQtDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit,
                       const ORVDemoRun& run) {
  auto window = std::make_shared<QtDemoWindow>(session, loop, toolkit, run);
  return window->run();
}
