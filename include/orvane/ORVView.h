// The views the library works with: the host's container view and the game's
// web view inside it, with the two roles the engine takes towards them, the
// receiver of the page's script messages and the observer of the container's
// bounds.
//
// The Linux desktop backend implements them over GTK 3 and WebKitGTK
// (gtk/ORVGtk.h); the in-memory backend records what is asked of them
// (testing/ORVMemoryViews.h). A host on another OS implements them for its own
// views. Views are used on the main thread (ORVMainQueue) unless an operation
// says otherwise; a backend may carry a call made elsewhere to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVDefines.h"
#include "orvane/ORVScriptValue.h"

// A rectangle in a view's coordinates: origin and size.
struct ORV_EXPORT ORVRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const ORVRect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
  bool operator!=(const ORVRect& other) const { return !(*this == other); }
  // "(x y; width height)", for descriptions and test output.
  std::string description() const;
};

class ORVView;
class ORVUserContentController;

// The frame of a page that posted a message.
struct ORV_EXPORT ORVFrameInfo {
  // Whether it is the page's top frame. A backend whose web engine cannot
  // tell keeps its channels out of every other frame.
  bool isMainFrame = true;
  // The frame's origin, "scheme://host[:port]"; empty when the backend does
  // not tell it (the top frame's is then the origin of ORVWebView::url()).
  std::string securityOrigin;
};

// One message that a page posted to a named channel.
struct ORV_EXPORT ORVScriptMessage {
  // The channel name the page posted to.
  std::string name;
  // What the page posted; none when it posted nothing (undefined).
  std::optional<ORVScriptValue> body;
  // The frame it came from.
  ORVFrameInfo frameInfo{};
};

// Receives the messages that a page posts to the channel it is registered for.
class ORV_EXPORT ORVScriptMessageHandler {
 public:
  virtual ~ORVScriptMessageHandler();
  // Called once per posted message, on the main thread, with the registry of
  // the web view the message came from.
  virtual void userContentController(ORVUserContentController& controller,
                                     const ORVScriptMessage& message) = 0;
};

// The script-message registry of one web view.
class ORV_EXPORT ORVUserContentController {
 public:
  virtual ~ORVUserContentController();
  // Registers `handler` for the channel `name`: every message the page posts
  // with window.webkit.messageHandlers.<name>.postMessage(value) reaches it.
  // The registry does not own the handler, which must outlive the
  // registration; the registration ends with the web view. Answers false
  // (and keeps the earlier handler) when `name` is already registered.
  virtual bool addScriptMessageHandler(ORVScriptMessageHandler& handler, const std::string& name) = 0;

  // Adds `source`, a script run at the start of every document of the top
  // frame (not of its frames) before the page's own scripts, from the next
  // load on. Answers false, adding nothing, when the backend cannot (the
  // default). Main thread.
  virtual bool addUserScript(const std::string& source);
};

// What changed in an observed property; for "bounds", the rectangles before and after.
struct ORV_EXPORT ORVKeyValueChange {
  ORVRect oldValue;
  ORVRect newValue;
};

// Hears of changes to a property of a view it observes.
class ORV_EXPORT ORVKeyValueObserver {
 public:
  virtual ~ORVKeyValueObserver();
  // Called after each change of `keyPath` of `object`, on the thread on which
  // it changed, with the `context` given when observing began.
  virtual void observeValueForKeyPath(const std::string& keyPath, ORVView& object,
                                      const ORVKeyValueChange& change, void* context) = 0;
};

class ORVWebView;

// Why a web view's web process ended.
enum class ORVWebProcessEnd {
  Crashed,              // it crashed, or something outside killed it
  ExceededMemoryLimit,  // the web engine ended it for using too much memory
  EndedByEngine,        // the web engine was asked to end it
  // The web engine can start no web process any more (its helper processes
  // are gone): no page shows in this process again, whatever is loaded.
  EngineUnusable,
};

// A load of the top frame that failed.
struct ORV_EXPORT ORVPageLoadFailure {
  // The address that failed to load, without its query and fragment.
  std::string url;
  // The web engine's error: its domain (WebKitGTK: a GError quark's name, such
  // as "WebKitNetworkError"), code and text.
  std::string domain;
  int64_t code = 0;
  std::string message;
  // Whether it failed on the peer's TLS certificate or the TLS handshake.
  bool tls = false;
};

// A dialog that a page raised and that waits for an answer: one of its
// script dialogs, a server's request for credentials, or a file input's chooser.
struct ORV_EXPORT ORVPageDialog {
  enum class Kind {
    Alert,           // alert(message): it can only be dismissed
    Confirm,         // confirm(message): accepted (true) or not (false)
    Prompt,          // prompt(message, defaultText): a text, or null
    BeforeUnload,    // the page asks whether it may be left: accepted lets it go
    Authentication,  // a server (or a proxy) asks for a user name and password
    FileChooser,     // a file input asks for files to hand to the page
  };
  Kind kind = Kind::Alert;
  // The page's text (alert, confirm, prompt, beforeunload where the web
  // engine tells one); Authentication: the realm the server names.
  std::string message;
  // Prompt: the text the page proposes.
  std::string defaultText;
  // The address of the page that raised it, without its query and fragment;
  // Authentication: the address that asks for credentials.
  std::string url;
  // Authentication: the proxy `proxyHost` asks, not the server at `url`.
  bool proxy = false;
  std::string proxyHost;
  // FileChooser: whether the page takes more than one file.
  bool multipleFiles = false;
  // Whether an answer is awaited. Where the web engine takes an answer only
  // at once (Qt WebEngine), it is false: the page has had the default answer
  // (ORVPageDialogAnswer::defaultFor) already, the dialog is told for the
  // host to know of it, and an answer counts for nothing.
  bool answerAwaited = true;
};

// An answer to a page's dialog.
struct ORV_EXPORT ORVPageDialogAnswer {
  // Confirm: true or false; Prompt: the text, or null when not accepted;
  // BeforeUnload: the page may go; Authentication: the credentials are
  // given; FileChooser: the files are given. Alert: not looked at.
  bool accepted = false;
  // Prompt, when accepted: the text the page gets.
  std::string text;
  // Authentication, when accepted.
  std::string user;
  std::string password;
  // FileChooser, when accepted: absolute paths (the first alone when the
  // page takes one file).
  std::vector<std::string> files;

  // What a page gets when nobody answers: every dialog refused (alert
  // dismissed, confirm false, prompt null, no credentials, no files) except
  // BeforeUnload, which lets the page go.
  static ORVPageDialogAnswer defaultFor(ORVPageDialog::Kind kind);
};

// Answers one page dialog. It may be copied, kept and called from any
// thread; the answer reaches the page on the main thread. Only the first
// call counts; a call after the dialog was answered otherwise (the web view
// went, and every dialog it had open got its default answer) is ignored.
using ORVPageDialogReply = std::function<void(const ORVPageDialogAnswer& answer)>;

// Hears how the top frame's loads go and how the web process fares. Every
// method has a default that does nothing. Called on the main thread.
class ORV_EXPORT ORVWebViewLoadObserver {
 public:
  virtual ~ORVWebViewLoadObserver();
  // A load of `url` (without its query and fragment) began, after any
  // navigation delegate let it.
  virtual void webViewDidStartLoad(ORVWebView& webView, const std::string& url);
  // The first bytes of the page at `url` arrived: it is now the document shown.
  virtual void webViewDidCommitLoad(ORVWebView& webView, const std::string& url);
  // The page at `url` and its resources have loaded.
  virtual void webViewDidFinishLoad(ORVWebView& webView, const std::string& url);
  // The load failed; a load the navigation delegate refused, or one replaced
  // by a newer load, is not reported as failed.
  virtual void webViewDidFailLoad(ORVWebView& webView, const ORVPageLoadFailure& failure);
  // The web process of the view ended: the page is gone until a new load.
  virtual void webViewWebProcessDidEnd(ORVWebView& webView, ORVWebProcessEnd why);
  // The web process stopped answering (false), or answers again (true).
  virtual void webViewWebProcessResponsiveDidChange(ORVWebView& webView, bool responsive);
  // The page raised `dialog`. Answers whether the observer takes it: then it
  // (or whoever it hands `reply` to) answers later through `reply`, and a
  // dialog still open when the web view goes gets its default answer. The
  // default takes none: the web view answers ORVPageDialogAnswer::defaultFor
  // at once. A web view never opens a window or a loop of its own for a
  // dialog, whatever the answer.
  virtual bool webViewRunPageDialog(ORVWebView& webView, const ORVPageDialog& dialog,
                                    const ORVPageDialogReply& reply);
};

// Decides whether a web view's top frame may go to another address.
class ORV_EXPORT ORVNavigationDelegate {
 public:
  virtual ~ORVNavigationDelegate();
  // Called on the main thread before the top frame of `webView` goes to
  // `url`, for a load asked with loadRequest() as for one the page starts (a
  // link, a script, a form) and for each redirect on the way. Answers whether
  // it may; when not, the page shown stays. Not asked for the page's frames.
  virtual bool webViewShouldNavigateMainFrame(ORVWebView& webView, const std::string& url) = 0;
  // The origins ("scheme://host[:port]") the top frame may go to, when the
  // answer above depends on the address's origin alone; none (the default)
  // when it does not, or when every address may be gone to. A backend whose
  // web engine does not say which frame a navigation is for uses it to hold
  // a load of the top frame to any other origin back before its request
  // leaves; the method above is still asked as it says. Main thread.
  virtual std::optional<std::vector<std::string>> mainFrameOrigins();
};

// A view: the host's container, or a web view.
class ORV_EXPORT ORVView {
 public:
  virtual ~ORVView();

  // The view's own rectangle: origin and size. Any thread.
  virtual ORVRect bounds() const = 0;

  // Shows `subview` inside this view, above its other subviews; the view
  // holds it until it leaves with removeFromSuperview(). Answers false, and
  // changes nothing, for a view of another backend.
  virtual bool addSubview(std::shared_ptr<ORVView> subview) = 0;

  // Starts observing `keyPath` with `observer` (not owned: it must stop
  // observing before it goes). Each call is one observation: observing twice
  // gives two calls per change. Views report "bounds"; another key path is
  // accepted and never reported.
  virtual void addObserver(ORVKeyValueObserver& observer, const std::string& keyPath,
                           void* context = nullptr) = 0;
  // Ends one observation of `keyPath` by `observer`; none, nothing happens.
  virtual void removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) = 0;

  // The view's description for log lines: its type, identity and place. Any thread.
  virtual std::string description() const = 0;
};

// The game's web view.
class ORV_EXPORT ORVWebView : public ORVView {
 public:
  // Called with none on success, or with the error's description.
  using ORVScriptCompletion = std::function<void(const std::optional<std::string>& error)>;

  // Where the view stands in its superview, and its size. Any thread.
  virtual ORVRect frame() const = 0;
  // Moves and sizes the view to `frame`.
  virtual void setFrame(const ORVRect& frame) = 0;

  // The script-message registry of this web view, alive as long as the web view.
  virtual ORVUserContentController& userContentController() = 0;

  // Starts loading the page at `url`; its progress and failure reach the
  // load observer, when the backend reports them.
  virtual void loadRequest(const std::string& url) = 0;

  // Runs `script` in the page. `completion` is called once, later, on the
  // main thread (the script's value is not handed on), also when the web view
  // goes first. May be called from any thread.
  virtual void evaluateJavaScript(const std::string& script, ORVScriptCompletion completion) = 0;

  // Takes the view out of its superview; without one, nothing happens.
  virtual void removeFromSuperview() = 0;

  // The address the top frame shows or is loading; none before the first
  // load, or when the backend cannot tell (the default). Any thread.
  virtual std::optional<std::string> url() const;
  // Asks `delegate` (not owned; nullptr: none) before each navigation of the
  // top frame; it must outlive the web view or be replaced first. The default
  // backend implementation asks nobody. Main thread.
  virtual void setNavigationDelegate(ORVNavigationDelegate* delegate);
  // Reports the top frame's loads and the web process's state to `observer`
  // (not owned; nullptr: none); it must outlive the web view or be replaced
  // first. The default backend implementation reports nothing. Main thread.
  virtual void setLoadObserver(ORVWebViewLoadObserver* observer);
};
