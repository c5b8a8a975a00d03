// The in-memory views and main queue: containers, web views and a main
// thread that a test drives by hand, recording everything the library asks of
// them.
//
// ORVMemoryPlatform owns one ORVMemoryViews; its createWebView() and
// mainQueue() hand out what this file defines. A test makes containers with
// createContainer(), resizes them with setBounds(), posts page messages with
// ORVMemoryWebView::postMessage() (from the top frame or another), has the
// page go elsewhere with navigate(), makes the next script evaluation fail with
// failNextEvaluation(), runs the queued main-thread tasks with drain(), and
// reads the record of every create, subview, registration, observation,
// frame, load, script and removal with events(). A web view keeps the load
// observer it is handed (setLoadObserver) and the test raises what a web
// engine would report with startLoad(), commitLoad(), finishLoad(),
// failLoad(), endWebProcess() and setWebProcessResponsive(), each calling the
// observer on the calling thread; the scripts added with addUserScript() are
// kept in userScripts() (they run nothing, and events() does not record
// them). Every operation is safe to
// call from several threads at once; no lock is held while a handler, an
// observer or a task runs.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVContainerViewBase.h"
#include "orvane/ORVMainQueue.h"
#include "orvane/ORVView.h"
#include "orvane/ORVWebViewBase.h"

// The main queue of the in-memory backend. The main thread is the thread that
// made the queue (or the one set with setMainThread()), and any thread while
// it drains: tasks queued run only when a test calls drain().
class ORV_EXPORT ORVMemoryMainQueue : public ORVMainQueue {
 public:
  ORVMemoryMainQueue();
  ~ORVMemoryMainQueue() override;

  bool isMainThread() override;
  void async(std::function<void()> task) override;

  // Makes `thread` the main thread.
  void setMainThread(std::thread::id thread);
  // How many tasks wait.
  size_t pendingCount() const;
  // Runs the waiting tasks on the calling thread, oldest first, including
  // those queued while it runs, until none waits; answers how many ran. One
  // thread drains at a time; a task that drains runs the later tasks itself.
  size_t drain();

 private:
  struct Locked;  // the main thread and the waiting tasks, under their lock
  const std::unique_ptr<Locked> locked_;
};

// One operation asked of the in-memory views, in the order asked.
struct ORV_EXPORT ORVMemoryViewEvent {
  enum class Kind {
    CreateWebView,            // view: the new web view; rect: its frame
    AddSubview,               // view: the container; subview: the view added
    AddScriptMessageHandler,  // view: the web view; text: the channel name
    AddObserver,              // view: the observed view; text: the key path
    RemoveObserver,           // view: the observed view; text: the key path
    SetBounds,                // view: the container; rect: its new bounds
    SetFrame,                 // view: the web view; rect: its new frame
    LoadRequest,              // view: the web view; text: the URL
    EvaluateJavaScript,       // view: the web view; text: the script
    RemoveFromSuperview,      // view: the web view; subview: the superview it left (0: none)
  };
  Kind kind;
  int view = 0;     // the id of the view the operation was made on
  int subview = 0;  // see Kind
  ORVRect rect;
  std::string text;
  bool onMainThread = false;  // whether the main queue counted the caller as the main thread
};

class ORVMemoryViewsState;
class ORVPageDialogReplies;

// How a view of the in-memory backend keeps its observations.
struct ORV_EXPORT ORVMemoryObservation {
  ORVKeyValueObserver* observer;
  std::string keyPath;
  void* context;
};

// A container view of the in-memory backend, as a host's view. Made by
// ORVMemoryViews::createContainer().
class ORV_EXPORT ORVMemoryView : public ORVContainerViewBase {
 public:
  ORVMemoryView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& bounds);
  ~ORVMemoryView() override;

  // The view's id in events(): 1, 2, ... in order of creation, web views included.
  int id() const { return id_; }

  // bounds(), addObserver(), removeObserver(), description() and subviews()
  // (bottom first, the last is the topmost) come from ORVContainerViewBase.
  // addSubview() takes in-memory web views and containers; a web view already
  // in another container leaves it first.

  // Sets the bounds, then calls every observer of "bounds" on the calling
  // thread, in the order they began observing.
  void setBounds(const ORVRect& bounds);
  // How many observations of `keyPath` are in force.
  size_t observerCount(const std::string& keyPath) const;

  // Takes `subview` out of the subviews, without a record; for a web view
  // that leaves.
  void detachSubview(const ORVView* subview);

 protected:
  const char* typeName() const override;
  std::string nativeDescription() const override;
  bool acceptsSubview(const ORVView& subview) const override;
  void showSubview(const std::shared_ptr<ORVView>& subview) override;
  void observationChanged(const std::string& keyPath, bool added) override;

 private:
  const std::shared_ptr<ORVMemoryViewsState> state_;
  const int id_;
};

// A web view of the in-memory backend: it loads nothing and runs no script,
// but records each request and lets the test act as the page. It holds no
// subviews. Made by ORVMemoryViews::createWebView().
class ORV_EXPORT ORVMemoryWebView : public ORVWebViewBase {
 public:
  ORVMemoryWebView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& frame);
  ~ORVMemoryWebView() override;

  int id() const { return id_; }

  // The view operations come from ORVWebViewBase, each run at once on the
  // calling thread: bounds() is (0 0; frame size) and addSubview() answers
  // false; setFrame() sets the frame, and observers of "bounds" hear of a
  // change of size; loadRequest() records the URL, then asks the navigation
  // delegate (if any): when it agrees, the page at `url` counts as shown at
  // once; evaluateJavaScript() records the script and queues its completion
  // on the main queue: with the error set by
  // ORVMemoryViews::failNextEvaluation(), else with none; url() is the last
  // address loaded or navigated to that the navigation delegate let through;
  // setLoadObserver() keeps `observer` (nullptr: none) for the raise methods
  // below, without a record.

  // --- Acting as the page
  // Posts `body` to the channel `name` as a page would, from the frame
  // `frame` (by default the top frame, its origin left to url()): the
  // handler registered under that name gets it on the calling thread before
  // this returns. Answers false, delivering nothing, when no handler is
  // registered under `name`.
  bool postMessage(const std::string& name, std::optional<ORVScriptValue> body, ORVFrameInfo frame = {});
  // The same with the body given as JSON text; false too when it is not JSON.
  bool postMessageJson(const std::string& name, const std::string& bodyJson, ORVFrameInfo frame = {});
  // The page sends its top frame to `url` (a link, a script, a redirect):
  // asks the navigation delegate, and answers whether the page at `url` is
  // now shown.
  bool navigate(const std::string& url);

  // --- Acting as the web engine
  // Each calls the load observer's matching method on the calling thread
  // with the argument as given, and answers whether an observer was set.
  bool startLoad(const std::string& url);
  bool commitLoad(const std::string& url);
  bool finishLoad(const std::string& url);
  bool failLoad(const ORVPageLoadFailure& failure);
  bool endWebProcess(ORVWebProcessEnd why);
  bool setWebProcessResponsive(bool responsive);
  // The page raises `dialog`: the load observer may take it (then its reply,
  // or the web view's going, answers it later, on the main thread); without
  // an observer, or when it takes none, the default answer comes at once.
  // `answered` gets the page's answer, once. Main thread.
  void raiseDialog(const ORVPageDialog& dialog, std::function<void(const ORVPageDialogAnswer&)> answered);
  // How many raised dialogs wait for an answer. Main thread.
  size_t openDialogCount() const;

  // --- Observing
  // The container it is in, or nullptr.
  std::shared_ptr<ORVMemoryView> superview() const;
  // Every URL loaded and script evaluated, in order.
  std::vector<std::string> loadedUrls() const;
  std::vector<std::string> evaluatedScripts() const;
  // The channels registered, in order.
  std::vector<std::string> handlerNames() const;
  // The sources added with the registry's addUserScript(), in order.
  std::vector<std::string> userScripts() const;
  // loadObserver() and navigationDelegate(), the ones set now or nullptr,
  // come from ORVWebViewBase.

  // Sets the container it is in; ORVMemoryView::addSubview() does it.
  void attachTo(const std::shared_ptr<ORVMemoryView>& superview);

 protected:
  const char* typeName() const override;
  std::string nativeDescription() const override;
  void loadNative(const std::string& url) override;
  void evaluateNative(const std::string& script, ORVScriptCompletion done) override;
  void placeNative(const ORVRect& frame) override;
  void didLeaveContainer(ORVContainerViewBase* container) override;
  void observationChanged(const std::string& keyPath, bool added) override;
  void channelRegistered(const std::string& name, bool added) override;
  // Any source: it is kept for the test to read, not run.
  bool userScriptAllowed(const std::string& source) const override;

 private:
  const std::shared_ptr<ORVMemoryViewsState> state_;
  const int id_;
  struct Locked;  // what it records, under their lock
  const std::unique_ptr<Locked> locked_;
  std::unique_ptr<ORVPageDialogReplies> dialogs_;  // main thread only
};

// The views of one in-memory platform and what was asked of them.
class ORV_EXPORT ORVMemoryViews {
 public:
  ORVMemoryViews();
  ~ORVMemoryViews();
  ORVMemoryViews(const ORVMemoryViews&) = delete;
  ORVMemoryViews& operator=(const ORVMemoryViews&) = delete;

  // A new container with `bounds`, as a host's view.
  std::shared_ptr<ORVMemoryView> createContainer(const ORVRect& bounds);
  // A new web view with `frame`; what ORVMemoryPlatform::createWebView() answers.
  std::shared_ptr<ORVMemoryWebView> createWebView(const ORVRect& frame);

  // The main queue of these views.
  ORVMemoryMainQueue& mainQueue();

  // The next evaluateJavaScript() (once) completes with the error `description`.
  void failNextEvaluation(std::string description);

  // Everything asked so far, in order; and forgetting it.
  std::vector<ORVMemoryViewEvent> events() const;
  void clearEvents();
  // The web views made so far that are still alive, oldest first.
  std::vector<std::shared_ptr<ORVMemoryWebView>> liveWebViews() const;
  // How many web views were made in all.
  size_t createdWebViewCount() const;

 private:
  std::shared_ptr<ORVMemoryViewsState> state_;
};
