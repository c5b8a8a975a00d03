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
#include <nlohmann/json.hpp>

#include "orvane/ORVPlatform.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/qt/ORVQt.h"
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVSnapshot.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

using json = nlohmann::json;

constexpr int kViewWidth = 480;
constexpr int kViewHeight = 720;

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

class QtDemoWindow : public std::enable_shared_from_this<QtDemoWindow> {
 public:
  QtDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run)
      : session_(session), loop_(loop), toolkit_(toolkit), run_(run) {}

  // Builds and shows the window, joins the game, and runs until the window closes.
  int run();

 private:
  void build();
  QGroupBox* section(QVBoxLayout* parent, const char* title, QLayout* content);
  QPushButton* button(const char* label, std::function<void()> clicked);
  // Appends a line to the pane; from any thread (carried to the main thread).
  void show(const std::string& line);
  void append(const std::string& line);
  void gameListArrived(const ORVDemoEvent& event);
  void takeScreenshot();
  int64_t next() { return session_.nextOperationId(); }

  ORVDemoSession& session_;
  ORVMainLoop& loop_;
  ORVToolkit& toolkit_;
  const ORVDemoRun& run_;
  std::shared_ptr<ORVView> container_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<CloseWatch> closeWatch_;
  QComboBox* giftName_ = nullptr;
  QSpinBox* giftCount_ = nullptr;
  QLineEdit* comment_ = nullptr;
  QComboBox* games_ = nullptr;
  QComboBox* language_ = nullptr;
  QComboBox* theme_ = nullptr;
  QPlainTextEdit* pane_ = nullptr;
  int64_t listOperation_ = -1;  // main thread only
  bool closed_ = false;
};

void QtDemoWindow::show(const std::string& line) {
  ORVDemoSay(line);
  std::weak_ptr<QtDemoWindow> weak = weak_from_this();
  ORVPlatform::current()->mainQueue().async([weak, line] {
    if (auto self = weak.lock()) self->append(line);
  });
}

void QtDemoWindow::append(const std::string& line) {
  if (closed_) return;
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
  window_->setWindowTitle(QStringLiteral("Orvane demo"));
  window_->resize(kViewWidth + 520, kViewHeight);
  closeWatch_ = std::make_unique<CloseWatch>([this] {
    // The game leaves its container before the window takes the container down.
    if (!closed_) session_.leave();
    closed_ = true;
  });
  window_->installEventFilter(closeWatch_.get());

  auto* columns = new QHBoxLayout(window_.get());
  container_ = ORVQt::createContainerView();
  QWidget* game = ORVQt::widgetOf(container_);
  game->setMinimumSize(kViewWidth, kViewHeight);
  columns->addWidget(game, 1);

  auto* controlsWidget = new QWidget;
  controlsWidget->setFixedWidth(500);
  auto* controls = new QVBoxLayout(controlsWidget);
  columns->addWidget(controlsWidget);

  std::string about =
      "Game service " + session_.origin() + ", room " + session_.roomId() + ", player " + session_.userId();
  controls->addWidget(new QLabel(QString::fromStdString(about)));

  auto* gift = new QHBoxLayout;
  giftName_ = new QComboBox;
  for (const char* name : {"rose", "rocket", "star", "crown"}) giftName_->addItem(QString::fromUtf8(name));
  giftName_->setCurrentIndex(1);
  giftCount_ = new QSpinBox;
  giftCount_->setRange(1, 20);
  giftCount_->setValue(3);
  gift->addWidget(giftName_, 1);
  gift->addWidget(giftCount_);
  gift->addWidget(button("Send gift", [this] {
    session_.sendGift(next(), giftName_->currentText().toStdString(), giftCount_->value());
  }));
  section(controls, "Gift (SEND_GIFT)", gift);

  auto* barrage = new QHBoxLayout;
  comment_ = new QLineEdit;
  comment_->setPlaceholderText(QStringLiteral("Say something to the room"));
  auto sendBarrage = [this] {
    std::string text = comment_->text().toStdString();
    if (text.empty()) return;
    session_.sendBarrage(next(), text);
    comment_->clear();
  };
  QObject::connect(comment_, &QLineEdit::returnPressed, comment_, sendBarrage);
  barrage->addWidget(comment_, 1);
  barrage->addWidget(button("Send", sendBarrage));
  section(controls, "Barrage comment (SEND_BARRAGE)", barrage);

  auto* list = new QHBoxLayout;
  games_ = new QComboBox;
  list->addWidget(button("Fetch list", [this] {
    listOperation_ = next();
    session_.fetchGameList(listOperation_);
  }));
  list->addWidget(games_, 1);
  list->addWidget(button("Load", [this] {
    QString id = games_->currentData().toString();
    if (id.isEmpty()) {
      show("(fetch the game list first, then pick a game)");
      return;
    }
    session_.join(id.toStdString(), container_);
  }));
  section(controls, "Games (GET_GAME_LIST)", list);

  auto* page = new QHBoxLayout;
  language_ = new QComboBox;
  for (const char* code : {"en", "zh", "es"})
    language_->addItem(QString::fromUtf8(code), QString::fromUtf8(code));
  language_->setCurrentIndex(language_->findData(QString::fromStdString(session_.language())));
  QObject::connect(language_, &QComboBox::currentIndexChanged, language_, [this](int) {
    session_.setLanguage(next(), language_->currentData().toString().toStdString());
  });
  theme_ = new QComboBox;
  for (const char* name : {"night", "day"}) theme_->addItem(QString::fromUtf8(name), QString::fromUtf8(name));
  QObject::connect(theme_, &QComboBox::currentIndexChanged, theme_, [this](int) {
    session_.setPageOption(next(), "SET_THEME",
                           json({{"theme", theme_->currentData().toString().toStdString()}}).dump());
  });
  page->addWidget(new QLabel(QStringLiteral("Language")));
  page->addWidget(language_);
  page->addWidget(new QLabel(QStringLiteral("Theme")));
  page->addWidget(theme_);
  page->addWidget(button("Restart", [this] { session_.setPageOption(next(), "RESTART", "{}"); }));
  page->addWidget(button("Pause", [this] { session_.setPageOption(next(), "PAUSE", "{}"); }));
  section(controls, "Page options (window.notifyMessage)", page);

  auto* actions = new QHBoxLayout;
  actions->addWidget(button("Leave game", [this] { session_.leave(); }));
  actions->addWidget(button("Reload game", [this] { session_.reload(); }));
  actions->addWidget(button("Screenshot", [this] { takeScreenshot(); }));
  actions->addStretch(1);
  controls->addLayout(actions);

  pane_ = new QPlainTextEdit;
  pane_->setReadOnly(true);
  pane_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* paneLayout = new QVBoxLayout;
  paneLayout->addWidget(pane_);
  QGroupBox* paneBox = section(controls, "Calls, callbacks, page messages and the game's life", paneLayout);
  controls->setStretchFactor(paneBox, 1);

  window_->show();
}

void QtDemoWindow::gameListArrived(const ORVDemoEvent& event) {
  if (event.operationId != listOperation_ || !event.result || !event.text) return;
  json answer = json::parse(*event.text, nullptr, false);
  if (!answer.is_object() || !answer.contains("games") || !answer["games"].is_array()) return;
  games_->clear();
  for (const json& game : answer["games"]) {
    if (!game.is_object() || !game.contains("gameId") || !game["gameId"].is_string()) continue;
    std::string id = game["gameId"].get<std::string>();
    std::string name =
        game.contains("name") && game["name"].is_string() ? game["name"].get<std::string>() : id;
    games_->addItem(QString::fromStdString(name + " (" + id + ")"), QString::fromStdString(id));
  }
  games_->setCurrentIndex(0);
}

void QtDemoWindow::takeScreenshot() {
  std::shared_ptr<ORVWebView> webView = OrvaneGameEngine::sharedInstance().webview();
  if (!webView) {
    show("(no game is shown)");
    return;
  }
  ORVSnapshotInfo info;
  std::string error;
  if (toolkit_.writeSnapshot(webView, loop_, run_.screenshotPath, &info, &error)) {
    show("screenshot: " + run_.screenshotPath);
  } else {
    show("no screenshot: " + error);
  }
}

int QtDemoWindow::run() {
  build();
  std::weak_ptr<QtDemoWindow> weak = weak_from_this();
  session_.setNoteListener([weak](const std::string& line) {
    if (auto self = weak.lock()) self->show("-> " + line);
  });
  // Callbacks may still come while the window goes: they hold it only while they run.
  session_.delegate().setListener([weak](const ORVDemoEvent& event) {
    if (auto self = weak.lock()) self->show("<- " + event.describe());
    if (event.kind == ORVDemoEvent::Kind::GetOptionResult) {
      ORVPlatform::current()->mainQueue().async([weak, event] {
        if (auto self = weak.lock()) self->gameListArrived(event);
      });
    }
  });
  show("the game service runs at " + session_.origin() + "; close the window to end the demo");
  loop_.runUntil([&] { return container_->bounds().width > 0; }, std::chrono::seconds(5));
  session_.useTestEndpoint();
  session_.join(run_.gameId, container_);
  while (!closed_) loop_.pumpOnce(std::chrono::milliseconds(100));
  session_.delegate().setListener(nullptr);
  session_.setNoteListener(nullptr);
  loop_.runFor(std::chrono::milliseconds(100));
  window_->removeEventFilter(closeWatch_.get());
  window_.reset();
  return 0;
}

}  // namespace

int ORVRunQtDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit,
                       const ORVDemoRun& run) {
  auto window = std::make_shared<QtDemoWindow>(session, loop, toolkit, run);
  return window->run();
}
