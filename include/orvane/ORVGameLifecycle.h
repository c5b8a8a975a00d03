// The game's life, told to a host that wants to hear it: the join, the page's
// loads, its readiness, its web process, its navigation and its console.
//
// A host that implements ORVGameLifecycleDelegate (only the methods it needs:
// every one has a default that does nothing) hands it over with
// ORVGameContext::setLifecycleDelegate(); it is held weakly, like the event
// delegate. The three callbacks of ORVGameEngineEventProtocol, their statuses
// and their threads are the same with or without one.
#pragma once

#include <cstddef>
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
  // call reloadGame() or load a game anew. With ORVWebProcessEnd::EngineUnusable
  // (never `reloading`; told once to the context set up, though every later
  // game shown is taken down the same way) the web engine can show no page
  // in this process any more: the host restarts the process (or its web
  // engine) to show games again.
  virtual void gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why, bool reloading);
  // The web process stopped answering (false), or answers again (true).
  virtual void gameWebProcessResponsiveChanged(const ORVGameLoad& load, bool responsive);

  // --- Navigation
  // The page's top frame tried to go to `url` (without its query and
  // fragment), another origin than the game page's; `followed` tells whether it went (an origin the host
  // trusts, ORVSettings::trustedPageOrigins()) or was refused and the game page stays.
  virtual void gamePageNavigationAway(const ORVGameLoad& load, const std::string& url, bool followed);

  // --- The page's console
  // A console line or uncaught error of the page's top frame, at most
  // ORVSettings::pageConsoleRate() a second; the rest are counted.
  virtual void gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry);

  // --- The page's dialogs
  // The game page raised `dialog` (alert, confirm, prompt, beforeunload, a
  // server's request for credentials, a file chooser); its message and
  // default text are cut to kPageDialogTextLimit characters. No dialog ever
  // blocks the host: the engine opens no window and no loop for one.
  // Answer true to take it, and answer it later through `reply` (kept and
  // called from any thread, once; the answer reaches the page on the main
  // thread); a dialog still open when the game's web view goes (leaveGame,
  // a new game, the end of its web process) gets the default answer, and a
  // reply after that is ignored. Answer false (the default) and the page gets
  // ORVPageDialogAnswer::defaultFor(dialog.kind) at once: alert dismissed,
  // confirm false, prompt null, beforeunload lets the page go, no
  // credentials, no files. Each dialog is logged either way.
  // When !dialog.answerAwaited (the Qt backend: Qt WebEngine takes an answer
  // only at once, and waiting would need a nested loop), the page has got the
  // default answer already: the host hears of the dialog, and its answer
  // counts for nothing. Main thread.
  virtual bool gamePageDialog(const ORVGameLoad& load, const ORVPageDialog& dialog,
                              const ORVPageDialogReply& reply);
  // How many characters of a dialog's texts reach the host and the log.
  static constexpr size_t kPageDialogTextLimit = 2000;
};
