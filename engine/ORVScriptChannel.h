// The script-message channel on which the game page speaks to the engine.
#pragma once

namespace orv {

// The page posts with window.webkit.messageHandlers.orvaneJSBridge_onMessage.postMessage(...).
inline constexpr const char kScriptMessageChannel[] = "orvaneJSBridge_onMessage";

}  // namespace orv
