// Admitting transfers to curl per origin, and the multi's connection caps.
#include "platform/curl/ORVCurlOriginQueues.h"

#include <algorithm>
#include <memory>

#include "platform/curl/ORVCurlTransport.h"

using orvcurl::Clock;
using orvcurl::kMostHostConnections;
using orvcurl::Transfer;
using orvcurl::transportError;

size_t ORVCurlHttpClient::Transport::curlShareOf() const {
  // The connections' worth running, and as many again to take over a
  // connection the moment it is free. Over HTTP/2 curl would run up to 100
  // streams on one connection, but each transfer more costs it time on every
  // turn (measured: 80 at once gave a tenth fewer gifts a second than 32),
  // so multiplexed connections get the same share.
  return static_cast<size_t>(2 * appliedHostConnections);
}

void ORVCurlHttpClient::Transport::admit(Transfer& transfer) {
  OriginQueue& origin = origins[transfer.origin];
  transfer.queue = &origin;
  if (origin.waiting.empty() && origin.handedToCurl < curlShareOf()) {
    handToCurl(transfer);
    return;
  }
  transfer.waitingAt = origin.waiting.insert(origin.waiting.end(), &transfer);
  transfer.waiting = true;
}

bool ORVCurlHttpClient::Transport::handToCurl(Transfer& transfer) {
  const char* failure = nullptr;
  if (!prepareHandle(transfer)) {
    failure = "out of memory";
  } else {
    // curl times the transfer from here: what is left of its own time-out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now()).count();
    curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
    if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) failure = "the request could not be started";
  }
  if (failure) {
    std::unique_ptr<Transfer> failed = take(transfer);
    ORVHttpCompletion completion = std::move(failed->completion);
    failed.reset();
    deliver(completion, transportError(failure));
    return false;
  }
  transfer.handedToCurl = true;
  ++transfer.queue->handedToCurl;
  return true;
}

void ORVCurlHttpClient::Transport::admitWaiting() {
  for (auto it = origins.begin(); it != origins.end();) {
    OriginQueue& origin = it->second;
    while (!origin.waiting.empty() && origin.handedToCurl < curlShareOf()) {
      Transfer& transfer = *origin.waiting.front();
      origin.waiting.pop_front();
      transfer.waiting = false;
      handToCurl(transfer);
    }
    if (origin.waiting.empty() && origin.handedToCurl == 0) {
      it = origins.erase(it);
    } else {
      ++it;
    }
  }
}

void ORVCurlHttpClient::Transport::applyConnectionLimits(int64_t hostConnections) {
  const int64_t perHost = std::min(hostConnections, kMostHostConnections);
  if (perHost == appliedHostConnections) return;
  // Both endpoints may be in use at once; the cache keeps every open one for reuse.
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(perHost));
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(2 * perHost));
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(2 * perHost));
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  appliedHostConnections = perHost;
}

bool ORVCurlHttpClient::Transport::publishSaturation() {
  const std::string* saturated = nullptr;
  for (const auto& [origin, queued] : origins) {
    if (!queued.waiting.empty()) {
      saturated = &origin;
      break;
    }
  }
  orv::MutexLock lock(&mutex);
  if (!saturated) {
    saturatedOrigin.clear();
  } else if (saturatedOrigin != *saturated) {
    saturatedOrigin = *saturated;
  }
  earliestDeadline = deadlines.empty() ? Clock::time_point::max() : deadlines.front()->deadline;
  return queue.empty() && !stopping;
}
