// ORVQtWebView: the QWebEngineView of a game, its message channels, script
// evaluation, the top frame's loads and teardown.
#include "platform/qt/ORVQtWebView.h"

#include <unistd.h>

#include <QApplication>
#include <QAuthenticator>
#include <QCryptographicHash>
#include <QMenu>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVSettings.h"
#include "platform/ORVPageBridge.h"
#include "platform/ORVPixels.h"
#include "platform/qt/ORVQtContainerView.h"
#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtPageBridge.h"

namespace {

constexpr const char orvLogClass[] = "ORVQtWebView";

using WeakWebView = std::weak_ptr<ORVQtWebView>;

// Chromium's code of a navigation that was cancelled: stopped, refused, or
// replaced by a newer one.
constexpr int kAborted = -3;

// `script` run as a top-level script of the page, followed by a statement of
// its own whose value, true, is the script's completion value when it ran to
// its end: runJavaScript gives no value at all for a script that threw, did
// not parse, or whose page went away. No wrapper around it: V8 parses every
// evaluated script anew, and a try statement around it cost a tenth of the
// set-option rate.
QString suffixedForEvaluation(const std::string& script) {
  return QString::fromStdString(script + "\n;true");
}

// The error that the suffixed script's completion value `result` tells, or
// none when the script ran to its end. `uncaught` is Chromium's report of the
// exception the script ended with, when the page's console heard one.
std::optional<std::string> errorOf(const QVariant& result, std::optional<std::string> uncaught) {
  if (result.typeId() == QMetaType::Bool && result.toBool()) return std::nullopt;
  if (uncaught) return uncaught;
  return std::string("the script did not run to its end: its page went away, or it ended without a report");
}

std::string withoutQueryAndFragment(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string textOf(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

const char* domainName(QWebEngineLoadingInfo::ErrorDomain domain) {
  switch (domain) {
    case QWebEngineLoadingInfo::NoErrorDomain:
      return "NoErrorDomain";
    case QWebEngineLoadingInfo::InternalErrorDomain:
      return "InternalErrorDomain";
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
      return "ConnectionErrorDomain";
    case QWebEngineLoadingInfo::CertificateErrorDomain:
      return "CertificateErrorDomain";
    case QWebEngineLoadingInfo::HttpErrorDomain:
      return "HttpErrorDomain";
    case QWebEngineLoadingInfo::FtpErrorDomain:
      return "FtpErrorDomain";
    case QWebEngineLoadingInfo::DnsErrorDomain:
      return "DnsErrorDomain";
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      return "HttpStatusCodeDomain";
  }
  return "UnknownErrorDomain";
}

// Whether a helper process of the web engine that starts render processes
// (Chromium's zygote, a child of this process) is alive; none when this
// process never had one that can be seen (another OS, or a web engine run
// without it).
std::optional<bool> zygoteAlive() {
  std::error_code error;
  const std::string parent = std::to_string(getpid());
  bool seen = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks and parentheses.
    const std::string::size_type end = line.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(line.substr(end + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != parent || state == "Z") continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // Its arguments end each with NUL.
    if ((arguments + '\0').find(std::string("--type=zygote") + '\0') != std::string::npos) {
      seen = true;
      break;
    }
  }
  if (error) return std::nullopt;
  return seen;
}

// Whether the web engine of this process can start render processes at all.
// Once it cannot (its zygote went), every later render process ends at once:
// the state is kept for the process, so that each later end is told the same.
struct EngineHealth {
  bool zygoteSeen = false;   // a zygote was alive at some render process's start
  int endsBeforeCommit = 0;  // render processes that ended before their document ran, with none run since
  bool unusable = false;
};

EngineHealth& engineHealth() {
  static EngineHealth health;  // main thread only
  return health;
}

ORVWebProcessEnd webProcessEndOf(int status) {
  // A render process that exits normally was ended by the web engine; one
  // killed from outside counts as crashed.
  return status == QWebEnginePage::NormalTerminationStatus ? ORVWebProcessEnd::EndedByEngine
                                                           : ORVWebProcessEnd::Crashed;
}

// Makes `path` a folder of the user's alone (its parents too, as needed);
// answers why not when it cannot.
std::optional<std::string> makePrivateFolder(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error && !std::filesystem::is_directory(path, error))
    error = std::make_error_code(std::errc::not_a_directory);
  // One made earlier, by hand or by an older run, may be open to others.
  if (!error) std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
  if (error) return error.message();
  return std::nullopt;
}

// The profile that web views made now belong to, as ORVSettings says: one
// off the record, one per folder keeping website data under that folder, or
// Qt's default profile. Each is made once, on the main thread, and kept for
// the application's life.
QWebEngineProfile* profileForWebsiteData() {
  if (ORVSettings::ephemeralWebsiteData()) {
    static QPointer<QWebEngineProfile> offTheRecord;
    if (!offTheRecord) offTheRecord = new QWebEngineProfile(QCoreApplication::instance());
    return offTheRecord;
  }
  std::optional<std::string> setting = ORVSettings::websiteDataFolder();
  if (!setting) return QWebEngineProfile::defaultProfile();
  std::string folder = std::filesystem::path(*setting).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  static auto* const byFolder = new std::map<std::string, QPointer<QWebEngineProfile>>;
  if (auto found = byFolder->find(folder); found != byFolder->end() && found->second) return found->second;
  std::optional<std::string> why = makePrivateFolder(folder);
  if (!why) why = makePrivateFolder(std::filesystem::path(folder) / "data");
  if (!why) why = makePrivateFolder(std::filesystem::path(folder) / "cache");
  if (why) {
    ORV_LOG_ERROR(
        orv::format("the website data folder %s cannot be made (%s); the web engine's default is used",
                    folder.c_str(), why->c_str()));
    return QWebEngineProfile::defaultProfile();
  }
  // A storage name of its own per folder: Qt keeps one profile per name.
  const QString name = QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha256)
          .toHex()
          .left(32));
  auto* profile = new QWebEngineProfile(QStringLiteral("orvane-") + name, QCoreApplication::instance());
  profile->setPersistentStoragePath(QString::fromStdString(folder + "/data"));
  profile->setCachePath(QString::fromStdString(folder + "/cache"));
  (*byFolder)[folder] = profile;
  return profile;
}

// Qt's own context menu for the view, with "Inspect", which shows Chromium's
// web inspector for the page in a window of its own (made on first use, and
// closed by the user).
void addInspectorToContextMenu(QWebEngineView* view) {
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint& at) {
    QMenu* menu = view->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* inspect = menu->addAction(QObject::tr("Inspect"));
    QObject::connect(inspect, &QAction::triggered, view, [view] {
      QWebEnginePage* page = view->page();
      if (!page) return;
      if (!page->devToolsPage()) {
        auto* tools = new QWebEngineView();
        tools->setAttribute(Qt::WA_DeleteOnClose);
        tools->setWindowTitle(QObject::tr("Web Inspector"));
        tools->resize(800, 600);
        page->setDevToolsPage(tools->page());
        // The inspector goes with the page it inspects.
        QObject::connect(page, &QObject::destroyed, tools, &QWidget::close);
        tools->show();
      }
      page->triggerAction(QWebEnginePage::InspectElement);
    });
    menu->popup(view->mapToGlobal(at));
  });
}

}  // namespace

// The page, which asks the web view before each navigation.
class ORVQtWebView::Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent, WeakWebView owner)
      : QWebEnginePage(profile, parent), owner_(std::move(owner)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    std::shared_ptr<ORVQtWebView> owner = owner_.lock();
    return owner ? owner->shouldNavigate(url, type, isMainFrame) : true;
  }

  // A page's dialogs never open a window or a nested loop: Qt wants each
  // answer at once, so the page gets the default answer and the load
  // observer hears of the dialog, its answer not awaited.
  void javaScriptAlert(const QUrl& origin, const QString& message) override {
    tell(ORVPageDialog::Kind::Alert, origin, message);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override {
    // Qt asks a page's beforeunload handler through confirm, with its own text.
    static const QString kLeave = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    const bool leaving = message == kLeave;
    const ORVPageDialog::Kind kind =
        leaving ? ORVPageDialog::Kind::BeforeUnload : ORVPageDialog::Kind::Confirm;
    tell(kind, origin, leaving ? QString() : message);
    return ORVPageDialogAnswer::defaultFor(kind).accepted;
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                        QString* result) override {
    tell(ORVPageDialog::Kind::Prompt, origin, message, defaultValue);
    if (result) result->clear();
    return false;  // null
  }
  QStringList chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) override {
    ORVPageDialog dialog = dialogOf(ORVPageDialog::Kind::FileChooser, url(), QString());
    dialog.multipleFiles = mode == FileSelectOpenMultiple;
    if (std::shared_ptr<ORVQtWebView> owner = owner_.lock()) owner->tellDialog(dialog);
    return {};
  }
  // window.open and target=_blank open nothing: the game has one view.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  static ORVPageDialog dialogOf(ORVPageDialog::Kind kind, const QUrl& address, const QString& message,
                                const QString& defaultText = QString()) {
    ORVPageDialog dialog;
    dialog.kind = kind;
    dialog.message = message.toStdString();
    dialog.defaultText = defaultText.toStdString();
    dialog.url = withoutQueryAndFragment(textOf(address));
    dialog.answerAwaited = false;
    return dialog;
  }

  // Chromium reports a script's uncaught exception to the console just before
  // the script's completion reaches the page, over the same channel.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    static const QString kUncaught = QStringLiteral("Uncaught ");
    if (level == ErrorMessageLevel && message.startsWith(kUncaught)) {
      if (std::shared_ptr<ORVQtWebView> owner = owner_.lock()) {
        owner->heardUncaught(message.mid(kUncaught.size()).toStdString(), source);
      }
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
  }

 private:
  void tell(ORVPageDialog::Kind kind, const QUrl& origin, const QString& message,
            const QString& defaultText = QString()) {
    // The page's own address; the frame's origin where the page has none yet.
    ORVPageDialog dialog = dialogOf(kind, url().isEmpty() ? origin : url(), message, defaultText);
    if (std::shared_ptr<ORVQtWebView> owner = owner_.lock()) owner->tellDialog(dialog);
  }

  WeakWebView owner_;
};

std::shared_ptr<ORVQtWebView> ORVQtWebView::create(const ORVRect& frame) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !ORVQtMainQueue::shared().isMainThread())
    return nullptr;
  std::shared_ptr<ORVQtWebView> view(new ORVQtWebView(frame));
  auto* widget = new QWebEngineView();
  view->view_ = widget;
  view->page_ = new Page(profileForWebsiteData(), widget, view);
  widget->setPage(view->page_);
  if (ORVSettings::developerTools()) addInspectorToContextMenu(widget);
  view->channel_ = new QWebChannel(view->page_);
  WeakWebView weak = view;
  QPointer<Page> page = view->page_;
  view->inbox_ = ORVPageInbox::create(
      view->budget_,
      [weak](const std::string& channel, const std::string& origin, std::string body) {
        if (auto self = weak.lock()) self->deliverBridgeMessage(channel, origin, body);
      },
      [page](uint64_t records) {
        if (page) {
          page->runJavaScript(QString::fromStdString(orv::pageBridgeHandledScript(records)),
                              QWebEngineScript::ApplicationWorld);
        }
      },
      [page](int milliseconds, std::function<void()> task) {
        if (page) QTimer::singleShot(milliseconds, page.data(), std::move(task));
      });
  view->bridge_ = new ORVQtPageBridge(
      // The text goes to UTF-8 once, from the channel's own copy; a document's
      // posts share one origin, made once.
      [weak, origin = QString(), originText = std::string()](QStringView from, QStringView text) mutable {
        auto self = weak.lock();
        if (!self || !self->inbox_ ||
            !self->inbox_->admits(static_cast<uint64_t>(ORVQtPageBridge::spelledUnits(text))))
          return;
        if (from != origin) {
          origin = from.toString();
          originText = origin.toStdString();
        }
        QByteArray utf8 = text.toUtf8();
        self->inbox_->receive(ORVQtPageBridge::respell(utf8), originText);
      },
      [weak](const std::string& url) {
        if (auto self = weak.lock()) self->documentCreated(url);
      });
  view->bridge_->setParent(view->channel_);
  view->channel_->registerObject(QString::fromLatin1(ORVQtPageBridge::kObjectName), view->bridge_);
  view->page_->setWebChannel(view->channel_, QWebEngineScript::ApplicationWorld);
  view->installScripts();
  view->connectPage();
  widget->resize(orv::sizePixels(frame.width), orv::sizePixels(frame.height));
  return view;
}

ORVQtWebView::ORVQtWebView(const ORVRect& frame)
    : ORVWebViewBase(ORVQtMainQueue::shared(), Thread::Main, frame) {}

// The evaluations still in flight end with an error from the main queue, as
// the base goes.
ORVQtWebView::~ORVQtWebView() {
  QPointer<QWebEngineView> view = view_;
  QPointer<Page> page = page_;
  std::shared_ptr<ORVPageInbox> inbox = std::move(inbox_);
  ORVQtMainQueue::shared().runOnMain([view, page, inbox]() mutable {
    if (inbox) inbox->close();
    if (page) QObject::disconnect(page, nullptr, nullptr, nullptr);
    // The page is the view's child: it goes with the view, its web channel with it.
    if (view) {
      view->hide();
      delete view.data();
    } else {
      delete page.data();
    }
  });
}

QWebEngineView* ORVQtWebView::widget() const { return view_.data(); }

QWebEnginePage* ORVQtWebView::page() const { return page_.data(); }

std::weak_ptr<ORVQtWebView> ORVQtWebView::weakSelf() {
  return std::static_pointer_cast<ORVQtWebView>(shared_from_this());
}

const char* ORVQtWebView::typeName() const { return "ORVQtWebView"; }

bool ORVQtWebView::nativeViewAlive() const { return !view_.isNull() && !page_.isNull(); }

void ORVQtWebView::registryChanged(const std::optional<std::string>& newChannel) {
  installScripts();
  // The document shown has a new channel at once, as the next ones will.
  if (newChannel) {
    page_->runJavaScript(QString::fromStdString(orv::pageBridgeAddChannelScript(*newChannel)),
                         QWebEngineScript::ApplicationWorld);
  }
}

void ORVQtWebView::connectPage() {
  WeakWebView weak = weakSelf();
  QObject::connect(page_, &QWebEnginePage::loadingChanged, page_, [weak](const QWebEngineLoadingInfo& info) {
    if (auto self = weak.lock()) self->loadingChanged(info);
  });
  QObject::connect(page_, &QWebEnginePage::urlChanged, page_, [weak](const QUrl& url) {
    // While a load is on its way the address may be one never shown (a
    // redirect that is refused); the load's commit tells the address shown.
    // Outside a load the address changes within the document shown.
    // Qt tells a load's address before its start: it is looked at again
    // once the call that changed it has returned.
    ORVQtMainQueue::shared().async([weak, url] {
      auto self = weak.lock();
      if (self && self->page_ && !self->load_.inProgress && self->page_->url() == url)
        self->setShownUrl(textOf(url));
    });
  });
  QObject::connect(page_, &QWebEnginePage::certificateError, page_,
                   [weak](const QWebEngineCertificateError& error) {
                     if (auto self = weak.lock()) self->certificateRefused(error);
                   });
  // Credentials are asked of the load observer, never in a window; the
  // request goes without them (an empty authenticator refuses it).
  QObject::connect(page_, &QWebEnginePage::authenticationRequired, page_,
                   [weak](const QUrl& url, QAuthenticator* authenticator) {
                     ORVPageDialog dialog;
                     dialog.kind = ORVPageDialog::Kind::Authentication;
                     dialog.url = withoutQueryAndFragment(textOf(url));
                     dialog.message = authenticator ? authenticator->realm().toStdString() : std::string();
                     dialog.answerAwaited = false;
                     if (authenticator) *authenticator = QAuthenticator();
                     if (auto self = weak.lock()) self->tellDialog(dialog);
                   });
  QObject::connect(page_, &QWebEnginePage::proxyAuthenticationRequired, page_,
                   [weak](const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
                     ORVPageDialog dialog;
                     dialog.kind = ORVPageDialog::Kind::Authentication;
                     dialog.url = withoutQueryAndFragment(textOf(url));
                     dialog.message = authenticator ? authenticator->realm().toStdString() : std::string();
                     dialog.proxy = true;
                     dialog.proxyHost = proxyHost.toStdString();
                     dialog.answerAwaited = false;
                     if (authenticator) *authenticator = QAuthenticator();
                     if (auto self = weak.lock()) self->tellDialog(dialog);
                   });
  // What a page may ask of the user's machine (camera, microphone, place,
  // notifications, the screen, the pointer, full screen, protocol handlers,
  // files) is refused without asking anybody.
  QObject::connect(
      page_, &QWebEnginePage::featurePermissionRequested, page_,
      [page = page_.data()](const QUrl& origin, QWebEnginePage::Feature feature) {
        ORV_LOG_FUNC(ORVLogLevelInfo, "connectPage_block_invoke",
                     orv::format("a page permission request (feature %d) of %s refused",
                                 static_cast<int>(feature), withoutQueryAndFragment(textOf(origin)).c_str()));
        page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
      });
  QObject::connect(page_, &QWebEnginePage::fullScreenRequested, page_,
                   [](QWebEngineFullScreenRequest request) { request.reject(); });
  QObject::connect(page_, &QWebEnginePage::registerProtocolHandlerRequested, page_,
                   [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  QObject::connect(page_, &QWebEnginePage::fileSystemAccessRequested, page_,
                   [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                   [weak](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     if (auto self = weak.lock()) self->renderProcessEnded(status);
                   });
}

void ORVQtWebView::installScripts() {
  if (!page_) return;
  auto script = [](const QString& name, const QString& source, quint32 world) {
    QWebEngineScript made;
    made.setName(name);
    made.setSourceCode(source);
    made.setInjectionPoint(QWebEngineScript::DocumentCreation);
    made.setWorldId(world);
    made.setRunsOnSubFrames(false);
    return made;
  };
  // Scripts of one injection point run in the order they were inserted: the
  // bridge first, so that the user scripts find the channels.
  QWebEngineScriptCollection& scripts = page_->scripts();
  scripts.clear();
  scripts.insert(script(QStringLiteral("orvane-bridge"), ORVQtPageBridge::isolatedWorldScript(budget_),
                        QWebEngineScript::ApplicationWorld));
  scripts.insert(script(QStringLiteral("orvane-channels"),
                        ORVQtPageBridge::mainWorldScript(channelNames(), budget_),
                        QWebEngineScript::MainWorld));
  int number = 0;
  for (const std::string& source : userScripts()) {
    scripts.insert(script(QStringLiteral("orvane-user-script-%1").arg(++number),
                          QString::fromStdString(source), QWebEngineScript::MainWorld));
  }
}

void ORVQtWebView::placeNative(const ORVRect& frame) {
  if (auto container = superview()) {
    container->place(view_, frame);
  } else {
    view_->resize(orv::sizePixels(frame.width), orv::sizePixels(frame.height));
  }
}

void ORVQtWebView::loadNative(const std::string& url) { page_->load(QUrl(QString::fromStdString(url))); }

void ORVQtWebView::evaluateNative(const std::string& script, ORVScriptCompletion done) {
  page_->runJavaScript(suffixedForEvaluation(script), QWebEngineScript::MainWorld,
                       [weak = weakSelf(), done = std::move(done)](const QVariant& result) {
                         // A view gone first has its evaluations ended already.
                         std::shared_ptr<ORVQtWebView> owner = weak.lock();
                         if (!owner) return;
                         // What the console heard before this completion was this script's, not the next
                         // one's.
                         std::optional<std::string> uncaught = std::move(owner->lastUncaught_);
                         owner->lastUncaught_.reset();
                         done(errorOf(result, std::move(uncaught)));
                       });
}

void ORVQtWebView::heardUncaught(std::string exception, const QString& source) {
  if (!evaluationsInFlight() || !page_) return;
  // The top document's own report: an evaluated script runs there, a worker or
  // another frame's script reports its own address.
  if (!source.isEmpty() &&
      withoutQueryAndFragment(source.toStdString()) != withoutQueryAndFragment(textOf(page_->url()))) {
    return;
  }
  lastUncaught_ = std::move(exception);
}

bool ORVQtWebView::shouldNavigate(const QUrl& url, int type, bool isMainFrame) {
  // The page's frames go where they like; only the top frame is asked about.
  if (!isMainFrame) return true;
  if (repairing_) {
    // Our own reload of the document that came without the bridge is the same load, not asked about.
    if (type == QWebEnginePage::NavigationTypeReload && load_.inProgress &&
        withoutQueryAndFragment(textOf(url)) == load_.url) {
      return true;
    }
    repairing_ = false;
  }
  const uint64_t number = loadNumber_;
  askedUrl_ = url;
  const bool redirect = type == QWebEnginePage::NavigationTypeRedirect;
  ORVNavigationDelegate* delegate = navigationDelegate();
  const bool allowed = !delegate || delegate->webViewShouldNavigateMainFrame(*this, textOf(url));
  // A newer load that began meanwhile is not the one asked about.
  if (number != loadNumber_) return allowed;
  // Chromium counts a navigation that the shown document starts before it
  // finished loading as a redirect of its load: it is a load of its own.
  const bool clientRedirect = redirect && load_.inProgress && load_.committed;
  if ((!redirect || clientRedirect) && load_.inProgress) {
    // A new load replaces the one on its way, and Qt tells no start of it
    // (it tells a start only when it was not loading): it starts now.
    if (allowed) {
      beginLoad(textOf(url), true);
      reportStart();
    }
    return allowed;
  }
  if (!redirect) {
    // Qt asks before it tells the load's start: the start is told then, or
    // not at all when refused.
    verdict_ = allowed;
    return allowed;
  }
  if (!load_.inProgress) return allowed;
  if (!allowed) {
    load_.refused = true;
    load_.startToReport = false;
    return false;
  }
  load_.url = withoutQueryAndFragment(textOf(url));
  reportStart();
  return true;
}

void ORVQtWebView::loadingChanged(const QWebEngineLoadingInfo& info) {
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus: {
      // Chromium's own page telling of a failure is no load of the page's or the host's.
      if (info.isErrorPage()) break;
      if (std::exchange(repairing_, false)) break;  // our reload: the same load goes on
      const std::optional<bool> verdict = std::exchange(verdict_, std::nullopt);
      ORVNavigationDelegate* delegate = navigationDelegate();
      if (info.url().scheme() == QLatin1String("about") && std::exchange(askedUrl_, QUrl()) != info.url() &&
          delegate && !delegate->webViewShouldNavigateMainFrame(*this, textOf(info.url()))) {
        // Chromium shows about:blank at once, without asking first: refused
        // now, the page it replaced comes back from the view's history.
        beginLoad(textOf(info.url()), false);
        load_.refused = true;
        restoring_ = true;
        break;
      }
      beginLoad(textOf(info.url()), verdict != false);
      if (verdict == false) load_.refused = true;
      if (verdict == true) reportStart();
      break;
    }
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
      if (std::exchange(restoring_, false)) {
        // The refused blank page has replaced the page shown: back to that
        // page (by its entry: Chromium's back may skip a page that went on without a gesture).
        load_ = Load{};
        QWebEngineHistory* history = page_->history();
        if (const int index = history->currentItemIndex(); index > 0)
          history->goToItem(history->itemAt(index - 1));
        break;
      }
      if (!load_.inProgress || info.isErrorPage()) break;
      if (!info.url().isEmpty() && withoutQueryAndFragment(textOf(info.url())) != load_.url &&
          !load_.refused) {
        // Another load replaced the one on its way without a word from Qt: it is the one that finished.
        beginLoad(textOf(info.url()), true);
        reportStart();
      }
      // No word of the bridge from the new document: ask it before the finish is told.
      const QString scheme = info.url().scheme();
      if (!load_.refused && !load_.failed && !load_.committed && !load_.bridgeChecked &&
          (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("file"))) {
        load_.bridgeChecked = true;
        checkBridgeThenFinish(info);
        break;
      }
      finishLoad(info);
      break;
    }
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      if (!load_.inProgress) break;
      const uint64_t number = loadNumber_;
      load_.failed = true;
      if (!load_.refused && info.errorCode() != kAborted) {
        ORVPageLoadFailure failure;
        failure.url = withoutQueryAndFragment(textOf(info.url()));
        if (failure.url.empty()) failure.url = load_.url;
        failure.domain = domainName(info.errorDomain());
        failure.code = info.errorCode();
        failure.message = info.errorString().toStdString();
        const bool tlsCode = failure.message.find("ERR_SSL_") != std::string::npos ||
                             failure.message.find("ERR_CERT_") != std::string::npos;
        failure.tls = info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain || tlsCode ||
                      load_.certificateProblem.has_value();
        if (load_.certificateProblem) failure.message += ": " + *load_.certificateProblem;
        reportFailure(failure);
      }
      if (number == loadNumber_) load_ = Load{};
      break;
    }
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      // Stopped, refused or replaced by a newer load: nothing is told.
      load_ = Load{};
      break;
  }
}

void ORVQtWebView::finishLoad(const QWebEngineLoadingInfo& info) {
  const uint64_t number = loadNumber_;
  if (!load_.refused && !load_.failed) {
    const std::string url = load_.url;
    // The address that finished: the page's own may still name the load before it.
    if (!load_.committed) reportCommit(info.url().isEmpty() ? url : textOf(info.url()));
    ORVWebViewLoadObserver* observer = reportingObserver();
    if (number == loadNumber_ && observer) observer->webViewDidFinishLoad(*this, url);
  }
  if (number == loadNumber_) load_ = Load{};
}

void ORVQtWebView::checkBridgeThenFinish(const QWebEngineLoadingInfo& info) {
  const uint64_t number = loadNumber_;
  WeakWebView weak = weakSelf();
  page_->runJavaScript(
      QStringLiteral("typeof orvaneAddChannel"), QWebEngineScript::ApplicationWorld,
      [weak, number, info](const QVariant& answer) {
        std::shared_ptr<ORVQtWebView> self = weak.lock();
        if (!self || !self->page_ || number != self->loadNumber_ || !self->load_.inProgress) return;
        if (answer.toString() == QLatin1String("function") || self->load_.committed) {
          self->finishLoad(info);
          return;
        }
        // Qt can hand a page's scripts to a frame that has gone (seen after a
        // render process ended): put them in again and load the document anew.
        ORV_LOG_FUNC(ORVLogLevelInfo, "checkBridgeThenFinish_block_invoke",
                     orv::format("the document of %s came without the bridge's scripts; it is loaded again",
                                 self->load_.url.c_str()));
        self->installScripts();
        self->repairing_ = true;
        self->page_->triggerAction(QWebEnginePage::Reload);
      });
}

void ORVQtWebView::beginLoad(const std::string& url, bool toReport) {
  EngineHealth& health = engineHealth();
  if (!health.zygoteSeen && zygoteAlive() == true) health.zygoteSeen = true;
  ++loadNumber_;
  load_ = Load{};
  load_.inProgress = true;
  load_.url = withoutQueryAndFragment(url);
  load_.startToReport = toReport;
  // A load after an end of the render process runs in a new one.
  webProcessEnded_ = false;
}

void ORVQtWebView::certificateRefused(const QWebEngineCertificateError& error) {
  // The host may take the error (and let the load go on) with a handler of its own.
  if (!load_.inProgress) return;
  std::string problem = error.description().toStdString();
  load_.certificateProblem =
      "the TLS certificate was refused: " + (problem.empty() ? "it is not trusted" : problem);
}

void ORVQtWebView::renderProcessEnded(int status) {
  if (webProcessEnded_) return;
  webProcessEnded_ = true;
  ORVWebProcessEnd why = webProcessEndOf(status);
  EngineHealth& health = engineHealth();
  if (!health.unusable && status != QWebEnginePage::NormalTerminationStatus) {
    // A render process that ends before its document ran may be the web
    // engine that can start none: its zygote gone (seen where it can be), or
    // a second such end in a row.
    const bool early = load_.inProgress && !load_.committed;
    health.endsBeforeCommit = early ? health.endsBeforeCommit + 1 : 0;
    const std::optional<bool> zygote = zygoteAlive();
    if (early && ((health.zygoteSeen && zygote == false) || health.endsBeforeCommit >= 2))
      health.unusable = true;
    // A zygote killed while the page ran shows at the next start of a render process.
    if (!early && health.zygoteSeen && zygote == false) health.endsBeforeCommit = 1;
  }
  if (health.unusable) {
    why = ORVWebProcessEnd::EngineUnusable;
    ORV_LOG_ERROR("the web engine can start no render process any more: no page shows in this process again");
  }
  if (ORVWebViewLoadObserver* observer = reportingObserver()) observer->webViewWebProcessDidEnd(*this, why);
}

void ORVQtWebView::tellDialog(const ORVPageDialog& dialog) {
  // Answered already, at once: whatever the observer does with the reply counts for nothing.
  static const ORVPageDialogReply kAnsweredAlready = [](const ORVPageDialogAnswer&) {};
  if (ORVWebViewLoadObserver* observer = reportingObserver())
    observer->webViewRunPageDialog(*this, dialog, kAnsweredAlready);
}

void ORVQtWebView::documentCreated(const std::string& url) {
  // The new document of the load on its way runs the bridge: its commit. The
  // notice of an older document may come late, and one of the address shown
  // (a reload) could be either: those wait for the finish.
  if (!load_.inProgress || load_.committed || load_.refused || load_.failed) return;
  if (withoutQueryAndFragment(url) != load_.url || this->url() == url) return;
  reportCommit(url);
}

void ORVQtWebView::reportStart() {
  if (!load_.startToReport) return;
  load_.startToReport = false;
  if (ORVWebViewLoadObserver* observer = reportingObserver()) observer->webViewDidStartLoad(*this, load_.url);
}

void ORVQtWebView::reportCommit(const std::string& shownUrl) {
  // A document ran: the render processes that ended before are no row any more.
  engineHealth().endsBeforeCommit = 0;
  setShownUrl(shownUrl);
  const uint64_t number = loadNumber_;
  load_.committed = true;
  load_.url = withoutQueryAndFragment(shownUrl);
  const std::string url = load_.url;
  reportStart();
  ORVWebViewLoadObserver* observer = reportingObserver();
  if (number == loadNumber_ && observer) observer->webViewDidCommitLoad(*this, url);
}

void ORVQtWebView::reportFailure(const ORVPageLoadFailure& failure) {
  const uint64_t number = loadNumber_;
  reportStart();
  ORVWebViewLoadObserver* observer = reportingObserver();
  if (number == loadNumber_ && observer) observer->webViewDidFailLoad(*this, failure);
}

std::shared_ptr<ORVQtContainerView> ORVQtWebView::superview() const {
  return std::dynamic_pointer_cast<ORVQtContainerView>(container());
}
