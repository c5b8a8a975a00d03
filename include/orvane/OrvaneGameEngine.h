// OrvaneGameEngineKit: the chief header a host application includes.
//
// The host obtains the one engine with OrvaneGameEngine::sharedInstance(),
// sets it up once with an ORVGameContext (its identity, token, delegate and
// log configuration), and then loads games into its views and relays options
// both ways. Outcomes that arrive later reach the host's
// ORVGameEngineEventProtocol, on the main thread for page messages and on the
// transport's completion thread for service answers.
//
// No operation throws; every status-returning operation answers one of the
// ORVStatus values at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvane/ORVDefines.h"
#include "orvane/ORVGameLifecycle.h"
#include "orvane/ORVLogConfig.h"
#include "orvane/ORVView.h"

// --- Version values (independent of one another)
ORV_EXPORT extern const double OrvaneGameEngineKitVersionNumber;
ORV_EXPORT extern const unsigned char OrvaneGameEngineKitVersionString[];

// --- Option identifiers, compared as whole, case-sensitive strings
inline constexpr const char ORVOptionIDGetGameList[] = "GET_GAME_LIST";
inline constexpr const char ORVOptionIDGameState[] = "GAME_STATE";
inline constexpr const char ORVOptionIDSendGift[] = "SEND_GIFT";
inline constexpr const char ORVOptionIDSendBarrage[] = "SEND_BARRAGE";
inline constexpr const char ORVOptionIDSetEnv[] = "set_game_center_test_env";

// --- Status codes of every status-returning operation
inline constexpr int64_t ORVStatusOK = 0;                // done, or the request was sent
inline constexpr int64_t ORVStatusInvalidArgument = -1;  // an argument is present but unusable
inline constexpr int64_t ORVStatusMissingArgument = -2;  // an argument is absent, or an unknown option id
inline constexpr int64_t ORVStatusNotReady = -3;         // no context, or no service address can be built

// A status's text for logs and messages: "ok", "invalid argument", "missing
// argument", "not ready", or "unknown status N" for any other value.
ORV_EXPORT std::string ORVStatusDescription(int64_t status);

// The host's receiver of the engine's events. All three operations are
// required. Calls come on the main thread (page messages) and on the
// transport's completion thread (service outcomes); the receiver must accept both.
class ORV_EXPORT ORVGameEngineEventProtocol {
 public:
  virtual ~ORVGameEngineEventProtocol();

  // A message of the game page (`key`, `message` as compact JSON text), or
  // a failed join (key "GAME_STATE", `message` an error envelope).
  virtual void onMessage(const std::string& key, const std::string& message) = 0;

  // The service's verdict on a gift or barrage comment: `reason` is absent on
  // success and an error envelope on failure.
  virtual void onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                                 const std::optional<std::string>& reason) = 0;

  // The answer to a get-option: the result as JSON text, or an error envelope.
  virtual void onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                                 const std::string& outOption) = 0;
};

// The host's identity and event receiver, handed over once. The engine keeps
// this very record: a field the host changes later is seen by the next use.
// Every field may be read and written from any thread.
class ORV_EXPORT ORVGameContext {
 public:
  ORVGameContext();
  ~ORVGameContext();
  ORVGameContext(const ORVGameContext&) = delete;
  ORVGameContext& operator=(const ORVGameContext&) = delete;

  // The host's project id.
  std::optional<std::string> appId() const;
  void setAppId(std::optional<std::string> appId);
  // The host's user id.
  std::optional<std::string> uid() const;
  void setUid(std::optional<std::string> uid);
  // The access token; replaced by OrvaneGameEngine::renewToken().
  std::optional<std::string> naloToken() const;
  void setNaloToken(std::optional<std::string> token);
  // Held weakly: once the host's object is gone, every callback is skipped.
  std::weak_ptr<ORVGameEngineEventProtocol> delegate() const;
  void setDelegate(std::weak_ptr<ORVGameEngineEventProtocol> delegate);
  // The log configuration handed to the logger at set-up.
  std::shared_ptr<ORVLogConfig> logconfig() const;
  void setLogconfig(std::shared_ptr<ORVLogConfig> logconfig);
  // Optional: the receiver of the game's life (ORVGameLifecycle.h), held
  // weakly; none by default. The same object may be the delegate too.
  std::weak_ptr<ORVGameLifecycleDelegate> lifecycleDelegate() const;
  void setLifecycleDelegate(std::weak_ptr<ORVGameLifecycleDelegate> delegate);

 private:
  struct Fields;
  const std::unique_ptr<Fields> fields_;
};

// What to load: game, room, user, role, language and an options object as
// JSON text. Kept by the engine as the very record the host passed; the last
// loaded one also names the room of gifts and barrage comments.
// Every field may be read and written from any thread.
class ORV_EXPORT ORVGameOptions {
 public:
  ORVGameOptions();
  ~ORVGameOptions();
  ORVGameOptions(const ORVGameOptions&) = delete;
  ORVGameOptions& operator=(const ORVGameOptions&) = delete;

  std::optional<std::string> gameId() const;
  void setGameId(std::optional<std::string> gameId);
  std::optional<std::string> roomId() const;
  void setRoomId(std::optional<std::string> roomId);
  std::optional<std::string> userId() const;
  void setUserId(std::optional<std::string> userId);
  std::optional<std::string> role() const;
  void setRole(std::optional<std::string> role);
  std::optional<std::string> language() const;
  void setLanguage(std::optional<std::string> language);
  // JSON text of an object whose members the join adds to its parameters.
  std::optional<std::string> options() const;
  void setOptions(std::optional<std::string> options);

 private:
  struct Fields;
  const std::unique_ptr<Fields> fields_;
};

// The one engine of the process. It is also the receiver of the game page's
// script messages and the observer of the container's bounds.
class ORV_EXPORT OrvaneGameEngine : public ORVScriptMessageHandler, public ORVKeyValueObserver {
 public:
  // The engine: created on the first call, exactly once even when several
  // threads call at the same time, and never destroyed.
  static OrvaneGameEngine& sharedInstance();

  // "1.0.0", without touching the engine.
  static std::string getVersion();

  // Keeps `context` (replacing an earlier one) and hands its log configuration
  // to the shared logger. Returns 0, or -2 without a context (nothing changes).
  int64_t setupEngineWithGameContext(std::shared_ptr<ORVGameContext> context);

  // Sets the context's token for every later request. Returns 0; -3 without a
  // context; -2 without a token. The token never reaches the log.
  int64_t renewToken(const std::optional<std::string>& token);

  // --- Games
  // Joins the game that `options` name and shows it in `view`. Keeps `options`
  // as gameOptions(), sends the signed join request and returns 0 at once;
  // -2 (nothing kept or sent) when `options` or `view` is absent; -3 (options
  // kept, nothing sent) when no join address can be built: no context, no
  // appId, or no gameId, roomId or userId. A failed join reaches the delegate
  // later as onMessage("GAME_STATE", error envelope), on the transport's
  // completion thread; a successful one replaces the game shown (if any) by
  // the page in `view`, on the main thread. A request in flight is never
  // cancelled: each answer acts whatever happened meanwhile.
  int64_t loadGameWithOptions(std::shared_ptr<ORVGameOptions> options, std::shared_ptr<ORVView> view);

  // Takes the game's web view down on the main thread (at once when called
  // there). Context, options and devEnv stay. Returns 0.
  int64_t leaveGame();
  // Does exactly what leaveGame() does. Returns 0.
  int64_t destroy();
  // Loads the game page shown (or, after its web process ended, the page
  // last shown) again, in the same container, as part of the same load: on
  // the main thread (at once when called there). Custom options held for the
  // page are dropped. Returns 0; -3 when no game page is shown or was shown
  // since the last leaveGame(), destroy() or cleanGame().
  int64_t reloadGame();

  // --- Options
  // "set_game_center_test_env" sets devEnv(); any other option id is handed
  // to the page as the script window.notifyMessage(<optionId as a JSON
  // string>,<args>), evaluated by the current web view (none: nothing runs)
  // on the calling thread, which should be the main thread. Returns 0 at
  // once; -1, evaluating nothing, when `args` is present but not JSON text or
  // `optionId` is not UTF-8. A failed evaluation is only logged.
  int64_t setOptionWithOperationId(int64_t operationId, const std::string& optionId,
                                   const std::optional<std::string>& args);
  // Answers -2 for an option id that get-option does not know.
  int64_t getOptionWithOperationId(int64_t operationId, const std::string& optionId,
                                   const std::optional<std::string>& args);
  // Sets devEnv() to the boolean reading of `args`; absent args change
  // nothing. Returns 0.
  int64_t setEnvWithOperationId(int64_t operationId, const std::optional<std::string>& args);

  // --- Service operations (reached through set-option and get-option)
  // Relays a gift (`args`: its JSON text, sent as the body byte for byte) to
  // the room of the last loaded options. Returns 0 when the request was sent;
  // -3 when no address can be built (no context, appId, loaded options or id);
  // -2 when `args` is absent. The verdict arrives later, on the transport's
  // completion thread, as onSetOptionResult(operationId, "SEND_GIFT", accepted,
  // reason): no reason when the service accepted, an error envelope when not.
  int64_t setSendGiftWithOperationId(int64_t operationId, const std::optional<std::string>& args);
  // The same for a barrage comment, reported as "SEND_BARRAGE".
  int64_t setSendBarrageWithOperationId(int64_t operationId, const std::optional<std::string>& args);
  // Queries the game list; `args` is the JSON text of an object with the
  // optional members "page", "limit" (integers) and "language" (a string).
  // Returns 0 when the request was sent; -3 without a game list address (no
  // context or appId); -2 when `args` is absent; -1 when `args` is not the JSON
  // text of an object or a member has a kind that cannot be read. The result
  // arrives later, on the transport's completion thread, as
  // onGetOptionResult(operationId, "GET_GAME_LIST", ok, the service's result as
  // compact JSON text or an error envelope).
  int64_t getGameListWithOperationId(int64_t operationId, const std::optional<std::string>& args);

  // --- The game view
  // Takes the shown game down (as cleanGame does, but the page last shown
  // stays for reloadGame()), then, on the main thread, puts a
  // new web view with the container's bounds into `container` as its topmost
  // subview, registers the engine for the page's channel
  // "orvaneJSBridge_onMessage" (and "orvaneJSBridge_ready" and
  // "orvaneJSBridge_console", with the engine's console script added to each
  // page), observes the container's "bounds" and keeps
  // both as webview() and containerView(). Called on the main thread, it has
  // done all that when it returns; from another thread both steps are queued,
  // the clean-up first.
  void configWebView(std::shared_ptr<ORVView> container);
  // On the main thread (at once when called there): takes webview() out of
  // its container and drops it, then stops observing containerView() and
  // drops it. With nothing shown, nothing happens. Custom options held for
  // the page are dropped and the page last shown is forgotten.
  void cleanGame();

  // The page's messages (main thread): a message on "orvaneJSBridge_onMessage"
  // whose body is an object with a string "key" and an object "jsonObject"
  // reaches the delegate as onMessage(key, jsonObject as compact JSON text).
  // Anything else is refused and only logged.
  void userContentController(ORVUserContentController& controller, const ORVScriptMessage& message) override;
  // The container's bounds changed: the web view takes the observed view's
  // bounds as its frame. Other key paths are ignored.
  void observeValueForKeyPath(const std::string& keyPath, ORVView& object, const ORVKeyValueChange& change,
                              void* context) override;

  // --- State. Each field may be read and written from any thread.
  // false selects the production endpoint, true the test endpoint.
  bool devEnv() const;
  void setDevEnv(bool devEnv);
  std::shared_ptr<ORVGameContext> gameContext() const;
  void setGameContext(std::shared_ptr<ORVGameContext> context);
  // The game's web view and the host's container, present while a game is shown.
  std::shared_ptr<ORVWebView> webview() const;
  void setWebview(std::shared_ptr<ORVWebView> webview);
  std::shared_ptr<ORVView> containerView() const;
  void setContainerView(std::shared_ptr<ORVView> view);
  // The options of the last load.
  std::shared_ptr<ORVGameOptions> gameOptions() const;
  void setGameOptions(std::shared_ptr<ORVGameOptions> options);

  OrvaneGameEngine(const OrvaneGameEngine&) = delete;
  OrvaneGameEngine& operator=(const OrvaneGameEngine&) = delete;

 private:
  OrvaneGameEngine();
  ~OrvaneGameEngine() override;

  // The engine's state and the game page's guard, kept out of the interface.
  struct State;
  const std::unique_ptr<State> state_;
};
