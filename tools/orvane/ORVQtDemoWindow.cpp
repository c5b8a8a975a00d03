// The demo's window over Qt Widgets: the game view, and beside it the host's
// controls and a live pane of every host call, callback, page message and
// event of the game's life (one readable line each), as the GTK window has
// them. Callbacks come on the main and completion threads; the pane is
// written on the main thread only.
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
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVDemoWindowBase.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVToolkit.h"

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
  void build() override;
  void append(const std::string& line) override;
  void showGames(const std::vector<ListedGame>& games) override;
  void tearDown() override;
  QGroupBox* section(QVBoxLayout* parent, const char* title, QLayout* content);
  QPushButton* button(const char* label, std::function<void()> clicked);

  std::unique_ptr<QWidget> window_;
  std::unique_ptr<CloseWatch> closeWatch_;
  QComboBox* giftName_ = nullptr;
  QSpinBox* giftCount_ = nullptr;
  QLineEdit* comment_ = nullptr;
  QComboBox* games_ = nullptr;
  QComboBox* language_ = nullptr;
  QComboBox* theme_ = nullptr;
  QPlainTextEdit* pane_ = nullptr;
};

void QtDemoWindow::append(const std::string& line) {
  pane_->appendPlainText(QString::fromStdString(line));
}

QGroupBox* QtDemoWindow::section(QVBoxLayout* parent, const char* title, QLayout* content) {
  auto* box = new QGroupBox(QString::fromUtf8(title));
  box->setLayout(content);
  parent->addWidget(box);
  return box;
}

QPushButton* QtDemoWindow::button(const char* label, std::function<void()> clicked) {
  auto* widget = new QPushButton(QString::fromUtf8(label));
  QObject::connect(widget, &QPushButton::clicked, widget, [clicked = std::move(clicked)] { clicked(); });
  return widget;
}

void QtDemoWindow::build() {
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
  auto* controls = new QVBoxLayout(controlsWidget);
  columns->addWidget(controlsWidget);

  controls->addWidget(new QLabel(QString::fromStdString(about())));

  auto* gift = new QHBoxLayout;
  giftName_ = new QComboBox;
  for (const char* name : kGiftNames) giftName_->addItem(QString::fromUtf8(name));
  giftName_->setCurrentIndex(kFirstGift);
  giftCount_ = new QSpinBox;
  giftCount_->setRange(kMinGiftCount, kMaxGiftCount);
  giftCount_->setValue(kFirstGiftCount);
  gift->addWidget(giftName_, 1);
  gift->addWidget(giftCount_);
  gift->addWidget(
      button("Send gift", [this] { sendGift(giftName_->currentText().toStdString(), giftCount_->value()); }));
  section(controls, kGiftSection, gift);

  auto* barrage = new QHBoxLayout;
  comment_ = new QLineEdit;
  comment_->setPlaceholderText(QString::fromUtf8(kBarragePlaceholder));
  auto sendComment = [this] {
    if (sendBarrage(comment_->text().toStdString())) comment_->clear();
  };
  QObject::connect(comment_, &QLineEdit::returnPressed, comment_, sendComment);
  barrage->addWidget(comment_, 1);
  barrage->addWidget(button("Send", sendComment));
  section(controls, kBarrageSection, barrage);

  auto* list = new QHBoxLayout;
  games_ = new QComboBox;
  list->addWidget(button("Fetch list", [this] { askForGameList(); }));
  list->addWidget(games_, 1);
  list->addWidget(button("Load", [this] { loadGame(games_->currentData().toString().toStdString()); }));
  section(controls, kGamesSection, list);

  auto* page = new QHBoxLayout;
  language_ = new QComboBox;
  for (const char* code : kLanguages) language_->addItem(QString::fromUtf8(code), QString::fromUtf8(code));
  language_->setCurrentIndex(language_->findData(QString::fromStdString(session_.language())));
  QObject::connect(language_, &QComboBox::currentIndexChanged, language_,
                   [this](int) { setLanguage(language_->currentData().toString().toStdString()); });
  theme_ = new QComboBox;
  for (const char* name : kThemes) theme_->addItem(QString::fromUtf8(name), QString::fromUtf8(name));
  QObject::connect(theme_, &QComboBox::currentIndexChanged, theme_,
                   [this](int) { setTheme(theme_->currentData().toString().toStdString()); });
  page->addWidget(new QLabel(QStringLiteral("Language")));
  page->addWidget(language_);
  page->addWidget(new QLabel(QStringLiteral("Theme")));
  page->addWidget(theme_);
  page->addWidget(button("Restart", [this] { restartGame(); }));
  page->addWidget(button("Pause", [this] { pauseGame(); }));
  section(controls, kPageSection, page);

  auto* actions = new QHBoxLayout;
  actions->addWidget(button("Leave game", [this] { leaveGame(); }));
  actions->addWidget(button("Reload game", [this] { reloadGame(); }));
  actions->addWidget(button("Screenshot", [this] { takeScreenshot(); }));
  actions->addStretch(1);
  controls->addLayout(actions);

  pane_ = new QPlainTextEdit;
  pane_->setReadOnly(true);
  pane_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* paneLayout = new QVBoxLayout;
  paneLayout->addWidget(pane_);
  QGroupBox* paneBox = section(controls, kPaneSection, paneLayout);
  controls->setStretchFactor(paneBox, 1);

  window_->show();
}

void QtDemoWindow::showGames(const std::vector<ListedGame>& games) {
  games_->clear();
  for (const ListedGame& game : games) {
    games_->addItem(QString::fromStdString(game.label), QString::fromStdString(game.id));
  }
  games_->setCurrentIndex(0);
}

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
