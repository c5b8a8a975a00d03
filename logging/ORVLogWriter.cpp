// ORVLogWriter: the threads' numbered lines, their merge on the serial write
// queue, and the console.
#include "logging/ORVLogWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "logging/ORVLogFileSink.h"

namespace {

// The buffers that service() keeps for reuse (the batch, and each thread's
// two: the one it fills and the one taken last) stay below this size, so that
// one burst does not pin its memory for the rest of the process.
constexpr size_t kKeptBufferBytes = 1 << 20;
// The same for each thread's two buffers. Each thread keeps its own, so with
// many threads their sum is what counts: a thread's buffers grow while the
// write queue is behind, and once written each goes back to at most this.
constexpr size_t kKeptThreadBufferBytes = 64 << 10;

// How long console lines may wait in stdout's buffer while logging goes on (ns).
constexpr int64_t kConsoleFlushInterval = 50'000'000;

// While lines keep coming (a service ended less than kBusyWindow ago), a
// service waits kGatherTime before taking them: a burst then shares one
// write, and the threads that log seldom have to wake this one (ns).
constexpr int64_t kBusyWindow = 5'000'000;
constexpr int64_t kGatherTime = 1'000'000;

// How many times a log call tries stdout's lock, pausing between tries, before it sleeps in it.
constexpr int kStdoutLockTries = 100;

// Every writer's id comes from this counter, so an id a thread holds names one writer only.
std::atomic<uint64_t> nextWriterId{1};

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A moment's pause in a loop that waits for a lock that is held only briefly.
inline void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Writes `text` into stdout's buffer in one piece under the stream's lock, as
// one fwrite() does. Where stdio offers that lock (glibc), a caller that finds
// it held tries again for a moment before it sleeps in it: with many threads
// logging, a sleep and a wake-up for every line cost far more than the short
// copy that the holder is making.
void writeToStdout(std::string_view text) {
#if defined(__GLIBC__)
  for (int tries = 0; ftrylockfile(stdout) != 0; ++tries) {
    if (tries == kStdoutLockTries) {
      flockfile(stdout);
      break;
    }
    pauseProcessor();
  }
  fwrite_unlocked(text.data(), 1, text.size(), stdout);
  funlockfile(stdout);
#else
  std::fwrite(text.data(), 1, text.size(), stdout);
#endif
}

// A line's number and where it ends in the text that holds it. The number is
// the count of bytes of all lines handed off before it, so the next line's
// number is this one's plus its length, and the one counter that numbers the
// lines also says how much is pending. A line taken with its buffer is not in
// that text (`end` is where the text stood when it came): `taken` is then one
// more than its index among the taken buffers.
struct NumberedEnd {
  uint64_t number;
  size_t end;
  size_t taken = 0;
};

// This thread's exit has destroyed what it held (a line logged from a later
// destructor then gets lines of its own).
thread_local bool heldGone = false;

}  // namespace

struct ORVLogWriter::ThreadLines {
  orv::Mutex mutex;                        // the thread's, but for the moment the write queue takes the lines
  std::string text ORV_GUARDED_BY(mutex);  // the lines, each with its line feed
  std::vector<NumberedEnd> ends ORV_GUARDED_BY(mutex);   // their numbers, increasing
  std::vector<std::string> taken ORV_GUARDED_BY(mutex);  // the lines taken with their buffers
  bool ended ORV_GUARDED_BY(mutex) = false;              // no line comes after these
  std::atomic<bool> writerGone{false};                   // the writer is destroyed: let go
};

struct ORVLogWriter::HeldByThread {
  struct Held {
    uint64_t writer;
    std::shared_ptr<ThreadLines> lines;
  };
  std::vector<Held> held;  // the writer used last goes first

  // The lines stay with their writers until written; no more come.
  ~HeldByThread() {
    for (Held& each : held) {
      orv::MutexLock lock(&each.lines->mutex);
      each.lines->ended = true;
    }
    heldGone = true;
  }
};

struct ORVLogWriter::Source {
  std::shared_ptr<ThreadLines> lines;
  std::string text;                // lines taken, written up to the start of ends[next]
  std::vector<NumberedEnd> ends;   // their numbers and ends in `text`
  std::vector<std::string> taken;  // the lines taken with their buffers
  size_t next = 0;                 // the first of `ends` not yet written
  bool ended = false;              // the thread had ended when they were taken: no more come
};

ORVLogWriter::ORVLogWriter(ORVLogFileSink& sink, const char* queueLabel)
    : id_(nextWriterId.fetch_add(1, std::memory_order_relaxed)),
      sink_(sink),
      writeQueue_(std::make_shared<ORVSerialQueue>(queueLabel)) {}

ORVLogWriter::~ORVLogWriter() {
  auto queue = writeQueue();
  if (!queue->isCurrent()) queue->waitUntilIdle();
  // Threads that logged here drop their lines for this writer when they next look for others.
  orv::MutexLock serving(&serviceMutex_);
  for (Source& source : sources_) source.lines->writerGone.store(true, std::memory_order_relaxed);
  orv::MutexLock lock(&joinMutex_);
  for (auto& lines : joining_) lines->writerGone.store(true, std::memory_order_relaxed);
}

void ORVLogWriter::handOff(std::string& consoleText) {
  // In one piece, so the line goes whole into stdout's buffer, in call order.
  writeToStdout(consoleText);
  if (sink_.hasHandle() && !consoleText.empty()) {
    // The file has no empty line; a large line goes on in its own buffer.
    std::string* taken = consoleText.size() > kTakenLineBytes ? &consoleText : nullptr;
    if (taken) taken->pop_back();
    const std::string_view line =
        taken ? std::string_view(*taken) : std::string_view(consoleText).substr(0, consoleText.size() - 1);
    if (pendingBytes() >= kMaxPendingBytes) waitForRoom();
    if (ThreadLines* mine = linesOfThisThread()) {
      add(*mine, line, taken, false);
    } else {
      auto own = std::make_shared<ThreadLines>();
      add(*own, line, taken, true);
      join(std::move(own));
    }
    if (taken) taken->clear();
  }
  // Without a handle only the console flush is due.
  ensureService();
}

ORVLogWriter::ThreadLines* ORVLogWriter::linesOfThisThread() {
  if (heldGone) return nullptr;
  thread_local HeldByThread byThread;
  std::vector<HeldByThread::Held>& held = byThread.held;
  for (size_t i = 0; i < held.size();) {
    if (held[i].writer == id_) {
      if (i != 0) std::swap(held[i], held[0]);
      return held[0].lines.get();
    }
    if (held[i].lines->writerGone.load(std::memory_order_relaxed)) {
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  auto lines = std::make_shared<ThreadLines>();
  join(lines);
  held.insert(held.begin(), HeldByThread::Held{id_, std::move(lines)});
  return held[0].lines.get();
}

void ORVLogWriter::join(std::shared_ptr<ThreadLines> lines) {
  orv::MutexLock lock(&joinMutex_);
  joining_.push_back(std::move(lines));
}

void ORVLogWriter::add(ThreadLines& lines, std::string_view line, std::string* taken, bool endsThere) {
  orv::MutexLock lock(&lines.mutex);
  // Numbered under the lock, so the lines of one thread are in number order.
  // One atomic counter: a call that happens after another gets a larger
  // number, and the line is pending from here until the write queue takes it.
  const uint64_t number = nextNumber_.fetch_add(line.size(), std::memory_order_relaxed);
  if (taken) {
    lines.taken.push_back(std::move(*taken));
    lines.ends.push_back({number, lines.text.size(), lines.taken.size()});
  } else {
    lines.text.append(line);
    lines.ends.push_back({number, lines.text.size()});
  }
  if (endsThere) lines.ended = true;
}

void ORVLogWriter::ensureService() {
  // A service() that has not yet cleared the flag takes this line too: it
  // clears it before it locks the threads' lines, and this line was added
  // under such a lock before the flag is read here.
  if (serviceQueued_.load(std::memory_order_relaxed) ||
      serviceQueued_.exchange(true, std::memory_order_relaxed)) {
    return;
  }
  writeQueue()->async([this] { service(); });
}

void ORVLogWriter::waitForRoom() {
  // The write queue itself never waits: it is the one that takes the lines
  // (and a service() is queued whenever lines are pending, so the wait ends).
  if (writeQueue()->isCurrent()) return;
  orv::MutexLock lock(&waitMutex_);
  waiting_.fetch_add(1);
  while (pendingBytes() >= kMaxPendingBytes) roomMade_.wait(waitMutex_);
  waiting_.fetch_sub(1);
}

void ORVLogWriter::service() {
  orv::MutexLock serving(&serviceMutex_);
  if (lastServiceEnd_ != 0 && steadyNanoseconds() - lastServiceEnd_ < kBusyWindow) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kGatherTime));
  }
  serviceQueued_.store(false, std::memory_order_relaxed);  // lines handed off from now on queue the next one
  {
    orv::MutexLock lock(&joinMutex_);
    for (auto& lines : joining_) {
      sources_.emplace_back();
      sources_.back().lines = std::move(lines);
    }
    joining_.clear();
  }
  for (Source& source : sources_) {
    ThreadLines& lines = *source.lines;
    orv::MutexLock lock(&lines.mutex);
    source.ended = lines.ended;
    if (lines.ends.empty()) continue;
    if (source.next == source.ends.size()) {
      // All taken before is written: the thread goes on in the emptied buffers.
      source.text.clear();
      source.ends.clear();
      source.taken.clear();
      source.next = 0;
      source.text.swap(lines.text);
      source.ends.swap(lines.ends);
      source.taken.swap(lines.taken);
    } else {
      // Lines wait for a number another thread still holds: the new ones go
      // after them, once the lines already written are dropped.
      if (source.next > 0) {
        const size_t written = source.ends[source.next - 1].end;
        // Taken buffers are in the order of their lines: the written lines' come first.
        size_t writtenTaken = 0;
        for (size_t i = 0; i < source.next; ++i) writtenTaken += source.ends[i].taken != 0 ? 1 : 0;
        source.text.erase(0, written);
        source.ends.erase(source.ends.begin(),
                          source.ends.begin() + static_cast<std::ptrdiff_t>(source.next));
        source.taken.erase(source.taken.begin(),
                           source.taken.begin() + static_cast<std::ptrdiff_t>(writtenTaken));
        for (NumberedEnd& end : source.ends) {
          end.end -= written;
          if (end.taken != 0) end.taken -= writtenTaken;
        }
        source.next = 0;
      }
      const size_t base = source.text.size();
      const size_t takenBase = source.taken.size();
      source.text += lines.text;
      for (const NumberedEnd& end : lines.ends) {
        source.ends.push_back({end.number, base + end.end, end.taken == 0 ? 0 : takenBase + end.taken});
      }
      for (std::string& line : lines.taken) source.taken.push_back(std::move(line));
      lines.text.clear();
      lines.ends.clear();
      lines.taken.clear();
    }
  }

  if (mergeInOrder() > 0) {
    // These are on their way to the file: callers waiting for room may go on.
    takenBytes_.store(nextToWrite_);
    if (waiting_.load() > 0) {
      orv::MutexLock lock(&waitMutex_);
      roomMade_.notifyAll();
    }
    writeBatch();
  }
  batch_.clear();
  batchEnds_.clear();
  alone_.clear();
  if (batch_.capacity() > kKeptBufferBytes) {
    std::string().swap(batch_);
    std::vector<size_t>().swap(batchEnds_);
  }
  for (size_t i = 0; i < sources_.size();) {
    Source& source = sources_[i];
    const bool written = source.next == source.ends.size();
    if (written && source.ended) {
      // Its thread is gone and every line of it is written.
      std::swap(source, sources_.back());
      sources_.pop_back();
      continue;
    }
    if (written && source.text.capacity() > kKeptThreadBufferBytes) {
      std::string().swap(source.text);
      std::vector<NumberedEnd>().swap(source.ends);
      source.next = 0;
    }
    ++i;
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

size_t ORVLogWriter::mergeInOrder() {
  size_t bytes = 0;
  heads_.clear();
  for (size_t i = 0; i < sources_.size(); ++i) {
    const Source& source = sources_[i];
    if (source.next < source.ends.size()) heads_.emplace_back(source.ends[source.next].number, i);
  }
  const auto later = std::greater<std::pair<uint64_t, size_t>>();
  std::make_heap(heads_.begin(), heads_.end(), later);
  // A line is written only after every line with a smaller number; the first
  // number missing (its thread has it but has not added its line yet) stops
  // the merge, and the lines after it wait for the next service().
  while (!heads_.empty() && heads_.front().first == nextToWrite_) {
    std::pop_heap(heads_.begin(), heads_.end(), later);
    const size_t index = heads_.back().second;
    heads_.pop_back();
    Source& source = sources_[index];
    // The lines of this thread that follow one another in the text go in one piece.
    do {
      NumberedEnd& first = source.ends[source.next];
      if (first.taken != 0) {
        std::string& line = source.taken[first.taken - 1];
        bytes += line.size();
        nextToWrite_ += line.size();
        if (line.size() >= kWrittenAloneBytes) {
          alone_.push_back({batchEnds_.size(), std::move(line)});
        } else {
          batch_ += line;
          batchEnds_.push_back(batch_.size());
        }
        line.clear();
        line.shrink_to_fit();
        ++source.next;
        continue;
      }
      const size_t from = source.next == 0 ? 0 : source.ends[source.next - 1].end;
      const size_t base = batch_.size();
      do {
        const size_t start = source.next == 0 ? 0 : source.ends[source.next - 1].end;
        batchEnds_.push_back(base + source.ends[source.next].end - from);
        nextToWrite_ += source.ends[source.next].end - start;
        ++source.next;
      } while (source.next < source.ends.size() && source.ends[source.next].number == nextToWrite_ &&
               source.ends[source.next].taken == 0);
      batch_.append(source.text, from, source.ends[source.next - 1].end - from);
      bytes += source.ends[source.next - 1].end - from;
    } while (source.next < source.ends.size() && source.ends[source.next].number == nextToWrite_);
    if (source.next < source.ends.size()) {
      heads_.emplace_back(source.ends[source.next].number, index);
      std::push_heap(heads_.begin(), heads_.end(), later);
    }
  }
  return bytes;
}

void ORVLogWriter::writeBatch() {
  size_t written = 0;  // the lines of batch_ handed to the sink
  for (size_t i = 0; i <= alone_.size(); ++i) {
    // The lines of batch_ before the next line that goes alone (or the rest), then that line.
    const size_t upTo = i < alone_.size() ? alone_[i].before : batchEnds_.size();
    if (upTo > written) {
      const size_t from = written == 0 ? 0 : batchEnds_[written - 1];
      sink_.append(batch_, from, batchEnds_.data() + written, upTo - written);
      written = upTo;
    }
    if (i == alone_.size()) break;
    std::string& line = alone_[i].line;
    const size_t end = line.size();
    sink_.append(line, 0, &end, 1);
    std::string().swap(line);
  }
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
