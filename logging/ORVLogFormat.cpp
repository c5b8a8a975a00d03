// How values are written into log messages. These run for every printed line,
// so they write straight into their result, without intermediate copies.
#include "logging/ORVLogFormat.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#define ORV_SCAN_AVX2 1
#endif

namespace orv {

std::string format(const char* fmt, ...) {
  // Most messages fit the stack buffer and are formatted once; a longer one
  // is formatted again into a string of its measured size.
  char small[256];
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  std::string out;
  if (size > 0 && static_cast<size_t>(size) < sizeof small) {
    out.assign(small, static_cast<size_t>(size));
  } else if (size > 0) {
    out.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return out;
}

std::string describe(const std::optional<std::string>& value) { return value ? *value : "(null)"; }

std::string maskedToken(const std::optional<std::string>& token) { return token ? "********" : "(null)"; }

namespace {

// A byte that may begin what is escaped: a C0 control or DEL, or the lead byte
// of the two-byte C1 controls (0xc2), of the separators and the bidi and
// format controls of U+2000 to U+206F (0xe2), or of U+FEFF (0xef).
bool isCandidate(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f || byte == 0xc2 || byte == 0xe2 || byte == 0xef;
}

// True when one of the eight bytes at `at` is a candidate. Each byte below
// 0x20 turns its top bit on in `below`; a byte equal to 0x7f, 0xc2, 0xe2 or 0xef
// becomes 0 after the exclusive or and turns on its top bit in the same way
// (exact for "any", which is all we ask).
bool anyCandidateIn8(const char* at) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  auto hasByte = [word](uint64_t value) {
    uint64_t x = word ^ (kOnes * value);
    return (x - kOnes) & ~x & kHighs;
  };
  uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
  return (below | hasByte(0x7f) | hasByte(0xc2) | hasByte(0xe2) | hasByte(0xef)) != 0;
}

#if defined(__GNUC__)
// Sixteen bytes as one vector of the compiler's (GCC and Clang): SSE2 on
// x86-64, NEON on ARM. A comparison makes each lane all ones or all zeros.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// The lanes of the sixteen bytes at `at` that are candidates.
Bytes16 candidateLanes(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return reinterpret_cast<Bytes16>((bytes <= 0x1f) | (bytes == 0x7f) | (bytes == 0xc2) | (bytes == 0xe2) |
                                   (bytes == 0xef));
}

// The same, counting a lead byte only with the second byte of a character
// that is escaped (so 17 bytes must be readable): text full of other
// characters of those leads (the punctuation of U+2000 to U+206F, fullwidth
// forms) then still passes sixteen bytes a step.
Bytes16 likelyLanes(const char* at) {
  Bytes16 bytes;
  Bytes16 next;
  std::memcpy(&bytes, at, sizeof bytes);
  std::memcpy(&next, at + 1, sizeof next);
  return reinterpret_cast<Bytes16>(
      (bytes <= 0x1f) | (bytes == 0x7f) | ((bytes == 0xc2) & ((next & 0xe0) == 0x80)) |
      ((bytes == 0xe2) & ((next & 0xfe) == 0x80)) | ((bytes == 0xef) & (next == 0xbb)));
}

bool anyLane(Bytes16 lanes) {
  uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}
#endif

#if defined(ORV_SCAN_AVX2)
// Thirty-two bytes as one vector, for the AVX2 scan below, and the same bits
// as four words, as the test instruction takes them.
typedef unsigned char Bytes32 __attribute__((vector_size(32)));
typedef long long Words32 __attribute__((vector_size(32)));

// From `i` on, the start of the first 128 bytes of `text` that hold a
// candidate (or of the last, shorter stretch): 128 bytes a step, compiled
// for AVX2 (the caller asks the processor first).
__attribute__((target("avx2"))) size_t skipPlain128(const char* data, size_t size, size_t i) {
  while (i + 128 <= size) {
    Bytes32 lanes = {};
    for (size_t part = 0; part < 128; part += 32) {
      Bytes32 bytes;
      std::memcpy(&bytes, data + i + part, sizeof bytes);
      lanes |= reinterpret_cast<Bytes32>((bytes <= 0x1f) | (bytes == 0x7f) | (bytes == 0xc2) |
                                         (bytes == 0xe2) | (bytes == 0xef));
    }
    const auto words = reinterpret_cast<Words32>(lanes);
    if (!__builtin_ia32_ptestz256(words, words)) break;
    i += 128;
  }
  return i;
}

// Whether this processor runs AVX2, asked once.
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The index of the first candidate in `text` from `from` on, or its size.
// Messages of a megabyte are common and most hold no candidate at all, so
// the scan passes over 128 bytes a step where the processor has AVX2, 64
// where the compiler has vectors, then narrows down to 16, to 8 and to the byte.
size_t findCandidate(std::string_view text, size_t from) {
  size_t i = from;
#if defined(ORV_SCAN_AVX2)
  if (text.size() - i >= 256 && hasAvx2()) i = skipPlain128(text.data(), text.size(), i);
#endif
#if defined(__GNUC__)
  const char* const data = text.data();
  while (i + 64 <= text.size() && !anyLane(candidateLanes(data + i) | candidateLanes(data + i + 16) |
                                           candidateLanes(data + i + 32) | candidateLanes(data + i + 48))) {
    i += 64;
  }
  while (i + 17 <= text.size() && !anyLane(likelyLanes(data + i))) i += 16;
#endif
  while (i + 8 <= text.size() && !anyCandidateIn8(text.data() + i)) i += 8;
  while (i < text.size() && !isCandidate(text[i])) ++i;
  return i;
}

// The code point of a three-byte UTF-8 sequence.
unsigned threeByteCode(unsigned lead, unsigned second, unsigned third) {
  return ((lead & 0x0f) << 12) | ((second & 0x3f) << 6) | (third & 0x3f);
}

// True for the three-byte characters that are escaped: the line and paragraph
// separators, and the invisible format and bidi controls that can make a line
// read otherwise than it is (U+200B to U+200F, U+202A to U+202E, U+2066 to
// U+2069, U+FEFF).
bool isEscapedThreeByteCharacter(unsigned code) {
  return (code >= 0x200b && code <= 0x200f) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

// How many bytes at `at` make one character to escape: 1 for a C0 control or
// DEL, 2 for a C1 control (U+0080 to U+009F), 3 for one of the characters of
// isEscapedThreeByteCharacter(); 0 when the candidate there is ordinary text.
size_t escapedLengthAt(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  if (lead < 0x20 || lead == 0x7f) return 1;
  if (lead == 0xc2) return byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9f ? 2 : 0;
  const unsigned second = byte(at + 1);
  const unsigned third = byte(at + 2);
  if ((second & 0xc0) != 0x80 || (third & 0xc0) != 0x80) return 0;
  return isEscapedThreeByteCharacter(threeByteCode(lead, second, third)) ? 3 : 0;
}

void appendUnicodeEscape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escaped[] = {'\\',
                          'u',
                          kHex[(code >> 12) & 0xf],
                          kHex[(code >> 8) & 0xf],
                          kHex[(code >> 4) & 0xf],
                          kHex[code & 0xf]};
  out.append(escaped, sizeof escaped);
}

}  // namespace

void appendEscapedControlCharacters(std::string& out, std::string_view text) {
  size_t start = 0;  // the first character not yet appended
  size_t i = findCandidate(text, 0);
  while (i < text.size()) {
    const size_t length = escapedLengthAt(text, i);
    if (length == 0) {
      i = findCandidate(text, i + 1);
      continue;
    }
    out.append(text.data() + start, i - start);
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 1) {
      switch (lead) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          appendUnicodeEscape(out, lead);
      }
    } else if (length == 2) {
      appendUnicodeEscape(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      appendUnicodeEscape(out, threeByteCode(lead, static_cast<unsigned char>(text[i + 1]),
                                             static_cast<unsigned char>(text[i + 2])));
    }
    start = i + length;
    i = findCandidate(text, start);
  }
  out.append(text.data() + start, text.size() - start);
}

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedControlCharacters(out, text);
  return out;
}

}  // namespace orv
