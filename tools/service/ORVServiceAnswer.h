// How the reference game service writes its operations' answers: a JSON
// object ({"code":0,"data":...}, or a non-zero "code" with a "msg"), and the
// query values of the addresses it hands out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace httplib {
struct Response;
}

namespace orvservice {

// `answer` as the body of `res`, with `status`; text that is not UTF-8 is
// written with replacement characters.
void answerJson(httplib::Response& res, const nlohmann::json& answer, int status = 200);

// A refused operation: HTTP 200 with {"code":code,"msg":msg}.
void refuse(httplib::Response& res, int64_t code, const std::string& msg);

// `text` percent-encoded for a query value.
std::string queryEncoded(const std::string& text);

}  // namespace orvservice
