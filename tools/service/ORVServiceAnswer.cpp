// The JSON answers and the query encoding, on cpp-httplib.
#include "tools/service/ORVServiceAnswer.h"

#include <httplib.h>

namespace orvservice {

void answerJson(httplib::Response& res, const nlohmann::json& answer, int status) {
  res.status = status;
  // The library's default error handler throws on text that is not UTF-8, which would lose the
  // whole answer; the indent of -1 keeps the JSON on one line.
  res.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& res, int64_t code, const std::string& msg) {
  answerJson(res, {{"code", code}, {"msg", msg}});
}

std::string queryEncoded(const std::string& text) { return httplib::detail::encode_query_param(text); }

}  // namespace orvservice
