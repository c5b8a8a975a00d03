// The open dialogs of one web view and the replies that answer them: each
// dialog is answered once, on the main thread, by its reply or, when the web
// view goes first, with its default answer. Every backend that lets a load
// observer answer a dialog later keeps one; it is exported from the shared
// library, since the in-memory backend, a static library a host's tests link
// with it, keeps one too.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "orvane/ORVView.h"

class ORV_EXPORT ORVPageDialogReplies {
 public:
  // Runs a task on the main thread: at once when called there, else later,
  // in order.
  using RunOnMain = std::function<void(std::function<void()> task)>;
  // Gives the web engine its answer; called on the main thread, at most once.
  using Finish = std::function<void(const ORVPageDialogAnswer& answer)>;

  explicit ORVPageDialogReplies(RunOnMain runOnMain);
  ~ORVPageDialogReplies();
  ORVPageDialogReplies(const ORVPageDialogReplies&) = delete;
  ORVPageDialogReplies& operator=(const ORVPageDialogReplies&) = delete;

  // A dialog of `kind` is open and `finish` answers it: the reply that the
  // observer gets. Main thread.
  ORVPageDialogReply open(ORVPageDialog::Kind kind, Finish finish);
  // Answers every dialog still open with its default answer; later replies
  // to them are ignored. Main thread.
  void answerAllWithDefault();
  // How many dialogs are open. Main thread.
  size_t openCount();

 private:
  struct Open;
  RunOnMain runOnMain_;
  std::vector<std::shared_ptr<Open>> held_;  // main thread only: each open dialog, until answered
};
