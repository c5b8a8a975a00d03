// Fuzz target: a game-service answer (status, header fields, body, transport
// error) through the request operation and its answer handling. Each input
// must end its request in exactly one completion holding exactly one of a
// result or a well-formed error envelope, and its request log line must show
// neither the token nor a forged entry.
//
// Input: byte 0 picks the status, byte 1 the shape (response or not, body or
// not, transport error or not); the rest is "header lines" 0xFF "body".
#include <atomic>
#include <mutex>

#include "engine/ORVServiceOperations.h"
#include "fuzz/ORVFuzzSupport.h"
#include "service/ORVServiceAnswer.h"
#include "service/ORVServiceRequest.h"

namespace {

constexpr long kStatuses[] = {200, 200, 200, 200, 0, 204, 301, 404, 500, 503, 100, 999};

ORVHttpResponse responseOf(const uint8_t* data, size_t size) {
  ORVHttpResponse response;
  if (size < 2) return response;
  const long status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
  const uint8_t shape = data[1];
  std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t split = rest.find('\xff');
  std::string headerText = split == std::string::npos ? std::string() : rest.substr(0, split);
  std::string body = split == std::string::npos ? rest : rest.substr(split + 1);

  response.hasResponse = status != 0 && !(shape & 1);
  if (response.hasResponse) {
    response.status = status;
    size_t from = 0;
    while (from < headerText.size()) {
      size_t end = headerText.find('\n', from);
      if (end == std::string::npos) end = headerText.size();
      std::string line = headerText.substr(from, end - from);
      size_t colon = line.find(':');
      if (colon != std::string::npos)
        response.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
      from = end + 1;
    }
    if (!(shape & 2)) response.body = body;
  }
  if (shape & 4) response.error = response.hasResponse ? headerText : body;
  return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orvfuzz::Harness harness;
  harness.reset();
  ORVHttpResponse response = responseOf(data, size);

  // The answer handling on its own.
  ORVServiceOutcome outcome = orv::outcomeOfAnswer(response);
  orvfuzz::check(outcome.result.has_value() != outcome.error.has_value(), "exactly one of result or error");
  if (outcome.error) orvfuzz::checkEnvelope(*outcome.error);
  if (outcome.result) {
    orvfuzz::check(response.hasResponse && response.status == 200 && response.body && !response.error,
                   "a result only from a whole status-200 answer");
  }

  // The same answer through the request operation, its log line included.
  harness.http().enqueueAnswer(response);
  std::mutex mutex;
  int calls = 0;
  bool sameOutcome = true;
  orv::requestWithUrl(
      orv::callerSnapshotOf(harness.engine()), "https://game-service.orvane.example/cn/v1.0/x", "POST", "sig",
      7, nlohmann::json{{"k", "v"}}, std::string("body"),
      [&](std::optional<nlohmann::json> result, std::optional<std::string> error) {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        sameOutcome = result.has_value() == outcome.result.has_value() && error == outcome.error;
      });
  harness.checkLogs(std::string_view(reinterpret_cast<const char*>(data), size));
  std::lock_guard<std::mutex> lock(mutex);
  orvfuzz::check(calls == 1, "exactly one completion");
  orvfuzz::check(sameOutcome, "the request ends with the answer's outcome");
  return 0;
}
