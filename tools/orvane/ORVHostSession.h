// The session of `orvane host`: runs each checked host command on the
// engine's main thread, keeps the host's own records (context, options, log
// configuration, delegates, container view) between commands, and writes
// every status and (with the in-memory web view) every web view operation as
// an event line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVMemoryViews.h"
#include "tools/orvane/ORVEventLog.h"
#include "tools/orvane/ORVHostScript.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVThreadKinds.h"
#include "tools/orvane/ORVToolPlatform.h"
#include "tools/orvane/ORVToolkit.h"

namespace orvhost {

class HostSession {
 public:
  // `toolkit` shows the real web views; none with the in-memory views.
  HostSession(std::shared_ptr<ORVToolPlatform> platform, std::shared_ptr<ORVEventLog> log,
              std::shared_ptr<const ORVThreadKinds> threads, ORVMainLoop& loop, ORVToolkit* toolkit,
              bool strict);

  // Runs one command; answers false when the host is to stop.
  bool run(const ORVHostCommand& command);
  // Writes the in-memory web view's operations made since the last call.
  void writeViewEvents();
  // End of input: lets requests in flight end (for a few seconds at most).
  void finishInput();
  // Whether a command answered another status than its "expect".
  bool failed() const { return failed_; }

 private:
  using Kind = ORVHostCommand::Kind;
  OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }
  void status(const ORVHostCommand& command, int64_t value);
  std::shared_ptr<ORVGameEngineEventProtocol> delegate();
  // The host's lifecycle delegate: every event of the game's life as a "lifecycle" event.
  std::shared_ptr<ORVGameLifecycleDelegate> lifecycle();
  std::shared_ptr<ORVLogConfig> logConfigOf(const ORVHostLogConfigSpec& spec);
  std::shared_ptr<ORVView> container();
  ORVMemoryViews* memoryOnly(const ORVHostCommand& command);
  void set(const ORVHostCommand& command);
  void post(const ORVHostCommand& command);

  const std::shared_ptr<ORVToolPlatform> platform_;
  const std::shared_ptr<ORVEventLog> log_;
  const std::shared_ptr<const ORVThreadKinds> threads_;
  ORVMainLoop& loop_;
  ORVToolkit* const toolkit_;

  // The host's own records, shared with the engine.
  std::shared_ptr<ORVGameContext> context_;
  std::shared_ptr<ORVGameOptions> options_;
  std::shared_ptr<ORVLogConfig> logconfig_;
  std::shared_ptr<ORVGameEngineEventProtocol> delegate_;
  std::shared_ptr<ORVGameLifecycleDelegate> lifecycle_;
  std::shared_ptr<ORVView> container_;
  std::shared_ptr<ORVMemoryView> memoryContainer_;
  // --strict: a non-zero status without "expect" is an error too.
  const bool strict_;
  bool failed_ = false;
  std::unique_ptr<ORVToolWindow> window_;
  size_t viewEventsWritten_ = 0;
};

}  // namespace orvhost
