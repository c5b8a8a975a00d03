// Deadlines without overflow, what a late request says, and the transport
// thread's side: ending the late transfers, and how long it may wait.
#include "platform/curl/ORVCurlDeadlines.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/curl/ORVCurlTransport.h"

namespace orvcurl {

Clock::time_point timeAfter(Clock::time_point from, int64_t ms) {
  using Milliseconds = std::chrono::duration<int64_t, std::milli>;
  if (ms <= 0) return from;
  const int64_t room = std::chrono::duration_cast<Milliseconds>(Clock::time_point::max() - from).count();
  if (ms >= room) return Clock::time_point::max();
  return from + std::chrono::duration_cast<Clock::duration>(Milliseconds(ms));
}

std::string lateTransferError(CURL* easy, Clock::time_point sentAt) {
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count();
  // Nothing went out before curl's pre-transfer time is set.
  curl_off_t pretransfer = 0;
  if (easy) curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  std::string text = "Operation timed out after " + std::to_string(waited) + " milliseconds";
  if (pretransfer == 0) text += " before the request could be sent";
  return text;
}

}  // namespace orvcurl

using orvcurl::Clock;
using orvcurl::lateTransferError;
using orvcurl::Transfer;
using orvcurl::transportError;

void ORVCurlHttpClient::Transport::endLateTransfers() {
  const Clock::time_point now = Clock::now();
  std::vector<std::unique_ptr<Transfer>> late;
  // Every deadline is of a transfer in inFlight.
  while (!deadlines.empty() && deadlines.front()->deadline <= now) {
    late.push_back(take(*deadlines.front()));
  }
  for (auto& transfer : late) {
    std::string error = lateTransferError(transfer->easy, transfer->sentAt);
    if (transfer->handedToCurl) curl_multi_remove_handle(multi, transfer->easy);
    ORVHttpCompletion completion = std::move(transfer->completion);
    transfer.reset();
    deliver(completion, transportError(std::move(error)), false);
  }
  if (!late.empty()) completionReady.notifyOne();
}

int ORVCurlHttpClient::Transport::pollTimeoutMs() const {
  if (deadlines.empty()) return idleWaitMs;
  auto until =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadlines.front()->deadline - Clock::now());
  // One millisecond past the deadline, so that the wait does not end just before it.
  return static_cast<int>(std::clamp<int64_t>(until.count() + 1, 0, idleWaitMs));
}
