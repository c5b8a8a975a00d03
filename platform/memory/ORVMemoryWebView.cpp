// ORVMemoryWebView: the in-memory web view, which records what is asked of
// it and lets a test act as the page and the web engine.
#include "logging/ORVLogFormat.h"
#include "orvane/testing/ORVMemoryViews.h"
#include "platform/ORVPageDialogReplies.h"
#include "platform/memory/ORVMemoryViewsState.h"

// Plays a web engine that loads and runs nothing. What the host asks arrives through the base
// class's hooks and is logged in the shared state, with URLs and scripts also kept here under a
// mutex. The test plays the page and the engine by posting messages, navigating, raising dialogs
// and reporting loads. Load reports reach the observer directly on the calling thread, while
// script completions go to the shared main queue and wait for a drain.
struct ORVMemoryWebView::Locked {
  orv::Mutex mutex;
  std::vector<std::string> loadedUrls ORV_GUARDED_BY(mutex);
  std::vector<std::string> scripts ORV_GUARDED_BY(mutex);
};

// The base is initialized first and reads state->mainQueue, so state may be moved into state_ only
// after that.
ORVMemoryWebView::ORVMemoryWebView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& frame)
    : ORVWebViewBase(state->mainQueue, Thread::Calling, frame),
      state_(std::move(state)),
      id_(id),
      locked_(std::make_unique<Locked>()) {
  // Held weakly, so the reply runner doesn't keep the state alive; once the state is gone, a task
  // is dropped. On the main thread or inside a drain the task runs at once, elsewhere it waits in
  // the queue.
  std::weak_ptr<ORVMemoryViewsState> weakState = state_;
  dialogs_ = std::make_unique<ORVPageDialogReplies>([weakState](std::function<void()> task) {
    std::shared_ptr<ORVMemoryViewsState> views = weakState.lock();
    if (!views) return;
    if (views->mainQueue.isMainThread()) {
      task();
    } else {
      views->mainQueue.async(std::move(task));
    }
  });
}

// A dialog still open gets its default answer as the web view goes.
ORVMemoryWebView::~ORVMemoryWebView() { dialogs_->answerAllWithDefault(); }

const char* ORVMemoryWebView::typeName() const { return "ORVMemoryWebView"; }

std::string ORVMemoryWebView::nativeDescription() const { return orv::format("id = %d", id_); }

void ORVMemoryWebView::observationChanged(const std::string& keyPath, bool added) {
  state_->recordObservation(id_, keyPath, added);
}

void ORVMemoryWebView::channelRegistered(const std::string& name, bool) {
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::AddScriptMessageHandler, id_);
  e.text = name;
  state_->record(std::move(e));
}

// Accepts any text, even an empty script.
bool ORVMemoryWebView::userScriptAllowed(const std::string&) const { return true; }

void ORVMemoryWebView::placeNative(const ORVRect& frame) {
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::SetFrame, id_);
  e.rect = frame;
  state_->record(std::move(e));
}

void ORVMemoryWebView::loadNative(const std::string& url) {
  {
    // The lock ends with this block, before navigate calls the delegate, so a delegate that asks
    // for loadedUrls() doesn't take the mutex twice on one thread.
    orv::MutexLock lock(&locked_->mutex);
    locked_->loadedUrls.push_back(url);
  }
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::LoadRequest, id_);
  e.text = url;
  state_->record(std::move(e));
  // Comes last, so the URL stays in the log and in loadedUrls even if the delegate refuses it.
  navigate(url);
}

// Without a delegate the navigation goes ahead. A refusal returns false and leaves the shown URL
// as it was.
bool ORVMemoryWebView::navigate(const std::string& url) {
  ORVNavigationDelegate* delegate = navigationDelegate();
  if (delegate && !delegate->webViewShouldNavigateMainFrame(*this, url)) return false;
  setShownUrl(url);
  return true;
}

// Calls `report` with the load observer; false without one.
template <typename Report>
static bool reportToObserver(ORVMemoryWebView& webView, Report report) {
  // Looked up anew for each report, so a replaced observer gets none of the later ones.
  ORVWebViewLoadObserver* observer = webView.loadObserver();
  if (!observer) return false;
  report(*observer);
  return true;
}

bool ORVMemoryWebView::startLoad(const std::string& url) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidStartLoad(*this, url); });
}

bool ORVMemoryWebView::commitLoad(const std::string& url) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidCommitLoad(*this, url); });
}

bool ORVMemoryWebView::finishLoad(const std::string& url) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidFinishLoad(*this, url); });
}

bool ORVMemoryWebView::failLoad(const ORVPageLoadFailure& failure) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewDidFailLoad(*this, failure); });
}

bool ORVMemoryWebView::endWebProcess(ORVWebProcessEnd why) {
  return reportToObserver(*this, [&](ORVWebViewLoadObserver& o) { o.webViewWebProcessDidEnd(*this, why); });
}

bool ORVMemoryWebView::setWebProcessResponsive(bool responsive) {
  return reportToObserver(
      *this, [&](ORVWebViewLoadObserver& o) { o.webViewWebProcessResponsiveDidChange(*this, responsive); });
}

void ORVMemoryWebView::raiseDialog(const ORVPageDialog& dialog,
                                   std::function<void(const ORVPageDialogAnswer&)> answered) {
  // Shared, because std::function copies its target: copies of finish must all see the one
  // callback as spent after the first answer.
  auto once = std::make_shared<std::function<void(const ORVPageDialogAnswer&)>>(std::move(answered));
  auto finish = [once](const ORVPageDialogAnswer& answer) {
    // Taken out and cleared before the call, so a second answer given from inside the callback
    // finds nothing to run.
    std::function<void(const ORVPageDialogAnswer&)> tell = std::move(*once);
    *once = nullptr;
    if (tell) tell(answer);
  };
  // Opened before the observer is asked, which needs the reply in hand and may use it before
  // returning.
  ORVPageDialogReply reply = dialogs_->open(dialog.kind, finish);
  ORVWebViewLoadObserver* observer = loadObserver();
  if (observer && observer->webViewRunPageDialog(*this, dialog, reply)) return;
  // Not taken: the default at once, and a late reply counts for nothing.
  reply(ORVPageDialogAnswer::defaultFor(dialog.kind));
}

size_t ORVMemoryWebView::openDialogCount() const { return dialogs_->openCount(); }

void ORVMemoryWebView::evaluateNative(const std::string& script, ORVScriptCompletion done) {
  {
    orv::MutexLock lock(&locked_->mutex);
    locked_->scripts.push_back(script);
  }
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::EvaluateJavaScript, id_);
  e.text = script;
  state_->record(std::move(e));
  // Taken now rather than in the queued task, so the failure belongs to this call whatever is
  // evaluated before the drain.
  std::optional<std::string> error = state_->takeEvaluationError();
  state_->mainQueue.async([done = std::move(done), error = std::move(error)] { done(error); });
}

void ORVMemoryWebView::didLeaveContainer(ORVContainerViewBase* container) {
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::RemoveFromSuperview, id_);
  auto* superview = dynamic_cast<ORVMemoryView*>(container);
  // Ids start at 1, so 0 can't be mistaken for a view; it stands for no container or one of
  // another type.
  e.subview = superview ? superview->id() : 0;
  state_->record(std::move(e));
}

bool ORVMemoryWebView::postMessage(const std::string& name, std::optional<ORVScriptValue> body,
                                   ORVFrameInfo frame) {
  return deliverMessage(ORVScriptMessage{name, std::move(body), std::move(frame)});
}

bool ORVMemoryWebView::postMessageJson(const std::string& name, const std::string& bodyJson,
                                       ORVFrameInfo frame) {
  std::optional<ORVScriptValue> body = ORVScriptValue::fromJsonText(bodyJson);
  // Text that doesn't parse stops here and reaches no handler, so false can mean bad JSON as well
  // as an undelivered message.
  if (!body) return false;
  return postMessage(name, std::move(body), std::move(frame));
}

std::shared_ptr<ORVMemoryView> ORVMemoryWebView::superview() const {
  return std::dynamic_pointer_cast<ORVMemoryView>(container());
}

std::vector<std::string> ORVMemoryWebView::loadedUrls() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->loadedUrls;
}

std::vector<std::string> ORVMemoryWebView::evaluatedScripts() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->scripts;
}

std::vector<std::string> ORVMemoryWebView::handlerNames() const { return channelNames(); }

// The base is named because a plain userScripts() would find this method again and recurse without
// end.
std::vector<std::string> ORVMemoryWebView::userScripts() const { return ORVWebViewBase::userScripts(); }

void ORVMemoryWebView::attachTo(const std::shared_ptr<ORVMemoryView>& superview) { setContainer(superview); }
