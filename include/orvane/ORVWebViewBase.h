// ORVWebViewBase: what every backend's web view keeps the same way, so that
// a backend writes only what its web engine does.
//
// The base owns the frame and the bounds that follow its size, their
// observations, the link to the container it stands in (an
// ORVContainerViewBase), the page's channels and user scripts, the address
// the top frame shows, the navigation delegate and the load observer, and
// the evaluations in flight: each completion runs exactly once, on the main
// thread, whatever happens first (its script ends, the engine fails it, the
// page or the web view goes). A backend implements the primitives below:
// load, evaluate, place the native view, and what it tells of itself.
//
// With Thread::Main every primitive runs on the main thread: a call made
// elsewhere is carried there in order, and one that finds the native view
// gone (nativeViewAlive()) does nothing, an evaluation then completing with
// an error; the registry takes channels and user scripts on the main thread
// alone, while the native view is alive. With Thread::Calling the
// primitives run at once on the thread that asked, and the registry takes
// them from any thread, as a recording backend wants. No lock is held while
// a primitive, a handler, an observer or a completion runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVMainQueue.h"
#include "orvane/ORVView.h"

class ORVContainerViewBase;

class ORV_EXPORT ORVWebViewBase : public ORVWebView, public std::enable_shared_from_this<ORVWebViewBase> {
 public:
  // Where the primitives run.
  enum class Thread {
    Main,     // on the main thread, while the native view is alive
    Calling,  // on the thread that asked
  };

  // With Thread::Main the evaluations still in flight complete with an
  // error, at once on the main thread, else from the main queue; a backend
  // whose primitives run on the calling thread completes each one itself.
  ~ORVWebViewBase() override;

  // (0 0; frame size).
  ORVRect bounds() const final;
  // A web view holds no subviews: answers false.
  bool addSubview(std::shared_ptr<ORVView> subview) final;
  void addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context = nullptr) final;
  void removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) final;
  // "<type: address; native description; frame = (x y; width height)>".
  std::string description() const final;

  ORVRect frame() const final;
  // Takes the frame, has the native view follow it (placeNative), then tells
  // the observers of "bounds" of a change of size on the calling thread.
  void setFrame(const ORVRect& frame) final;
  // Registration is refused (false) off the thread the primitives run on
  // (see Thread); a name registered already answers false and keeps the
  // first handler.
  ORVUserContentController& userContentController() final;
  void loadRequest(const std::string& url) final;
  void evaluateJavaScript(const std::string& script, ORVScriptCompletion completion) final;
  void removeFromSuperview() final;
  // What the backend last gave setShownUrl(); none before.
  std::optional<std::string> url() const final;
  void setNavigationDelegate(ORVNavigationDelegate* delegate) final;
  void setLoadObserver(ORVWebViewLoadObserver* observer) final;

  // The container it stands in, or nullptr.
  std::shared_ptr<ORVContainerViewBase> container() const;
  // The navigation delegate and the load observer set now, or nullptr. Any thread.
  ORVNavigationDelegate* navigationDelegate() const;
  ORVWebViewLoadObserver* loadObserver() const;

 protected:
  ORVWebViewBase(ORVMainQueue& mainQueue, Thread thread, const ORVRect& frame);

  // --- What a backend implements
  // The class name that description() shows.
  virtual const char* typeName() const = 0;
  // What description() shows of the native view between the address and
  // the frame ("WebKitWebView = 0x..."); none by default.
  virtual std::string nativeDescription() const;
  // Whether the native view is still there (the host may destroy it first);
  // true by default.
  virtual bool nativeViewAlive() const;
  // Starts loading `url` in the top frame.
  virtual void loadNative(const std::string& url) = 0;
  // Runs `script` in the page and calls `done` with none or the error's
  // description; `done` may be called at most once and from any thread
  // (a call after the web view went counts for nothing).
  virtual void evaluateNative(const std::string& script, ORVScriptCompletion done) = 0;
  // Moves and sizes the native view to `frame`, in its container when it has one.
  virtual void placeNative(const ORVRect& frame) = 0;
  // Told after the view left its container (nullptr: it had none).
  virtual void didLeaveContainer(ORVContainerViewBase* container);
  // Told after each observation began (`added`) or ended.
  virtual void observationChanged(const std::string& keyPath, bool added);
  // Whether the registry takes `source` as a user script. By default one
  // without NUL: web engines take a script as a C string, and one holding
  // NUL would run cut short.
  virtual bool userScriptAllowed(const std::string& source) const;
  // Told after the registry took a new channel (`newChannel`) or a user
  // script (none): the page's scripts are to be put in place again, and the
  // new channel opened in the document shown. Nothing by default.
  virtual void registryChanged(const std::optional<std::string>& newChannel);
  // Told after each registration the registry was allowed (`added`: it
  // took the name), for a backend that records them; nothing by default.
  virtual void channelRegistered(const std::string& name, bool added);

  // --- What the base gives a backend
  ORVMainQueue& mainQueue() const;
  // The address the top frame shows now (none: nothing shown).
  void setShownUrl(std::optional<std::string> url);
  // The channels registered and the user scripts added, in order.
  std::vector<std::string> channelNames() const;
  std::vector<std::string> userScripts() const;
  // Hands `message` to the handler of its channel, holding the web view for
  // the call (a handler may drop it); false when the channel has none.
  bool deliverMessage(const ORVScriptMessage& message);
  // Delivers a post the page bridge read: `body` in its tagged text (empty:
  // none), from the top frame of `origin` (empty: the origin of url()).
  bool deliverBridgeMessage(const std::string& channel, const std::string& origin, const std::string& body);
  // The load observer when it may hear of the view now: one is set and the
  // native view is alive; else nullptr.
  ORVWebViewLoadObserver* reportingObserver() const;
  // Whether any evaluation waits for its completion.
  bool evaluationsInFlight() const;
  // Links the view to the container it stands in (nullptr: none), as
  // ORVContainerViewBase::addSubview() does.
  void setContainer(const std::shared_ptr<ORVContainerViewBase>& container);

 private:
  friend class ORVContainerViewBase;
  struct State;
  class Registry;
  // Runs `task` where the primitives run (see Thread); with `needsNativeView`,
  // only while the native view is alive.
  void perform(std::function<void(ORVWebViewBase&)> task, bool needsNativeView = true);
  // Whether the registry takes a channel or a user script now.
  bool registrationAllowed() const;

  const std::unique_ptr<State> state_;
};
