// ORVDemoSession: what `orvane demo` does with the engine, whether a person
// drives it from the window or the headless script does: the embedded
// reference service on loopback, a private keychain and log file in the
// run's folder, the engine set up and switched to the service as its test
// endpoint, and the host calls of a game session. Every host call is made on
// the main thread; callbacks arrive on the main and completion threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "orvane/OrvaneGameEngine.h"
#include "tools/orvane/ORVLifecycleEvents.h"
#include "tools/service/ORVGameCatalog.h"
#include "util/ORVMutex.h"

class ORVGameService;
class ORVThreadKinds;
class ORVToolPlatform;

// One callback as the demo received it.
struct ORVDemoEvent {
  enum class Kind { Message, SetOptionResult, GetOptionResult, Lifecycle };
  Kind kind = Kind::Message;
  int64_t operationId = 0;  // the two results only
  std::string id;           // the message key, the option id, or the lifecycle event's name
  bool result = false;      // the two results only
  // The message, the reason (none on success), the out option, or the
  // lifecycle event's readable line.
  std::optional<std::string> text;
  std::string thread;  // "main", "completion" or "other"

  // One readable line: "onMessage(GAME_READY, {...}) on the main thread".
  std::string describe() const;
};

// The demo's delegate: records every callback, and every event of the
// game's life, and tells the listener.
class ORVDemoDelegate : public ORVGameEngineEventProtocol {
 public:
  explicit ORVDemoDelegate(std::shared_ptr<const ORVThreadKinds> threads);

  void onMessage(const std::string& key, const std::string& message) override;
  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::optional<std::string>& reason) override;
  void onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::string& outOption) override;

  // Called for each callback, on the callback's thread, after it is recorded.
  void setListener(std::function<void(const ORVDemoEvent&)> listener);
  // Every callback so far, in order of arrival. Any thread.
  std::vector<ORVDemoEvent> events() const;
  // The first callback after the first `from` ones that `match` accepts.
  std::optional<ORVDemoEvent> find(size_t from, const std::function<bool(const ORVDemoEvent&)>& match) const;
  size_t size() const;

  // The lifecycle delegate whose events this delegate records; hand it over
  // through a pointer that shares this delegate's ownership.
  ORVGameLifecycleDelegate& lifecycle() { return lifecycle_; }
  // The page's last uncaught error, "<message> (<source>:<line>:<column>)",
  // or none. Any thread.
  std::optional<std::string> lastPageError() const;

 private:
  void record(ORVDemoEvent event);
  void recordLifecycle(const ORVLifecycleEvent& event);

  const std::shared_ptr<const ORVThreadKinds> threads_;
  mutable orv::Mutex mutex_;
  std::vector<ORVDemoEvent> events_ ORV_GUARDED_BY(mutex_);
  std::function<void(const ORVDemoEvent&)> listener_ ORV_GUARDED_BY(mutex_);
  std::optional<std::string> lastPageError_ ORV_GUARDED_BY(mutex_);
  ORVLifecycleRecorder lifecycle_;
};

class ORVDemoSession {
 public:
  struct Config {
    std::string gamesDirectory;
    // Holds the log file and the private keychain; made when missing.
    std::string outDirectory;
    ORVUInteger logLevel = ORVLogLevelInfo;
    // The toolkit's desktop platform underneath the demo's (none: the default).
    std::shared_ptr<ORVPlatform> desktop;
  };

  explicit ORVDemoSession(Config config);
  ~ORVDemoSession();
  ORVDemoSession(const ORVDemoSession&) = delete;
  ORVDemoSession& operator=(const ORVDemoSession&) = delete;

  // Starts the service, installs the demo's platform, makes the service the
  // test endpoint and sets the engine up with the demo's context. Answers
  // false with the reason in `error`. Main thread, once.
  bool start(std::string* error);

  // Says each host call and its status: on the calling thread.
  void setNoteListener(std::function<void(const std::string&)> listener) { note_ = std::move(listener); }

  // --- Host calls, on the main thread; each answers the engine's status.
  // Switches the engine to the test endpoint with "set_game_center_test_env".
  int64_t useTestEndpoint();
  // Joins `gameId` in the demo's room, shown in `container`.
  int64_t join(const std::string& gameId, std::shared_ptr<ORVView> container);
  int64_t sendGift(int64_t operationId, const std::string& gift, int count);
  int64_t sendBarrage(int64_t operationId, const std::string& text);
  // Any other set-option: into the page.
  int64_t setPageOption(int64_t operationId, const std::string& optionId, const std::string& argsJson);
  int64_t fetchGameList(int64_t operationId);
  int64_t leave();
  // Loads the game page again (reloadGame), also after its web process ended.
  int64_t reload();
  // The language of later joins and game lists, and of the page now (SET_LANGUAGE).
  int64_t setLanguage(int64_t operationId, const std::string& language);

  // A fresh operation id for a host call.
  int64_t nextOperationId() { return ++lastOperationId_; }

  std::string origin() const;
  std::vector<orvservice::CatalogGame> games() const;
  ORVDemoDelegate& delegate() { return *delegate_; }
  const std::string& logFilePath() const { return logFilePath_; }
  const std::string& roomId() const { return roomId_; }
  const std::string& userId() const { return userId_; }
  const std::string& language() const { return language_; }

 private:
  int64_t noted(const std::string& call, int64_t status);

  const Config config_;
  std::unique_ptr<ORVGameService> service_;
  std::shared_ptr<ORVToolPlatform> platform_;
  std::shared_ptr<ORVThreadKinds> threads_;
  std::shared_ptr<ORVDemoDelegate> delegate_;
  std::shared_ptr<ORVGameContext> context_;
  std::shared_ptr<ORVGameOptions> options_;
  std::function<void(const std::string&)> note_;
  std::string logFilePath_;
  std::string roomId_ = "demo-room";
  std::string userId_ = "player-1";
  std::string language_ = "en";
  int64_t lastOperationId_ = 100;
};
