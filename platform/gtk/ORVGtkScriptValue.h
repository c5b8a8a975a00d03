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
// The first kReadingsBeforeOneStep values of the process are read member by
// member; later ones of plain data in one step, through a small script that
// is compiled then. The script costs about 2 MiB of code pages, which pays
// off only on pages that post often. Both readings give the same tree.
std::optional<ORVScriptValue> scriptValueOf(JSCValue* value);
constexpr int kReadingsBeforeOneStep = 64;

// The same tree, always read member by member: what scriptValueOf gives for
// every value, in more steps. Main thread.
std::optional<ORVScriptValue> scriptValueOfByMembers(JSCValue* value);

}  // namespace orv
