// libcurl's multi interface driven from one transport thread. Callers queue
// jobs (a request, or a task for the completion thread) and wake the thread
// with curl_multi_wakeup(); the thread starts the transfers and drives them
// all with curl_multi_perform()/curl_multi_poll(). Each completion is handed
// to a completion thread of its own, which calls it once: the callers' code
// never holds up the network.
//
// The transport's work is divided among the files of its concerns:
//   ORVCurlTransport.cpp     the queue of jobs, the thread's loop, starting, finishing, shutting down
//   ORVCurlOriginQueues.cpp  the per-origin queues and the multi's connection caps
//   ORVCurlDeadlines.cpp     the late transfers and the wait before the next deadline
//   ORVCurlHandlePool.cpp    a handle for a transfer, from the pool
//   ORVCurlResending.cpp     the requests handed to curl again
//   ORVCurlCompletions.cpp   the completion thread and the hand-over to it
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvane/ORVHttpClient.h"
#include "platform/curl/ORVCurlCompletions.h"
#include "platform/curl/ORVCurlDeadlines.h"
#include "platform/curl/ORVCurlHandlePool.h"
#include "platform/curl/ORVCurlHttpClient.h"
#include "platform/curl/ORVCurlOriginQueues.h"
#include "platform/curl/ORVCurlRequestJob.h"
#include "platform/curl/ORVCurlSockets.h"
#include "platform/curl/ORVCurlTransfer.h"
#include "util/ORVMutex.h"

namespace orvcurl {

// An emptied buffer that a burst grew is let go, so that no more than a
// modest one stays between bursts.
template <typename T>
void keepSmall(std::vector<T>& buffer) {
  constexpr size_t kMostKept = 1024;
  if (buffer.capacity() > kMostKept) std::vector<T>().swap(buffer);
}

}  // namespace orvcurl

struct ORVCurlHttpClient::Transport : std::enable_shared_from_this<Transport> {
  using Clock = orvcurl::Clock;
  using CompletionItem = orvcurl::CompletionItem;
  using IdleHandle = orvcurl::IdleHandle;
  using Job = orvcurl::Job;
  using OpenSocket = orvcurl::OpenSocket;
  using OriginQueue = orvcurl::OriginQueue;
  using Transfer = orvcurl::Transfer;

  Transport(const std::vector<std::string>& addresses, std::chrono::milliseconds wait)
      : idleWaitMs(static_cast<int>(std::clamp<int64_t>(wait.count(), 1, std::numeric_limits<int>::max()))) {
    for (const std::string& entry : addresses) {
      if (curl_slist* grown = curl_slist_append(fixedAddresses, entry.c_str())) fixedAddresses = grown;
    }
  }
  ~Transport() {
    inFlight.clear();  // ended by shutDown() already, when the thread ran
    for (IdleHandle& idle : idleHandles) curl_easy_cleanup(idle.easy);
    if (multi) curl_multi_cleanup(multi);
    if (tlsSessions) curl_share_cleanup(tlsSessions);
    if (fixedAddresses) curl_slist_free_all(fixedAddresses);
  }

  void enqueue(Job job);
  void stop();
  void run();
  void runCompletions();

 private:
  void wake();
  void start(Job job);
  // Sets the multi's caps for ORVSettings::maxHostConnections() as a request read it.
  void applyConnectionLimits(int64_t hostConnections);
  // Hands `transfer` to curl now when its origin has room, else queues it.
  void admit(Transfer& transfer);
  bool handToCurl(Transfer& transfer);
  // Gives `transfer` a curl handle set up for its request; false when there
  // is no memory for it.
  bool prepareHandle(Transfer& transfer);
  // Hands curl the waiting transfers that the origins now have room for.
  void admitWaiting();
  size_t curlShareOf() const;
  // Takes `transfer` out of inFlight, the deadlines and its origin's count.
  std::unique_ptr<Transfer> take(Transfer& transfer);
  void finishDone();
  // Hands curl again a request that it gave up resending, where that proves
  // the service never processed it; false when it must end as it did.
  bool resendRefused(Transfer& transfer, CURLcode result);
  // Hands curl again, for a new connection, a request stopped before it went
  // out on a connection the server had closed; false when it ends as it did.
  bool sendOnNewConnection(Transfer& transfer, CURLcode result);
  void endLateTransfers();
  // Tells enqueue() which origin is saturated; false when requests came
  // meanwhile, which the thread takes before it waits.
  bool publishSaturation();
  // How long the thread may wait in curl_multi_poll() before a deadline passes.
  int pollTimeoutMs() const;
  void shutDown();
  // Hands `task` (or a completion with its response) to the completion
  // thread; `notify` false when more follow at once.
  void hand(std::function<void()> task, bool notify = true);
  void handItem(CompletionItem item, bool notify);
  void deliver(ORVHttpCompletion& completion, ORVHttpResponse response, bool notify = true);
  // Hands every task of `tasks` over at once, with one wake of the completion
  // thread, and empties it.
  void handAll(std::vector<CompletionItem>& items);

  orv::Mutex mutex;
  orv::CondVar wakeWithoutCurl;  // used only when no multi handle could be made
  // Swapped with `jobsTaken` by the transport thread, so the two buffers go back
  // and forth between the threads and a burst allocates none.
  std::vector<Job> queue ORV_GUARDED_BY(mutex);
  std::vector<Job> jobsTaken;  // the transport thread's
  bool stopping ORV_GUARDED_BY(mutex) = false;
  bool started ORV_GUARDED_BY(mutex) = false;
  bool ended ORV_GUARDED_BY(mutex) = false;        // the transport thread is done
  bool woken ORV_GUARDED_BY(mutex) = false;        // for wakeWithoutCurl
  bool wakePending ORV_GUARDED_BY(mutex) = false;  // woken since it last took the queue
  // The origin whose transfers fill curl's share with more waiting behind
  // them, as the transport thread saw it before its last wait, and the
  // earliest deadline it then kept: a request for that origin due no sooner
  // could not go out before one of those transfers ends, which wakes the
  // thread anyway, so it is queued without a wake.
  std::string saturatedOrigin ORV_GUARDED_BY(mutex);
  Clock::time_point earliestDeadline ORV_GUARDED_BY(mutex);
  std::thread thread;  // set once, under mutex, when started
  // Made before the thread starts and never replaced; curl_multi_wakeup() is
  // the one call other threads make on it.
  CURLM* multi = nullptr;
  // Names resolved to fixed addresses (CURLOPT_RESOLVE); set before the thread starts.
  curl_slist* fixedAddresses = nullptr;
  // The TLS sessions every transfer may resume, so that a burst's new
  // connections skip the full handshake; curl resumes one only for the same
  // peer and the same TLS settings (CA bundle, verification). Made with the
  // multi handle; only the transport thread's transfers use it.
  CURLSH* tlsSessions = nullptr;

  // The transport thread's own state.
  const int idleWaitMs;  // the longest wait in curl_multi_poll()
  std::list<std::unique_ptr<Transfer>> inFlight;
  std::list<Transfer*> deadlines;                // of every transfer in inFlight, the soonest first
  std::vector<IdleHandle> idleHandles;           // for the next transfers
  std::vector<CompletionItem> readyCompletions;  // what finishDone() hands over
  std::vector<std::pair<std::unique_ptr<Transfer>, ORVHttpResponse>> endedTransfers;  // finishDone()'s, kept
  int64_t appliedHostConnections = 0;          // the cap the multi handle holds
  std::map<std::string, OriginQueue> origins;  // of the transfers in inFlight
  std::vector<OpenSocket> sockets;             // opened for connections (onSocketOpened)

  // What the completion thread runs, in the order handed over.
  orv::Mutex completionMutex;
  orv::CondVar completionReady;
  // Swapped with the completion thread's batch, as the jobs are.
  std::vector<CompletionItem> completions ORV_GUARDED_BY(completionMutex);
  bool transportDone ORV_GUARDED_BY(completionMutex) = false;      // the transport hands nothing more over
  bool completionsClosed ORV_GUARDED_BY(completionMutex) = false;  // the completion thread has ended
  std::thread completionThread;                                    // set once, under mutex, when started
};
