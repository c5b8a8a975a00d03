// The game's life, told to a host that wants to hear it: the join, the page's
// loads, its readiness, its web process, its navigation and its console.
//
// A host that implements ORVGameLifecycleDelegate (only the methods it needs:
// every one has a default that does nothing) hands it over with
// ORVGameContext::setLifecycleDelegate(); it is held weakly, like the event
// delegate. The three callbacks of ORVGameEngineEventProtocol, their statuses
// and their threads are the same with or without one.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/ORVDefines.h"
#include "orvane/ORVView.h"

// Which load of a game an event belongs to.
struct ORV_EXPORT ORVGameLoad {
  // 1, 2, ... counted per call of loadGameWithOptions() in the process (the
  // log line "load:<number> gameId:<id> roomId:<id>" names it); 0 for none.
  uint64_t number = 0;
  // The game and room the load's options named ("" when absent).
  std::string gameId;
  std::string roomId;

  bool operator==(const ORVGameLoad& other) const {
    return number == other.number && gameId == other.gameId && roomId == other.roomId;
  }
  bool operator!=(const ORVGameLoad& other) const { return !(*this == other); }
};

// A line that the game page wrote to its console, or an error it did not catch.
struct ORV_EXPORT ORVPageConsoleEntry {
  enum class Kind {
    Console,        // console.log, info, warn, error or debug
    UncaughtError,  // an exception no script caught, a syntax error, an unhandled rejection
  };
  Kind kind = Kind::Console;
  // "log", "info", "warn", "error" or "debug"; "error" for an uncaught error.
  std::string level;
  // The line's text, or the error's message.
  std::string message;
  // Where it came from: the script's address without its query, its line and
  // column (1-based); "" and 0 when the page does not tell.
  std::string source;
  int64_t line = 0;
  int64_t column = 0;
  // How many entries were dropped just before this one, beyond the rate the
  // engine lets through (ORVSettings::pageConsoleRate()).
  uint64_t droppedBefore = 0;
};

// Receives the events of the game's life. Join events come on the thread
// named beside them; every page event comes on the main thread.
class ORV_EXPORT ORVGameLifecycleDelegate {
 public:
  virtual ~ORVGameLifecycleDelegate();

  // --- The join
  // The signed join request is about to go out; on the thread that called
  // loadGameWithOptions(), before it returns 0.
  virtual void gameJoinSent(const ORVGameLoad& load);
  // The join failed: `envelope` is the error envelope that the event delegate
  // gets as onMessage("GAME_STATE", envelope) just before; on the transport's
  // completion thread.
  virtual void gameJoinFailed(const ORVGameLoad& load, const std::string& envelope);

  // --- The page (addresses without their query and fragment)
  virtual void gamePageLoadStarted(const ORVGameLoad& load, const std::string& url);
  virtual void gamePageLoadCommitted(const ORVGameLoad& load, const std::string& url);
  virtual void gamePageLoadFinished(const ORVGameLoad& load, const std::string& url);
  virtual void gamePageLoadFailed(const ORVGameLoad& load, const ORVPageLoadFailure& failure);
  // The page's bridge script has run in its top frame and said so. A page
  // without the bridge script never says it; "finished" is its sign.
  virtual void gamePageReady(const ORVGameLoad& load);

  // --- The web process
  // The page's web process ended. With `reloading`, the engine loads the same
  // page again (ORVSettings::reloadsAfterWebProcessEnd(), once per load);
  // without, the game counts as not shown: webview() is none, and the host may
  // call reloadGame() or load a game anew.
  virtual void gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why, bool reloading);
  // The web process stopped answering (false), or answers again (true).
  virtual void gameWebProcessResponsiveChanged(const ORVGameLoad& load, bool responsive);

  // --- Navigation
  // The page's top frame tried to go to `url` (without its query and
  // fragment), another origin than the game page's; `followed` tells whether it went (an origin the host trusts,
  // ORVSettings::trustedPageOrigins()) or was refused and the game page stays.
  virtual void gamePageNavigationAway(const ORVGameLoad& load, const std::string& url, bool followed);

  // --- The page's console
  // A console line or uncaught error of the page's top frame, at most
  // ORVSettings::pageConsoleRate() a second; the rest are counted.
  virtual void gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry);
};
