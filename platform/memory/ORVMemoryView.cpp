// ORVMemoryView: the in-memory container, which records what is asked of it.
#include "logging/ORVLogFormat.h"
#include "orvane/testing/ORVMemoryViews.h"
#include "platform/memory/ORVMemoryViewsState.h"

// Keeps a container without a native widget behind it: it logs additions, observations and bounds
// changes in the shared state under its own id, and leaves the subview list and the notifying of
// observers to its base class.
ORVMemoryView::ORVMemoryView(std::shared_ptr<ORVMemoryViewsState> state, int id, const ORVRect& bounds)
    : ORVContainerViewBase(bounds), state_(std::move(state)), id_(id) {}

ORVMemoryView::~ORVMemoryView() = default;

const char* ORVMemoryView::typeName() const { return "ORVMemoryView"; }

std::string ORVMemoryView::nativeDescription() const { return orv::format("id = %d", id_); }

// showSubview casts whatever isn't a web view to ORVMemoryView unchecked, so a further type let in
// here needs its own branch there.
bool ORVMemoryView::acceptsSubview(const ORVView& subview) const {
  return dynamic_cast<const ORVMemoryWebView*>(&subview) || dynamic_cast<const ORVMemoryView*>(&subview);
}

void ORVMemoryView::showSubview(const std::shared_ptr<ORVView>& subview) {
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::AddSubview, id_);
  if (auto* webView = dynamic_cast<const ORVMemoryWebView*>(subview.get())) {
    e.subview = webView->id();
  } else {
    e.subview = static_cast<const ORVMemoryView*>(subview.get())->id();
  }
  state_->record(std::move(e));
}

void ORVMemoryView::observationChanged(const std::string& keyPath, bool added) {
  state_->recordObservation(id_, keyPath, added);
}

// Logged even when the bounds stay the same, and before takeBounds, so whatever an observer
// records on hearing the change comes after this event.
void ORVMemoryView::setBounds(const ORVRect& bounds) {
  ORVMemoryViewEvent e = orv::memoryViewEvent(ORVMemoryViewEvent::Kind::SetBounds, id_);
  e.rect = bounds;
  state_->record(std::move(e));
  takeBounds(bounds, nullptr, true);
}

size_t ORVMemoryView::observerCount(const std::string& keyPath) const { return observationCount(keyPath); }

void ORVMemoryView::detachSubview(const ORVView* subview) { forgetSubview(subview); }
