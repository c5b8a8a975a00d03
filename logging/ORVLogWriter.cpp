// ORVLogWriter: pending lines, the serial write queue and the console.
#include "logging/ORVLogWriter.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "logging/ORVLogFileSink.h"

namespace {

// The pending-line buffers that service() keeps for reuse stay below this size,
// so that one burst does not pin its memory for the rest of the process.
constexpr size_t kKeptBufferBytes = 1 << 20;

// How long console lines may wait in stdout's buffer while logging goes on (ns).
constexpr int64_t kConsoleFlushInterval = 50'000'000;

// While lines keep coming (a service ended less than kBusyWindow ago), a
// service waits kGatherTime before taking them: a burst then shares one
// write, and the threads that log seldom have to wake this one (ns).
constexpr int64_t kBusyWindow = 5'000'000;
constexpr int64_t kGatherTime = 1'000'000;

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ORVLogWriter::ORVLogWriter(ORVLogFileSink& sink, const char* queueLabel)
    : sink_(sink), writeQueue_(std::make_shared<ORVSerialQueue>(queueLabel)) {}

ORVLogWriter::~ORVLogWriter() {
  auto queue = writeQueue();
  if (!queue->isCurrent()) queue->waitUntilIdle();
}

void ORVLogWriter::handOff(std::string_view consoleText) {
  // One call, so the line goes whole into stdout's buffer, in call order.
  std::fwrite(consoleText.data(), 1, consoleText.size(), stdout);
  bool queueService = false;
  if (!sink_.hasHandle()) {
    // Only the console flush is due; a service() queued and not yet started does it.
    queueService = !serviceQueued_.exchange(true, std::memory_order_relaxed);
  } else {
    orv::MutexLock lock(&pendingMutex_);
    // A service() is queued whenever lines are pending, so the wait ends
    // (the write queue itself never waits: it is the one that takes them).
    if (pending_.size() >= kMaxPendingBytes && !writeQueue()->isCurrent()) {
      while (pending_.size() >= kMaxPendingBytes) pendingTaken_.wait(pendingMutex_);
    }
    pending_.append(consoleText.substr(0, consoleText.size() - 1));  // the file has no empty line
    pendingEnds_.push_back(pending_.size());
    queueService = !serviceQueued_.exchange(true, std::memory_order_relaxed);
  }
  // A service() already queued has not yet taken the pending lines: it takes this one too.
  if (queueService) writeQueue()->async([this] { service(); });
}

void ORVLogWriter::service() {
  orv::MutexLock serving(&serviceMutex_);
  if (lastServiceEnd_ != 0 && steadyNanoseconds() - lastServiceEnd_ < kBusyWindow) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kGatherTime));
  }
  {
    orv::MutexLock lock(&pendingMutex_);
    serviceQueued_.store(false, std::memory_order_relaxed);  // lines handed off from now on queue the next one
    takenLines_.swap(pending_);  // pending_ goes on in the buffers emptied last time
    takenEnds_.swap(pendingEnds_);
  }
  pendingTaken_.notifyAll();
  if (!takenEnds_.empty()) sink_.append(takenLines_, takenEnds_);
  takenLines_.clear();
  takenEnds_.clear();
  if (takenLines_.capacity() > kKeptBufferBytes) {
    std::string().swap(takenLines_);
    std::vector<size_t>().swap(takenEnds_);
  }

  // The console is flushed when no further service() is on its way, and at
  // least every kConsoleFlushInterval while lines keep coming.
  const int64_t now = steadyNanoseconds();
  if (!serviceQueued_.load(std::memory_order_relaxed) || now - lastConsoleFlush_ >= kConsoleFlushInterval) {
    std::fflush(stdout);
    lastConsoleFlush_ = steadyNanoseconds();
  }
  lastServiceEnd_ = steadyNanoseconds();
}

std::shared_ptr<ORVSerialQueue> ORVLogWriter::writeQueue() const {
  orv::MutexLock lock(&queueMutex_);
  return writeQueue_;
}

void ORVLogWriter::setWriteQueue(std::shared_ptr<ORVSerialQueue> queue) {
  if (!queue) return;
  std::shared_ptr<ORVSerialQueue> old;
  {
    orv::MutexLock lock(&queueMutex_);
    old = std::exchange(writeQueue_, std::move(queue));
  }
  // Writes still queued on the old queue refer to this writer: let them run.
  if (!old->isCurrent()) old->waitUntilIdle();
}
