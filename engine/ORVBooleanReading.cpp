// The boolean reading of a string.
#include "engine/ORVBooleanReading.h"

namespace orv {

// Moves one index past spaces, one sign and zeros, and lets the single character it stops at
// decide, without copying or converting the text.
bool booleanReading(std::string_view text) {
  size_t i = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && isSpace(text[i])) ++i;
  // One sign at most is skipped, so in "+-1" the minus decides and the answer is false.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == text.size()) return false;
  char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace orv
