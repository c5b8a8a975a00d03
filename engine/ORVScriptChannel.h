// The script-message channel on which the game page speaks to the engine.
#pragma once

namespace orv {

// The page posts with window.webkit.messageHandlers.orvaneJSBridge_onMessage.postMessage(...).
inline constexpr const char kScriptMessageChannel[] = "orvaneJSBridge_onMessage";

}  // namespace orv

namespace orv {

// The bridge script posts {} here once it has set itself up in the top frame.
inline constexpr const char kReadyChannel[] = "orvaneJSBridge_ready";
// The engine's console script (ORVPageConsoleScript.h) posts the page's console lines and uncaught errors
// here.
inline constexpr const char kConsoleChannel[] = "orvaneJSBridge_console";

}  // namespace orv
