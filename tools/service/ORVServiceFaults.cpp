// The faults a test switches on per path, in place of an operation's answer.
#include "tools/service/ORVGameServiceImpl.h"
#include "tools/service/ORVServiceAnswer.h"

using orvservice::answerJson;

namespace {

constexpr const char kNotJson[] = "<html><body>not json</body></html>";

}  // namespace

// Answers `res` by the fault, or leaves it to the normal answer (false).
bool ORVGameService::Impl::applyFault(const ORVServiceFault& fault, httplib::Response& res) {
  if (!waitUnlessStopping(fault.delay)) {
    answerJson(res, {{"code", 503}, {"msg", "the service is stopping"}}, 503);
    return true;
  }
  bool answers = fault.closeMidAnswer || fault.emptyBody || fault.notJson || fault.status || fault.body ||
                 !fault.headers.empty();
  if (!answers) return false;

  res.status = fault.status.value_or(200);
  for (const auto& [name, value] : fault.headers) res.set_header(name.c_str(), value);
  if (fault.closeMidAnswer) {
    // Promise more than is sent, then give up: the connection closes part-way.
    res.status = 200;
    static constexpr char kPart[] = "{\"code\":0,\"data\":{\"joinUrl\":";
    res.set_content_provider(sizeof kPart - 1 + 64, "application/json",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(kPart, sizeof kPart - 1);
                               return false;
                             });
  } else if (fault.emptyBody) {
    res.set_content("", "application/json");
  } else if (fault.notJson) {
    res.set_content(kNotJson, "text/html");
  } else {
    res.set_content(fault.body.value_or(""), "application/json");
  }
  return true;
}
