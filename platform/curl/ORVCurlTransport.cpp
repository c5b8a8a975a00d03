// The transport's queue of jobs and its thread: the jobs taken at each wake,
// the transfers started, driven and finished, and the end of every request
// still in flight when the client goes.
#include "platform/curl/ORVCurlTransport.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>

#include "platform/curl/ORVCurlAnswer.h"

namespace {

constexpr const char kShutDown[] = "the HTTP client was shut down";

void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

using orvcurl::Clock;
using orvcurl::complete;
using orvcurl::CompletionItem;
using orvcurl::Job;
using orvcurl::keepSmall;
using orvcurl::lateTransferError;
using orvcurl::responseOf;
using orvcurl::runTask;
using orvcurl::Transfer;
using orvcurl::transportError;

void ORVCurlHttpClient::Transport::enqueue(Job job) {
  bool wasEnded = false;
  bool needsWake = false;
  {
    orv::MutexLock lock(&mutex);
    if (!started) {
      ensureCurlGlobalInit();
      if (!multi) multi = curl_multi_init();
      if (!tlsSessions && (tlsSessions = curl_share_init())) {
        curl_share_setopt(tlsSessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      }
      try {
        completionThread = std::thread([self = shared_from_this()] { self->runCompletions(); });
        try {
          thread = std::thread([self = shared_from_this()] { self->run(); });
          started = true;
        } catch (const std::system_error&) {
          {
            orv::MutexLock done(&completionMutex);
            transportDone = true;
          }
          completionReady.notifyOne();
          completionThread.detach();  // it ends at once, holding the transport till then
        }
      } catch (const std::system_error&) {
        // No thread to be had: the one place a completion runs on the caller's thread.
      }
    }
    wasEnded = ended;
    if (started && !ended) {
      // Jobs already waiting have woken the thread, which takes them all at once.
      const bool waitsAnyway = job.request && !saturatedOrigin.empty() && job.origin == saturatedOrigin &&
                               job.deadline >= earliestDeadline;
      needsWake = !wakePending && !waitsAnyway;
      if (needsWake) wakePending = true;
      queue.push_back(std::move(job));
      job = Job{};
    }
  }
  if (wasEnded) {
    // Sent from a completion after the client was destroyed: it ends at once.
    if (job.request) {
      deliver(job.completion, transportError(kShutDown));
    } else {
      hand(std::move(job.task));
    }
    return;
  }
  if (job.request) {
    complete(job.completion, transportError("the HTTP transport could not start"));
    return;
  }
  if (job.task) {
    runTask(job.task);
    return;
  }
  if (needsWake) wake();
}

void ORVCurlHttpClient::Transport::wake() {
  if (multi) {
    curl_multi_wakeup(multi);
    return;
  }
  orv::MutexLock lock(&mutex);
  woken = true;
  wakeWithoutCurl.notifyOne();
}

void ORVCurlHttpClient::Transport::stop() {
  bool running;
  {
    orv::MutexLock lock(&mutex);
    stopping = true;
    running = started;
  }
  if (!running) return;
  wake();
  thread.join();  // the transport thread runs no caller code, so this is never it
  if (completionThread.get_id() == std::this_thread::get_id()) {
    // Destroyed from one of its own completions: the thread holds the
    // transport and runs the completions left once this one returns.
    completionThread.detach();
  } else {
    completionThread.join();
  }
}

void ORVCurlHttpClient::Transport::run() {
  for (;;) {
    bool stop;
    {
      orv::MutexLock lock(&mutex);
      jobsTaken.swap(queue);
      wakePending = false;
      stop = stopping;
    }
    for (Job& job : jobsTaken) start(std::move(job));
    jobsTaken.clear();
    keepSmall(jobsTaken);
    if (stop) break;

    if (multi) {
      int running = 0;
      curl_multi_perform(multi, &running);
      finishDone();
      endLateTransfers();
      admitWaiting();
      if (publishSaturation()) curl_multi_poll(multi, nullptr, 0, pollTimeoutMs(), nullptr);
    } else {
      orv::MutexLock lock(&mutex);
      while (!woken) wakeWithoutCurl.wait(mutex);
      woken = false;
    }
  }
  shutDown();
  {
    orv::MutexLock lock(&completionMutex);
    transportDone = true;
  }
  completionReady.notifyOne();
}

void ORVCurlHttpClient::Transport::start(Job job) {
  if (!job.request) {
    hand(std::move(job.task));
    return;
  }
  if (!multi) {
    deliver(job.completion, transportError("the HTTP transport could not start"));
    return;
  }
  if (!job.refusal.empty()) {
    deliver(job.completion, transportError(std::move(job.refusal)));
    return;
  }

  // The time-out counts from send(), so a request that waited in the queue
  // has only what is left of it.
  const Clock::time_point deadline = job.deadline;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) {
    deliver(job.completion, transportError(lateTransferError(nullptr, job.sentAt)));
    return;
  }
  applyConnectionLimits(job.hostConnections);

  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(*job.request);
  transfer->completion = std::move(job.completion);
  transfer->sentAt = job.sentAt;
  transfer->deadline = deadline;
  transfer->maxBodyBytes = job.maxBodyBytes;
  transfer->kind = std::move(job.kind);
  transfer->origin = std::move(job.origin);
  transfer->headerList = std::move(job.headers);
  transfer->idleHandles = &idleHandles;
  transfer->sockets = &sockets;

  Transfer& added = *transfer;
  // Nearly always due after every other transfer: found from the end.
  auto later = deadlines.end();
  while (later != deadlines.begin() && (*std::prev(later))->deadline > deadline) --later;
  added.deadlineAt = deadlines.insert(later, &added);
  added.inFlightAt = inFlight.insert(inFlight.end(), std::move(transfer));
  admit(added);
}

std::unique_ptr<Transfer> ORVCurlHttpClient::Transport::take(Transfer& taken) {
  std::unique_ptr<Transfer> transfer = std::move(*taken.inFlightAt);
  inFlight.erase(taken.inFlightAt);
  deadlines.erase(taken.deadlineAt);
  // Its origin's queue stays while it holds a transfer handed to curl or waiting.
  if (taken.handedToCurl) {
    --taken.queue->handedToCurl;
  } else if (taken.waiting) {
    taken.queue->waiting.erase(taken.waitingAt);
  }
  return transfer;
}

void ORVCurlHttpClient::Transport::finishDone() {
  std::vector<std::pair<std::unique_ptr<Transfer>, ORVHttpResponse>>& done = endedTransfers;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    CURLcode result = message->data.result;
    char* tag = nullptr;
    // Every handle in the multi is of a transfer in inFlight.
    if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &tag) != CURLE_OK || !tag) continue;
    Transfer& finished = *reinterpret_cast<Transfer*>(tag);
    if (sendOnNewConnection(finished, result) || resendRefused(finished, result)) continue;
    std::unique_ptr<Transfer> transfer = take(finished);

    ORVHttpResponse response = responseOf(*transfer, result);
    curl_multi_remove_handle(multi, easy);
    done.emplace_back(std::move(transfer), std::move(response));
  }
  if (done.empty()) return;
  std::vector<CompletionItem>& items = readyCompletions;
  for (auto& [transfer, response] : done) {
    if (!transfer->completion) continue;
    CompletionItem& item = items.emplace_back();
    item.callback = std::move(transfer->completion);
    item.response = std::move(response);
    item.request = std::move(transfer->request);
    item.headerLines = std::move(transfer->headerList);
    transfer.reset();
  }
  done.clear();  // the transfers whose completion was gone already
  keepSmall(done);
  handAll(items);
}

void ORVCurlHttpClient::Transport::shutDown() {
  // Completions may queue more work while this runs; end that too.
  for (;;) {
    while (!inFlight.empty()) {
      std::unique_ptr<Transfer> transfer = take(*inFlight.front());
      if (transfer->handedToCurl) curl_multi_remove_handle(multi, transfer->easy);
      ORVHttpCompletion completion = std::move(transfer->completion);
      transfer.reset();
      deliver(completion, transportError(kShutDown));
    }
    std::vector<Job> jobs;
    {
      orv::MutexLock lock(&mutex);
      jobs.swap(queue);
      ended = jobs.empty();  // from here on enqueue() ends what it is given
    }
    if (jobs.empty()) break;
    for (Job& job : jobs) {
      if (job.request) {
        deliver(job.completion, transportError(kShutDown));
      } else {
        hand(std::move(job.task));
      }
    }
  }
}
