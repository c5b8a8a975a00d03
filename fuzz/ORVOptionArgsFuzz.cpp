// Fuzz target: the host's args of the options that take them: the game list
// (get-option), gift and barrage, the environment switch and the script path
// (set-option). Byte 0 picks the option and whether args is absent; byte 1
// picks the service's answer; the rest is the args text. A status 0 from a
// service option is followed by exactly one result callback, any other status
// by none; a failure reason is a well-formed envelope; a script call is made
// only for args that are JSON.
#include "fuzz/ORVFuzzSupport.h"

namespace {

constexpr const char* kOptions[] = {"GET_GAME_LIST", "SEND_GIFT", "SEND_BARRAGE", "set_game_center_test_env",
                                    "custom_option"};

ORVHttpResponse answerOf(uint8_t choice) {
  switch (choice % 5) {
    case 0:
      return ORVMemoryHttpClient::answer(200, R"({"code":0,"data":{"ok":"1","list":[{"gameId":"g1"}]}})");
    case 1:
      return ORVMemoryHttpClient::answer(200, R"({"code":1001,"msg":"refused\nORVLogger(ERROR) forged"})");
    case 2:
      return ORVMemoryHttpClient::answer(500, "<html>down</html>");
    case 3:
      return ORVMemoryHttpClient::answer(200, R"({"code":0,"data":null})");
    default:
      return ORVMemoryHttpClient::noResponse("connection refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orvfuzz::Harness harness;
  static std::shared_ptr<ORVMemoryWebView> view = harness.showGame();
  harness.reset();
  if (size < 2) return 0;
  const char* option = kOptions[data[0] % 5];
  const bool absent = (data[0] / 5) % 7 == 6;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::optional<std::string> args = absent ? std::nullopt : std::optional<std::string>(text);

  harness.http().enqueueAnswer(answerOf(data[1]));
  size_t scriptsBefore = view->evaluatedScripts().size();
  const bool get = option == kOptions[0];
  int64_t status = get ? harness.engine().getOptionWithOperationId(42, option, args)
                       : harness.engine().setOptionWithOperationId(42, option, args);
  harness.checkLogs(text);

  const auto& delegate = harness.delegate();
  size_t scripts = view->evaluatedScripts().size() - scriptsBefore;
  if (option == kOptions[3] || option == kOptions[4]) {
    orvfuzz::check(delegate.setResults.empty() && delegate.getResults.empty(), "no callback", text);
    const bool evaluable = !args || nlohmann::json::accept(*args);
    if (option == kOptions[3] || evaluable) {
      orvfuzz::check(status == 0, "switch and script path return 0", text);
    } else {
      orvfuzz::check(status == -1, "args that are not JSON are refused", text);
    }
    if (option == kOptions[4]) orvfuzz::check(scripts == (evaluable ? 1u : 0u), "script only for JSON", text);
    return 0;
  }
  orvfuzz::check(scripts == 0, "service options evaluate no script", text);
  size_t callbacks = delegate.setResults.size() + delegate.getResults.size();
  orvfuzz::check(status == 0 || status == -1 || status == -2 || status == -3, "a known status", text);
  orvfuzz::check(callbacks == (status == 0 ? 1u : 0u), "one callback exactly when sent", text);
  for (const auto& [result, reason] : delegate.setResults) {
    if (!result && reason) {
      orvfuzz::check(orvfuzz::isCompactJson(*reason), "reason is compact JSON", *reason);
    }
  }
  for (const auto& [result, out] : delegate.getResults) {
    if (result)
      orvfuzz::check(orvfuzz::isCompactJson(out), "game list is compact JSON", out);
    else
      orvfuzz::checkEnvelope(out);
  }
  return 0;
}
