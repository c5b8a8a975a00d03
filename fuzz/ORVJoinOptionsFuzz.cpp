// Fuzz target: the host's options text merged into the join. Whatever the
// text, the load returns 0, exactly one join goes out whose engine-set query
// items keep the engine's values, and its failure reaches the delegate once
// as a well-formed "GAME_STATE" envelope.
#include <curl/curl.h>

#include <map>

#include "fuzz/ORVFuzzSupport.h"

namespace {

// The decoded query items of `url`; the first of each name.
std::map<std::string, std::string> queryOf(const std::string& url) {
  std::map<std::string, std::string> items;
  size_t mark = url.find('?');
  if (mark == std::string::npos) return items;
  std::string query = url.substr(mark + 1);
  size_t from = 0;
  while (from <= query.size()) {
    size_t end = query.find('&', from);
    if (end == std::string::npos) end = query.size();
    std::string item = query.substr(from, end - from);
    size_t equals = item.find('=');
    auto decode = [](const std::string& text) {
      int length = 0;
      char* out = curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
      std::string decoded(out, static_cast<size_t>(length));
      curl_free(out);
      return decoded;
    };
    if (equals != std::string::npos)
      items.emplace(decode(item.substr(0, equals)), decode(item.substr(equals + 1)));
    from = end + 1;
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orvfuzz::Harness harness;
  static std::shared_ptr<ORVMemoryView> container =
      harness.platform().memoryViews().createContainer(ORVRect{0, 0, 320, 480});
  harness.reset();
  std::string text(reinterpret_cast<const char*>(data), size);

  auto options = std::make_shared<ORVGameOptions>();
  options->setGameId("g1");
  options->setRoomId("r1");
  options->setUserId("u1");
  options->setRole("player");
  options->setLanguage("en");
  options->setOptions(text);
  size_t before = harness.http().requests().size();
  orvfuzz::check(harness.engine().loadGameWithOptions(options, container) == ORVStatusOK, "the load is sent",
                 text);
  harness.checkLogs(text);

  std::vector<ORVHttpRequest> requests = harness.http().requests();
  orvfuzz::check(requests.size() == before + 1, "exactly one join", text);
  std::map<std::string, std::string> query = queryOf(requests.back().url);
  orvfuzz::check(query["role"] == "player" && query["language"] == "en", "engine values are kept",
                 requests.back().url);
  orvfuzz::check(query.count("timestamp") && query.count("expireTime") && query.count("install_id"),
                 "engine items are present", requests.back().url);
  const auto& messages = harness.delegate().messages;
  orvfuzz::check(messages.size() == 1 && messages[0].first == "GAME_STATE", "one GAME_STATE", text);
  orvfuzz::checkEnvelope(messages[0].second);
  return 0;
}
