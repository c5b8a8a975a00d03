// ORVMemoryViewsState: the event log of one ORVMemoryViews and what its
// views share: their ids, the next evaluation's failure, the web views made,
// and the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/testing/ORVMemoryViews.h"
#include "util/ORVMutex.h"

class ORVMemoryViewsState {
 public:
  // The next view's id: 1, 2, ...
  int nextId();

  // Appends `event`, noting whether the caller counts as the main thread.
  void record(ORVMemoryViewEvent event);
  // Records that an observation of `keyPath` on the view `view` began (`added`) or ended.
  void recordObservation(int view, const std::string& keyPath, bool added);
  std::vector<ORVMemoryViewEvent> events() const;
  void clearEvents();

  void setNextEvaluationError(std::string description);
  // The error set for the next evaluation, once.
  std::optional<std::string> takeEvaluationError();

  void addWebView(const std::shared_ptr<ORVMemoryWebView>& webView);
  std::vector<std::shared_ptr<ORVMemoryWebView>> liveWebViews() const;
  size_t createdWebViewCount() const;

  ORVMemoryMainQueue mainQueue;  // locks itself

 private:
  mutable orv::Mutex mutex_;
  int lastId_ ORV_GUARDED_BY(mutex_) = 0;
  std::vector<ORVMemoryViewEvent> events_ ORV_GUARDED_BY(mutex_);
  std::optional<std::string> nextEvaluationError_ ORV_GUARDED_BY(mutex_);
  std::vector<std::weak_ptr<ORVMemoryWebView>> webViews_ ORV_GUARDED_BY(mutex_);
};

namespace orv {

// An event of `kind` made on the view `view`, the rest to be filled in.
inline ORVMemoryViewEvent memoryViewEvent(ORVMemoryViewEvent::Kind kind, int view) {
  ORVMemoryViewEvent e{};
  e.kind = kind;
  e.view = view;
  return e;
}

}  // namespace orv
