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
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) closing_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> closing_;
};

class QtDemoWindow : public ORVDemoWindowBase {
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
  void tearDown() override;

  Control keep(QWidget* control);
  template <class Widget>
  Widget* control(Control index) {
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

void QtDemoWindow::openWindow() {
  window_ = std::make_unique<QWidget>();
  window_->setWindowTitle(QString::fromUtf8(kTitle));
  window_->resize(kWindowWidth, kViewHeight);
  closeWatch_ = std::make_unique<CloseWatch>([this] { windowClosing(); });
  window_->installEventFilter(closeWatch_.get());

  auto* columns = new QHBoxLayout(window_.get());
  container_ = ORVQt::createContainerView();
  QWidget* game = ORVQt::widgetOf(container_);
  game->setMinimumSize(kViewWidth, kViewHeight);
  columns->addWidget(game, 1);

  auto* controlsWidget = new QWidget;
  controlsWidget->setFixedWidth(kControlsWidth);
  column_ = new QVBoxLayout(controlsWidget);
  columns->addWidget(controlsWidget);
}

void QtDemoWindow::addHeading(const std::string& text) {
  column_->addWidget(new QLabel(QString::fromStdString(text)));
}

void QtDemoWindow::beginRow(const char* title) {
  row_ = new QHBoxLayout;
  rowTitle_ = title;
}

void QtDemoWindow::endRow() {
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

QtDemoWindow::Control QtDemoWindow::keep(QWidget* control) {
  controls_.push_back(control);
  return controls_.size() - 1;
}

void QtDemoWindow::addLabel(const char* text) { row_->addWidget(new QLabel(QString::fromUtf8(text))); }

void QtDemoWindow::addButton(const char* label, std::function<void()> clicked) {
  auto* button = new QPushButton(QString::fromUtf8(label));
  QObject::connect(button, &QPushButton::clicked, button, [clicked = std::move(clicked)] { clicked(); });
  row_->addWidget(button);
}

QtDemoWindow::Control QtDemoWindow::addChoice(const std::vector<Choice>& items, std::optional<size_t> first,
                                              bool expand,
                                              std::function<void(const std::string& id)> chosen) {
  auto* combo = new QComboBox;
  for (const Choice& item : items) {
    combo->addItem(QString::fromStdString(item.label), QString::fromStdString(item.id));
  }
  combo->setCurrentIndex(first ? static_cast<int>(*first) : -1);
  if (chosen) {
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                     [combo, chosen = std::move(chosen)](int index) {
                       if (index >= 0) chosen(combo->currentData().toString().toStdString());
                     });
  }
  row_->addWidget(combo, expand ? 1 : 0);
  return keep(combo);
}

std::string QtDemoWindow::chosenId(Control choice) {
  return control<QComboBox>(choice)->currentData().toString().toStdString();
}

void QtDemoWindow::replaceChoices(Control choice, const std::vector<Choice>& items) {
  auto* combo = control<QComboBox>(choice);
  combo->clear();
  for (const Choice& item : items) {
    combo->addItem(QString::fromStdString(item.label), QString::fromStdString(item.id));
  }
  combo->setCurrentIndex(0);
}

QtDemoWindow::Control QtDemoWindow::addNumber(int min, int max, int value) {
  auto* spin = new QSpinBox;
  spin->setRange(min, max);
  spin->setValue(value);
  row_->addWidget(spin);
  return keep(spin);
}

int QtDemoWindow::numberIn(Control number) { return control<QSpinBox>(number)->value(); }

QtDemoWindow::Control QtDemoWindow::addTextEntry(const char* placeholder, std::function<void()> entered) {
  auto* entry = new QLineEdit;
  entry->setPlaceholderText(QString::fromUtf8(placeholder));
  QObject::connect(entry, &QLineEdit::returnPressed, entry, std::move(entered));
  row_->addWidget(entry, 1);
  return keep(entry);
}

std::string QtDemoWindow::textIn(Control entry) { return control<QLineEdit>(entry)->text().toStdString(); }

void QtDemoWindow::clearText(Control entry) { control<QLineEdit>(entry)->clear(); }

void QtDemoWindow::addPane(const char* title) {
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

void QtDemoWindow::showWindow() { window_->show(); }

void QtDemoWindow::append(const std::string& line) { pane_->appendPlainText(QString::fromStdString(line)); }

void QtDemoWindow::tearDown() {
  window_->removeEventFilter(closeWatch_.get());
  window_.reset();
}

}  // namespace

int ORVRunQtDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit,
                       const ORVDemoRun& run) {
  auto window = std::make_shared<QtDemoWindow>(session, loop, toolkit, run);
  return window->run();
}
