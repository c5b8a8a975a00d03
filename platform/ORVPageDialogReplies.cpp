// ORVPageDialogReplies: each open dialog answered once, on the main thread.
#include "platform/ORVPageDialogReplies.h"

#include <algorithm>
#include <utility>

struct ORVPageDialogReplies::Open {
  ORVPageDialog::Kind kind;
  Finish finish;  // main thread only; empty once answered
};

ORVPageDialogReplies::ORVPageDialogReplies(RunOnMain runOnMain) : runOnMain_(std::move(runOnMain)) {}

ORVPageDialogReplies::~ORVPageDialogReplies() = default;

ORVPageDialogReply ORVPageDialogReplies::open(ORVPageDialog::Kind kind, Finish finish) {
  // Answered dialogs leave the list as new ones come.
  held_.erase(
      std::remove_if(held_.begin(), held_.end(), [](const std::shared_ptr<Open>& o) { return !o->finish; }),
      held_.end());
  auto dialog = std::make_shared<Open>(Open{kind, std::move(finish)});
  held_.push_back(dialog);
  std::weak_ptr<Open> weak = dialog;
  RunOnMain runOnMain = runOnMain_;
  // The reply holds the dialog weakly: a web view that went took its dialogs with it.
  return [weak, runOnMain](const ORVPageDialogAnswer& answer) {
    runOnMain([weak, answer] {
      std::shared_ptr<Open> answering = weak.lock();
      if (!answering || !answering->finish) return;
      Finish answerPage = std::move(answering->finish);
      answering->finish = nullptr;
      answerPage(answer);
    });
  };
}

void ORVPageDialogReplies::answerAllWithDefault() {
  std::vector<std::shared_ptr<Open>> held = std::move(held_);
  held_.clear();
  for (const std::shared_ptr<Open>& dialog : held) {
    if (!dialog->finish) continue;
    Finish finish = std::move(dialog->finish);
    dialog->finish = nullptr;
    finish(ORVPageDialogAnswer::defaultFor(dialog->kind));
  }
}

size_t ORVPageDialogReplies::openCount() {
  return static_cast<size_t>(std::count_if(held_.begin(), held_.end(),
                                           [](const std::shared_ptr<Open>& o) { return bool(o->finish); }));
}
