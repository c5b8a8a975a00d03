// A room's event stream: the gifts and barrage comments accepted for the room,
// as server-sent events, opened only with the key the room's join hands its page.
#include <openssl/rand.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "tools/service/ORVGameServiceImpl.h"
#include "tools/service/ORVServiceAnswer.h"
#include "tools/service/ORVServiceSignature.h"

using orvservice::queryEncoded;

// 32 random bytes as hexadecimal, from the system's source.
std::string orvservice::randomSecret() {
  unsigned char bytes[32] = {};
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::string ORVGameService::Impl::streamKey(const std::string& appId, const std::string& gameId,
                                            const std::string& roomId) const {
  // Lengths first, so that no two rooms' texts run together alike.
  std::string text = streamSecret;
  for (const std::string* part : {&appId, &gameId, &roomId})
    text += std::to_string(part->size()) + ":" + *part;
  return orvservice::sha256Hex(text);
}

std::string ORVGameService::Impl::eventsTarget(const std::string& appId, const std::string& gameId,
                                               const std::string& roomId) const {
  return "/events?appId=" + queryEncoded(appId) + "&gameId=" + queryEncoded(gameId) +
         "&roomId=" + queryEncoded(roomId) + "&key=" + streamKey(appId, gameId, roomId);
}

// A server-sent event stream of the gifts and barrage comments accepted for one
// room from now on: "event: gift" or "event: barrage", and as data the body the
// host sent (a JSON object) with "from" set to the sender's user id. Only with
// the room's key (its join hands it to the page), and only so many at once that
// pages and answers always find a thread.
void ORVGameService::Impl::streamRoomEvents(const httplib::Request& req, httplib::Response& res) {
  struct Watch {
    std::string appId, gameId, roomId;
    uint64_t next = 0;
  };
  auto watch = std::make_shared<Watch>();
  watch->appId = req.get_param_value("appId");
  watch->gameId = req.get_param_value("gameId");
  watch->roomId = req.get_param_value("roomId");
  if (req.get_param_value("key") != streamKey(watch->appId, watch->gameId, watch->roomId)) {
    res.status = 403;
    res.set_content("the room's event stream needs the key its join gives\n", "text/plain");
    return;
  }
  {
    orv::MutexLock lock(&mutex);
    if (openStreams >= config.maxEventStreams) {
      res.status = 503;
      res.set_header("Retry-After", "5");
      res.set_content("too many event streams are open (" + std::to_string(config.maxEventStreams) + ")\n",
                      "text/plain");
      return;
    }
    ++openStreams;
    watch->next = accepted.end();
  }
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, watch](size_t, httplib::DataSink& sink) {
        std::vector<ORVServiceEvent> fresh;
        {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
          orv::MutexLock lock(&mutex);
          while (!stopping && accepted.end() <= watch->next) {
            if (!eventAdded.waitUntil(mutex, deadline)) break;
          }
          if (stopping) return false;
          // Events dropped from the records before this stream saw them are missed.
          for (watch->next = std::max(watch->next, accepted.dropped()); watch->next < accepted.end();
               ++watch->next) {
            const ORVServiceEvent& event = accepted.at(watch->next);
            if (event.kind != "join" && event.appId == watch->appId && event.gameId == watch->gameId &&
                event.roomId == watch->roomId) {
              fresh.push_back(event);
            }
          }
        }
        // A comment line keeps the stream alive and tells a closed connection apart.
        std::string text = fresh.empty() ? ":\n\n" : "";
        for (const ORVServiceEvent& event : fresh) {
          nlohmann::json data = nlohmann::json::parse(event.body, nullptr, false);
          if (!data.is_object()) data = {{"text", event.body}};
          if (!data.contains("from")) data["from"] = event.userId;
          text += "event: " + event.kind +
                  "\ndata: " + data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
        }
        return sink.write(text.data(), text.size());
      },
      [this](bool) {
        orv::MutexLock lock(&mutex);
        --openStreams;
      });
}
