// ORVServiceOperations: what the engine's service operations share: the one
// reading of the engine a call needs (its caller snapshot), and the hand-over
// of an outcome to the host's delegate.
#pragma once

#include <functional>
#include <string>

#include "orvane/OrvaneGameEngine.h"
#include "service/ORVCallerSnapshot.h"

namespace orv {

// The endpoint (the test one while devEnv() is true, else the production
// one), the context's appId, token and uid, all read now, and the engine's
// log class. Without a context only the endpoint is set.
ORVCallerSnapshot callerSnapshotOf(const OrvaneGameEngine& engine);

// Calls `deliver` with the delegate of the engine's context as it is now (not
// at all when there is none, or the host's object is gone), then logs `line`
// at INFO as `func`. Runs on the calling thread, the completion thread of a
// service answer.
void notifyDelegate(const OrvaneGameEngine& engine,
                    const std::function<void(ORVGameEngineEventProtocol&)>& deliver, const char* func,
                    const std::string& line);

}  // namespace orv
