// Naming the thread a callback runs on.
#include "tools/orvane/ORVThreadKinds.h"

#include <chrono>
#include <future>

// Remembers the constructing thread as the main one, learns the completion thread by running a
// task there, and names a calling thread by comparing ids. Until that has succeeded the completion
// id matches no running thread, so such callbacks are "other".
ORVThreadKinds::ORVThreadKinds() : main_(std::this_thread::get_id()) {}

bool ORVThreadKinds::learnCompletionThread(ORVHttpClient& client) {
  auto promise = std::make_shared<std::promise<std::thread::id>>();
  std::future<std::thread::id> id = promise->get_future();
  // The task owns the promise jointly, so it may still run after the wait has given up.
  client.runOnCompletionThread([promise] { promise->set_value(std::this_thread::get_id()); });
  if (id.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
  orv::MutexLock lock(&mutex_);
  completion_ = id.get();
  return true;
}

const char* ORVThreadKinds::current() const {
  std::thread::id self = std::this_thread::get_id();
  orv::MutexLock lock(&mutex_);
  if (self == main_) return "main";
  if (self == completion_) return "completion";
  return "other";
}
