// The answered request from cpp-httplib's request and response.
#include "tools/service/ORVServiceRequestLog.h"

#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

namespace orvservice {

namespace {

// When the request this thread serves was read: a connection's requests are
// served on one thread, one after another, from routing to the log line.
thread_local std::optional<std::chrono::steady_clock::time_point> requestReadAt;

}  // namespace

void noteRequestRead() { requestReadAt = std::chrono::steady_clock::now(); }

ORVAnsweredRequest answeredRequestOf(const httplib::Request& req, const httplib::Response& res) {
  ORVAnsweredRequest answered;
  answered.at = std::chrono::system_clock::now();
  answered.client = req.remote_addr;
  answered.method = req.method;
  answered.target = req.target;
  answered.status = res.status;
  if (requestReadAt) {
    answered.duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - *requestReadAt);
    requestReadAt.reset();
  }
  if (res.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
    nlohmann::json answer = nlohmann::json::parse(res.body, nullptr, false);
    if (answer.is_object() && answer.contains("code") && answer["code"].is_number_integer()) {
      answered.code = answer["code"].get<int64_t>();
    }
  }
  return answered;
}

}  // namespace orvservice
