// How the reference game service recomputes a request's signature: the
// parameters in byte order of their names, written "name=value" and joined
// by "&", digested with SHA-256; a body enters as the MD5 of its bytes.
//
// Written apart from the client's own signing, so that a fault in either one
// shows up as a refused request.
#pragma once

#include <map>
#include <string>

namespace orvservice {

// "a=1&b=2" for {b: 2, a: 1}; "" for no parameters.
std::string canonicalText(const std::map<std::string, std::string>& parameters);

// Lower-case hexadecimal digests of `bytes`; "" when the digest cannot be made.
std::string sha256Hex(const std::string& bytes);
std::string md5Hex(const std::string& bytes);

// sha256Hex(canonicalText(parameters)).
std::string expectedSignature(const std::map<std::string, std::string>& parameters);

}  // namespace orvservice
