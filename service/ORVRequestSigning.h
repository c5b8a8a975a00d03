// The validity window and the signature that every game-service request
// carries, and the digests they are made of.
//
// The signature is the SHA-256 of the signed parameters in key order, written
// "k1=v1&k2=v2"; no secret enters it. None of these functions keeps state; all
// may be called from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orv {

// A new parameter set holding "timestamp" (the platform clock in milliseconds
// since 1970, truncated) and "expireTime" (30000 later), both as decimal text.
// A clock reading before 1970 (or not a number) counts as 0, and one beyond
// the 64-bit range as its largest value, so the pair is always well formed.
std::map<std::string, std::string> orv_timeParam();

// The key-ordered canonical text of `signedSet`: "key=value" fragments joined
// by "&", nothing escaped. Keys sort by byte, so "Z" comes before "a" and a
// name before every longer name that begins with it.
std::string canonicalStringFor(const std::map<std::string, std::string>& signedSet);

// The signature of `signedSet`: sha256HashFor(canonicalStringFor(signedSet)).
std::string signWithDict(const std::map<std::string, std::string>& signedSet);

// The SHA-256 (64 digits) and MD5 (32 digits) digests of `text`'s bytes, in
// lower-case hexadecimal. An empty text has the digest of zero bytes.
std::string sha256HashFor(std::string_view text);
std::string md5HashFor(std::string_view text);

}  // namespace orv
