// The fixture of the page-dialog cases both toolkits share: the game
// "dialogs" and a lifecycle delegate that records the dialogs it hears and,
// when told to, takes them and keeps their replies.
#pragma once

#include <mutex>
#include <vector>

#include "tests/realview/ORVGameFixture.h"

namespace orvtest {

class DialogRecorder : public ORVGameLifecycleDelegate {
 public:
  bool gamePageDialog(const ORVGameLoad&, const ORVPageDialog& dialog,
                      const ORVPageDialogReply& reply) override {
    std::lock_guard<std::mutex> lock(mutex_);
    dialogs_.push_back(dialog);
    replies_.push_back(reply);
    return takes_;
  }
  void setTakes(bool takes) {
    std::lock_guard<std::mutex> lock(mutex_);
    takes_ = takes;
  }
  std::vector<ORVPageDialog> dialogs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dialogs_;
  }
  std::vector<ORVPageDialogReply> replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
  }

 private:
  mutable std::mutex mutex_;
  bool takes_ = false;
  std::vector<ORVPageDialog> dialogs_;
  std::vector<ORVPageDialogReply> replies_;
};

class ORVPageDialogTest : public ORVRealGameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ORVRealGameTest::SetUp());
    dialogs_ = std::make_shared<DialogRecorder>();
    engine().gameContext()->setLifecycleDelegate(dialogs_);
  }

  // Asks the page to run the dialog `kind` and waits for what it answered.
  nlohmann::json run(const std::string& kind, const std::string& message,
                     const std::string& defaultText = "");
  // Starts the dialog `kind` without waiting.
  void start(const std::string& kind, const std::string& message, const std::string& defaultText = "");
  size_t answeredCount() const { return delegate_->messagesFor("answered").size(); }

  std::shared_ptr<DialogRecorder> dialogs_;
};

}  // namespace orvtest
