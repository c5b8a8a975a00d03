// ORVUtf8: whether bytes are well-formed UTF-8 text.
#pragma once

#include <string_view>

namespace orv {

// True when `bytes` are UTF-8 as Unicode defines it: no overlong form, no
// surrogate (U+D800 to U+DFFF), nothing beyond U+10FFFF, no sequence cut
// short. NUL is a character like any other.
bool isUtf8(std::string_view bytes);

}  // namespace orv
