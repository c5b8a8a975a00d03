// The service's signature check: canonical text and digests (OpenSSL EVP,
// digest context).
#include "tools/service/ORVServiceSignature.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace orvservice {

namespace {

// Both public digests run through here and differ only in the algorithm passed. A failed OpenSSL
// step gives "", which no real digest equals, since even empty input has a full-length one.
std::string digestHex(const EVP_MD* algorithm, const std::string& bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    return std::string();
  }
  std::string hex(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    // Room for two digits and the null that snprintf adds; only the digits are copied. Byte 10
    // becomes "0a", so the padding keeps two characters per byte.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex[2 * i] = pair[0];
    hex[2 * i + 1] = pair[1];
  }
  return hex;
}

}  // namespace

std::string canonicalText(const std::map<std::string, std::string>& parameters) {
  std::string text;
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    // The map's own order is the signing order, so "B" precedes "a". Nothing is escaped, and an
    // empty value still writes "name=".
    if (it != parameters.begin()) text += "&";
    text += it->first + "=" + it->second;
  }
  return text;
}

std::string sha256Hex(const std::string& bytes) { return digestHex(EVP_sha256(), bytes); }

std::string md5Hex(const std::string& bytes) { return digestHex(EVP_md5(), bytes); }

std::string expectedSignature(const std::map<std::string, std::string>& parameters) {
  return sha256Hex(canonicalText(parameters));
}

}  // namespace orvservice
