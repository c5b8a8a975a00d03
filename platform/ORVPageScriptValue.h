// The value tree of a page message on every web engine: read in the page
// itself by the page bridge (ORVPageBridge.h), carried as text, and rebuilt
// here.
//
// The bridge reads what a page posts into the tree WebKit's own copy of the
// value gave (platform/gtk/ORVGtkScriptValue.h): the value is first copied as
// WebKit copies it (the structured clone, which throws where WebKit's copy
// throws), then read as JSON.stringify reads it, with the same limits and the
// same opaque values, and written as a tagged JSON text that keeps what JSON
// cannot say (NaN, the infinities, -0, opaque values, member order).
#pragma once

#include <optional>
#include <string_view>

#include "orvane/ORVScriptValue.h"

namespace orv {

// A JavaScript expression whose value is a function of one argument, the
// value a page posts, that answers its tagged text, or undefined for
// undefined. It throws what the copy throws (a function, a symbol, a throwing
// getter: a DataCloneError or the getter's error): WebKit posts nothing then. The built-ins it uses are
// taken when the expression is evaluated, so a page that replaces them later
// changes nothing.
extern const char kPageValueReaderSource[];

// The tree of a tagged text that kPageValueReaderSource wrote; an opaque value
// when `text` is not such a text (nothing in the page can make one).
ORVScriptValue scriptValueOfTaggedText(std::string_view text);

// The same reading through a general JSON parser. scriptValueOfTaggedText
// reads the shapes the bridge writes in one pass of its own and leaves the
// rest (nesting past its depth, an object that is no single known tag, text
// that is no JSON) to this one; both give the same tree for every text.
ORVScriptValue scriptValueOfTaggedTextByParser(std::string_view text);

}  // namespace orv
