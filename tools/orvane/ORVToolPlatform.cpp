// The platform of the `orvane` commands: the desktop platform with its web
// view, keychain and application identifier switchable, and its HTTP
// requests counted.
#include "tools/orvane/ORVToolPlatform.h"

#include <thread>

#include "orvane/testing/ORVMemoryKeychain.h"
#include "platform/securestore/ORVFileKeychain.h"
#include "util/ORVMutex.h"

// Forwards to the desktop's client and counts what is in flight. The count
// lives in a shared block, since a completion may run after the client goes.
class ORVToolPlatform::CountingHttpClient : public ORVHttpClient {
 public:
  // Only a reference to `target` is kept, so the desktop's client has to outlive this one.
  explicit CountingHttpClient(ORVHttpClient& target)
      : target_(target), inFlight_(std::make_shared<std::atomic<int64_t>>(0)) {}

  void send(ORVHttpRequest request, ORVHttpCompletion completion) override {
    // Counted before it is forwarded, so a completion that runs at once cannot take the count
    // below zero.
    inFlight_->fetch_add(1);
    target_.send(std::move(request),
                 [count = inFlight_, completion = std::move(completion)](ORVHttpResponse response) {
                   // The count drops after the completion returns. A request sent from inside the
                   // completion is thus counted first (1, 2, then 1), and a command waiting for
                   // zero does not end between the two.
                   completion(std::move(response));
                   count->fetch_sub(1);
                 });
  }
  void runOnCompletionThread(std::function<void()> task) override {
    target_.runOnCompletionThread(std::move(task));
  }
  int64_t inFlight() const { return inFlight_->load(); }

 private:
  ORVHttpClient& target_;
  std::shared_ptr<std::atomic<int64_t>> inFlight_;
};

// The in-memory main queue, with a wake-up call after every task queued.
class ORVToolPlatform::WakingMainQueue : public ORVMainQueue {
 public:
  explicit WakingMainQueue(ORVMainQueue& target) : target_(target) {}

  bool isMainThread() override { return target_.isMainThread(); }
  void async(std::function<void()> task) override {
    // The task is queued before the wake-up; the other way round, the loop could wake, find
    // nothing and sleep again.
    target_.async(std::move(task));
    std::function<void()> wakeup;
    {
      // Copied under the lock and called outside it, so a wake-up that itself calls async() or
      // setWakeup() does not meet a held mutex.
      orv::MutexLock lock(&mutex_);
      wakeup = wakeup_;
    }
    if (wakeup) wakeup();
  }
  void setWakeup(std::function<void()> wakeup) {
    orv::MutexLock lock(&mutex_);
    wakeup_ = std::move(wakeup);
  }

 private:
  ORVMainQueue& target_;
  orv::Mutex mutex_;
  std::function<void()> wakeup_ ORV_GUARDED_BY(mutex_);
};

// The base is built first, so target() is there for the counting client. Choices left at Desktop
// leave their pointers null, which the accessors below take as "ask the wrapped platform".
ORVToolPlatform::ORVToolPlatform(const Options& options)
    : ORVPlatformWrapper(options.desktop ? options.desktop : ORVPlatform::createDefault()),
      options_(options) {
  if (options_.keychain == Keychain::FileStore) {
    keychain_ = std::make_unique<ORVFileKeychain>(options_.keychainDirectory);
  } else if (options_.keychain == Keychain::Memory) {
    keychain_ = std::make_unique<ORVMemoryKeychain>();
  }
  if (options_.views == Views::Memory) {
    views_ = std::make_unique<ORVMemoryViews>();
    views_->mainQueue().setMainThread(std::this_thread::get_id());
    // Wraps the queue owned by `views_`, so the views are made first and, being declared earlier,
    // destroyed later.
    memoryQueue_ = std::make_unique<WakingMainQueue>(views_->mainQueue());
  }
  httpClient_ = std::make_unique<CountingHttpClient>(target()->httpClient());
}

// Defined here because the unique_ptr members need the two nested classes complete to delete them.
ORVToolPlatform::~ORVToolPlatform() = default;

std::optional<std::string> ORVToolPlatform::applicationIdentifier() {
  if (options_.applicationIdentifier) return options_.applicationIdentifier;
  return ORVPlatformWrapper::applicationIdentifier();
}

ORVKeychain& ORVToolPlatform::keychain() { return keychain_ ? *keychain_ : ORVPlatformWrapper::keychain(); }

ORVHttpClient& ORVToolPlatform::httpClient() { return *httpClient_; }

// With in-memory views this gives the waking wrapper and not the views' own queue, where a queued
// task would wake nobody.
ORVMainQueue& ORVToolPlatform::mainQueue() {
  return memoryQueue_ ? static_cast<ORVMainQueue&>(*memoryQueue_) : ORVPlatformWrapper::mainQueue();
}

std::shared_ptr<ORVWebView> ORVToolPlatform::createWebView(const ORVRect& frame) {
  if (views_) return views_->createWebView(frame);
  return ORVPlatformWrapper::createWebView(frame);
}

ORVMemoryViews* ORVToolPlatform::memoryViews() { return views_.get(); }

// Without in-memory views there is no queue to wake from here, and the function is dropped.
void ORVToolPlatform::setMainQueueWakeup(std::function<void()> wakeup) {
  if (memoryQueue_) memoryQueue_->setWakeup(std::move(wakeup));
}

int64_t ORVToolPlatform::requestsInFlight() const { return httpClient_->inFlight(); }
