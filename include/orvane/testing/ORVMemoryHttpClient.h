// ORVMemoryHttpClient: an HTTP client that answers what a test scripts, on a
// completion thread of its own, as the real client does.
//
// Every request sent is recorded. Its answer is, in this order of choice: the
// answer set for its URL path (kept for every later request to that path),
// the oldest answer still queued, or else "no response" with the transport
// error "no answer scripted". A request with a header field holding CR, LF
// or NUL is not sent (nor recorded) and ends with a transport error. While
// answers are held, requests wait until the test releases them, so it can
// choose the order in which they end. A client destroyed with requests
// waiting ends each of them first: held ones with the transport error "the
// HTTP client was shut down". Every operation is safe to call from several
// threads at once, the completion thread included.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVHttpClient.h"

class ORV_EXPORT ORVMemoryHttpClient : public ORVHttpClient {
 public:
  ORVMemoryHttpClient();
  ~ORVMemoryHttpClient() override;
  ORVMemoryHttpClient(const ORVMemoryHttpClient&) = delete;
  ORVMemoryHttpClient& operator=(const ORVMemoryHttpClient&) = delete;

  void send(ORVHttpRequest request, ORVHttpCompletion completion) override;
  void runOnCompletionThread(std::function<void()> task) override;

  // --- Scripting answers
  // A response with `status` and `body` (and `headers`, and a transport
  // error when `error` is given).
  static ORVHttpResponse answer(long status, std::optional<std::string> body, ORVHttpHeaders headers = {},
                                std::optional<std::string> error = std::nullopt);
  // No HTTP response at all, with an optional transport error description.
  static ORVHttpResponse noResponse(std::optional<std::string> error = std::nullopt);
  // The answer to the next request that has no answer set for its path.
  void enqueueAnswer(ORVHttpResponse response);
  // The answer to every later request whose URL path (without the query) is
  // exactly `path`, say "/cn/v1.0/projects/app1/game-service/games".
  void setAnswerForPath(const std::string& path, ORVHttpResponse response);
  // Forgets every queued and per-path answer.
  void clearAnswers();

  // --- Holding answers
  // While true, requests wait (in order of sending) instead of being answered.
  void setHoldAnswers(bool hold);
  // How many requests wait now.
  size_t heldCount() const;
  // Answers the waiting request at `index` (0 the oldest); false when there is none.
  bool releaseHeld(size_t index);
  // Answers every waiting request, oldest first.
  void releaseAllHeld();

  // --- Observing
  // Every request sent so far, in order of sending.
  std::vector<ORVHttpRequest> requests() const;
  // Waits until every request and task handed over so far has ended (its
  // completion returned) and none is held. Answers false when that did not
  // happen within `timeout`. Not to be called from the completion thread.
  bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct State;
  // Shared with the completion thread, which outlives the client when the
  // client is destroyed from one of its own completions.
  std::shared_ptr<State> state_;
};
