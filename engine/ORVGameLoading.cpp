// Game loading: the signed join request for a game, and the showing of the
// page its answer names.
#include <cctype>
#include <cinttypes>
#include <nlohmann/json.hpp>

#include "engine/ORVEngineState.h"
#include "engine/ORVMainThread.h"
#include "engine/ORVServiceOperations.h"
#include "identity/ORVUUIDHelper.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVServiceAddresses.h"
#include "service/ORVServiceRequestDescription.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
constexpr const char kCompletionFunc[] = "loadGameWithOptions_block_invoke";

// Sets `key` only when `value` is present: an absent field is neither signed nor sent.
template <typename Map>
void setIfPresent(Map& map, const char* key, const std::optional<std::string>& value) {
  if (value) map[key] = *value;
}

// Only web pages are shown: another scheme (file:, javascript:, data: ...)
// could reach past the game service, and a page over plain http from another
// host could be rewritten on its way by anyone on the path, and so speak to
// the host. The refusal of such a page tells the host why.
constexpr const char kPlainHttpPage[] =
    "the game page is served over plain http from a host that is not this machine";
bool isPlainHttp(const std::string& url) {
  std::string scheme = url.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http://";
}

// Hands a failed join to the delegate as onMessage("GAME_STATE", envelope) and
// logs it, then tells the lifecycle delegate.
void reportGameState(const OrvaneGameEngine& engine, ORVShownGame& shownGame, const ORVGameLoad& load,
                     const std::string& envelope) {
  orv::notifyDelegate(
      engine,
      [&](ORVGameEngineEventProtocol& delegate) { delegate.onMessage(ORVOptionIDGameState, envelope); },
      kCompletionFunc, orv::format("onMessage:%s message:%s", ORVOptionIDGameState, envelope.c_str()));
  shownGame.joinFailed(load, envelope);
}

// "(null)" for an absent id, as the log writes absent values.
const char* idText(const std::optional<std::string>& id) { return id ? id->c_str() : "(null)"; }
}  // namespace

int64_t OrvaneGameEngine::loadGameWithOptions(std::shared_ptr<ORVGameOptions> options,
                                              std::shared_ptr<ORVView> view) {
  ORV_LOG_INFO(orv::format(
      "options:%s view:%s",
      options ? orv::format("<ORVGameOptions: %p>", static_cast<void*>(options.get())).c_str() : "(null)",
      view ? view->description().c_str() : "(null)"));
  if (!options || !view) {
    ORV_LOG_ERROR("options or view is nil");
    return ORVStatusMissingArgument;
  }
  setGameOptions(options);

  // Each field is read once, so the address, the signature and the query agree.
  const std::optional<std::string> gameId = options->gameId();
  const std::optional<std::string> roomId = options->roomId();
  const std::optional<std::string> userId = options->userId();
  const ORVGameLoad load = state_->shownGame.beginLoad(gameId, roomId);
  const ORVCallerSnapshot caller = orv::callerSnapshotOf(*this);
  if (!caller.appId || !gameId || !roomId || !userId) {
    ORV_LOG_ERROR("url is nil");
    return ORVStatusNotReady;
  }

  ORVServiceRequestDescription join;
  join.method = "POST";
  join.path = orv::roomUserPath(*gameId, *roomId, *userId, {"join"});
  setIfPresent(join.signedQuery, "role", options->role());
  join.signedOnly = {{"gameId", *gameId}, {"roomId", *roomId}, {"userId", *userId}};
  setIfPresent(join.query, "language", options->language());
  join.query["install_id"] = ORVUUIDHelper::uuidForDevice();

  // The host's own parameters: members of a JSON object, never in place of the engine's.
  if (std::optional<std::string> hostOptions = options->options()) {
    nlohmann::json object = nlohmann::json::parse(*hostOptions, nullptr, false);
    if (!object.is_discarded() && object.is_object()) {
      for (auto& [key, value] : object.items()) {
        if (!join.query.contains(key)) join.query[key] = value;
      }
    }
  }

  const int64_t operationId = static_cast<int64_t>(ORVPlatform::current()->random32());

  // The join goes out only to an address that can be built; the load is told just before.
  if (!orv::serviceAddress(caller, join.path)) {
    ORV_LOG_ERROR("url is nil");
    return ORVStatusNotReady;
  }
  ORV_LOG_INFO(
      orv::format("load:%" PRIu64 " gameId:%s roomId:%s", load.number, idText(gameId), idText(roomId)));
  state_->shownGame.joinSent(load);

  const bool sent = orv::sendServiceRequest(
      caller, join, operationId,
      [this, view, load](std::optional<nlohmann::json> result, std::optional<std::string> error) {
        ORVShownGame& shownGame = state_->shownGame;
        if (error) {
          reportGameState(*this, shownGame, load, *error);
          return;
        }
        std::optional<std::string> joinUrl;
        if (result && result->is_object()) {
          auto it = result->find("joinUrl");
          if (it != result->end() && it->is_string()) joinUrl = it->get<std::string>();
        }
        if (!joinUrl) {
          reportGameState(
              *this, shownGame, load,
              orv::errStringWithState(orv::kGamePlatformError, orv::kErrorCodeUnusableAnswer, ""));
          return;
        }
        if (!ORVSettings::isAcceptablePageAddress(*joinUrl)) {
          const bool plainHttp = isPlainHttp(*joinUrl);
          ORV_LOG_FUNC(
              ORVLogLevelError, kCompletionFunc,
              orv::format("joinUrl not loaded, %s: %s",
                          plainHttp ? kPlainHttpPage : "not an https or http address", joinUrl->c_str()));
          reportGameState(*this, shownGame, load,
                          orv::errStringWithState(orv::kGamePlatformError, orv::kErrorCodeUnusableAnswer,
                                                  std::string(plainHttp ? kPlainHttpPage : "")));
          return;
        }
        ORV_LOG_FUNC(ORVLogLevelInfo, kCompletionFunc, orv::format("loadUrl:%s", joinUrl->c_str()));
        orv::runOnMainThread([this, view, load, url = *joinUrl] {
          configWebView(view);
          if (std::shared_ptr<ORVWebView> webView = webview()) {
            // From now on this page's origin speaks for the game, and the view stays on it.
            state_->pageGuard.setGamePage(url);
            // The page's events belong to this load from now on.
            state_->shownGame.pageShown(load, url, view);
            webView->loadRequest(url);
          }
        });
      });
  if (!sent) {
    ORV_LOG_ERROR("url is nil");
    return ORVStatusNotReady;
  }
  return ORVStatusOK;
}
