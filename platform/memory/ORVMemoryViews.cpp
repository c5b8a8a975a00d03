// ORVMemoryViews: makes the in-memory containers and web views of one
// platform and reads their event log.
#include "orvane/testing/ORVMemoryViews.h"

#include "platform/memory/ORVMemoryViewsState.h"

// Makes the views of one test platform and gives the test its hold on them. The containers and web
// views made here share one state, which supplies their ids, event log and main queue. Each view
// is handed a shared pointer to it.
ORVMemoryViews::ORVMemoryViews() : state_(std::make_shared<ORVMemoryViewsState>()) {}
ORVMemoryViews::~ORVMemoryViews() = default;

std::shared_ptr<ORVMemoryView> ORVMemoryViews::createContainer(const ORVRect& bounds) {
  return std::make_shared<ORVMemoryView>(state_, state_->nextId(), bounds);
}

std::shared_ptr<ORVMemoryWebView> ORVMemoryViews::createWebView(const ORVRect& frame) {
  auto webView = std::make_shared<ORVMemoryWebView>(state_, state_->nextId(), frame);
  // The state keeps only a weak pointer, so the returned pointer decides how long the web view
  // lives.
  state_->addWebView(webView);
  // Only web views log their making; createContainer uses up an id but leaves no event.
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::CreateWebView, webView->id());
  e.rect = frame;
  state_->record(std::move(e));
  return webView;
}

ORVMemoryMainQueue& ORVMemoryViews::mainQueue() { return state_->mainQueue; }

void ORVMemoryViews::failNextEvaluation(std::string description) {
  state_->setNextEvaluationError(std::move(description));
}

std::vector<ORVMemoryViewEvent> ORVMemoryViews::events() const { return state_->events(); }

void ORVMemoryViews::clearEvents() { state_->clearEvents(); }

std::vector<std::shared_ptr<ORVMemoryWebView>> ORVMemoryViews::liveWebViews() const {
  return state_->liveWebViews();
}

size_t ORVMemoryViews::createdWebViewCount() const { return state_->createdWebViewCount(); }
