// Time parameters, canonical string and digests (OpenSSL EVP one-shot).
#include "service/ORVRequestSigning.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "orvane/ORVPlatform.h"

namespace orv {

namespace {

constexpr uint64_t kValidityMs = 30000;

std::string hexDigest(const EVP_MD* type, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, type, nullptr) != 1) return std::string();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

// Milliseconds since 1970 as an unsigned integer, without the undefined
// conversion of a negative, NaN or too large double. Readings from 2^63 ms on
// (some 292 million years away) take the largest value that still leaves room
// for the expiry.
uint64_t millisecondsFrom(double seconds) {
  constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max() - kValidityMs;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  double ms = std::trunc(seconds * 1000.0);
  if (!(ms > 0.0)) return 0;
  if (ms >= kTwoTo63) return kLargest;
  return static_cast<uint64_t>(ms);
}

}  // namespace

std::map<std::string, std::string> orv_timeParam() {
  uint64_t now = millisecondsFrom(ORVPlatform::current()->secondsSince1970());
  return {{"timestamp", std::to_string(now)}, {"expireTime", std::to_string(now + kValidityMs)}};
}

std::string canonicalStringFor(const std::map<std::string, std::string>& signedSet) {
  std::string text;
  bool first = true;
  for (const auto& [key, value] : signedSet) {
    if (!first) text.push_back('&');
    first = false;
    text += key;
    text.push_back('=');
    text += value;
  }
  return text;
}

std::string signWithDict(const std::map<std::string, std::string>& signedSet) {
  return sha256HashFor(canonicalStringFor(signedSet));
}

namespace {

// A digest fetched from the provider once: one named by EVP_sha256() alone is
// looked up again on every use. The fetched digest is kept for the process.
const EVP_MD* fetchedDigest(const char* name, const EVP_MD* named) {
  EVP_MD* fetched = EVP_MD_fetch(nullptr, name, nullptr);
  return fetched ? fetched : named;
}

}  // namespace

std::string sha256HashFor(std::string_view text) {
  static const EVP_MD* const sha256 = fetchedDigest("SHA2-256", EVP_sha256());
  return hexDigest(sha256, text);
}

std::string md5HashFor(std::string_view text) {
  static const EVP_MD* const md5 = fetchedDigest("MD5", EVP_md5());
  return hexDigest(md5, text);
}

}  // namespace orv
