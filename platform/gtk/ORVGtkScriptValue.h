// The value tree of a page message, built from the JavaScriptCore value that
// WebKitGTK hands over.
#pragma once

#include <jsc/jsc.h>

#include <optional>

#include "orvane/ORVScriptValue.h"

namespace orv {

// The tree of `value`, or none when it is undefined. Read as JSON.stringify
// reads it: object members that are undefined or functions are left out, and
// such array items become null; a function elsewhere, a symbol, a structure
// deeper than 256 levels or beyond a million values in all becomes an opaque
// value, which has no JSON form. Main thread.
//
// Plain data is read in one step from the first value on, through a small
// script compiled on first use (it adds nothing measurable to the resident
// memory of a shown game); anything else member by member. Both readings give
// the same tree.
std::optional<ORVScriptValue> scriptValueOf(JSCValue* value);

// The same tree, always read member by member: what scriptValueOf gives for
// every value, in more steps. Main thread.
std::optional<ORVScriptValue> scriptValueOfByMembers(JSCValue* value);

}  // namespace orv
