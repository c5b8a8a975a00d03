// The baselines' own signed service requests, written straight over the
// public libraries (OpenSSL EVP for the digests, libcurl for the transfer):
// the time parameters, the signature over the sorted signed set, and the
// headers the service expects, for one join or one gift.
#pragma once

#include <curl/curl.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/ORVBenchService.h"

namespace orvbench {

// Lower-case hexadecimal digest of `text` with `md` (EVP_sha256(), EVP_md5()).
inline std::string hexDigest(const EVP_MD* md, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// A digest fetched from OpenSSL's provider once, as a careful OpenSSL 3 user
// does: one named by EVP_sha256() alone is looked up again on every use.
inline const EVP_MD* fetchedDigest(const char* name, const EVP_MD* fallback) {
  EVP_MD* fetched = EVP_MD_fetch(nullptr, name, nullptr);
  return fetched ? fetched : fallback;
}
inline const EVP_MD* sha256Digest() {
  static const EVP_MD* const md = fetchedDigest("SHA2-256", EVP_sha256());
  return md;
}
inline const EVP_MD* md5Digest() {
  static const EVP_MD* const md = fetchedDigest("MD5", EVP_md5());
  return md;
}

// SHA-256 of "k1=v1&k2=v2..." over the set in key order.
inline std::string signatureOf(const std::map<std::string, std::string>& signedSet) {
  std::string canonical;
  for (const auto& [name, value] : signedSet) {
    if (!canonical.empty()) canonical += '&';
    canonical += name + "=" + value;
  }
  return hexDigest(sha256Digest(), canonical);
}

// One signed request: its full address (query included), body and headers.
struct SignedRequest {
  std::string url;
  std::string body;
  curl_slist* headers = nullptr;  // owned by the caller: curl_slist_free_all
};

inline std::string nowMs() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return std::to_string(ms.count());
}

inline curl_slist* serviceHeaders(const std::string& signature, long operationId) {
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("x-orvane-game-signature: " + signature).c_str());
  headers = curl_slist_append(headers, (std::string("x-orvane-token: ") + kToken).c_str());
  headers = curl_slist_append(headers, (std::string("x-orvane-uid: ") + kUid).c_str());
  headers = curl_slist_append(headers, ("x-orvane-operationId: " + std::to_string(operationId)).c_str());
  return headers;
}

// A signed join of the benchmark game at `origin`.
inline SignedRequest signedJoin(const std::string& origin, long operationId) {
  std::string timestamp = nowMs();
  std::string expireTime = std::to_string(std::stoll(timestamp) + 30000);
  std::map<std::string, std::string> signedSet = {
      {"timestamp", timestamp}, {"expireTime", expireTime}, {"role", kRole},     {"appId", kAppId},
      {"gameId", kGameId},      {"roomId", kRoomId},        {"userId", kUserId},
  };
  SignedRequest request;
  request.url = joinAddress(origin) + "?timestamp=" + timestamp + "&expireTime=" + expireTime +
                "&role=" + kRole + "&language=" + kLanguage;
  request.headers = serviceHeaders(signatureOf(signedSet), operationId);
  return request;
}

// A signed gift `index` of the benchmark game at `origin`.
inline SignedRequest signedGift(const std::string& origin, long index) {
  std::string timestamp = nowMs();
  std::string expireTime = std::to_string(std::stoll(timestamp) + 30000);
  SignedRequest request;
  request.body = giftBody(index);
  std::map<std::string, std::string> signedSet = {
      {"timestamp", timestamp},
      {"expireTime", expireTime},
      {"appId", kAppId},
      {"gameId", kGameId},
      {"roomId", kRoomId},
      {"userId", kUserId},
      {"body", hexDigest(md5Digest(), request.body)},
  };
  request.url = giftAddress(origin) + "?timestamp=" + timestamp + "&expireTime=" + expireTime;
  request.headers = serviceHeaders(signatureOf(signedSet), index);
  return request;
}

inline size_t appendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Sets `easy` up to POST `request` and collect the answer into `answer`.
inline void preparePost(CURL* easy, const SignedRequest& request, std::string* answer) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headers);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendTo);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, answer);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (request.url.compare(0, 8, "https://") == 0) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
}

// Makes the signed join at `origin` on `easy` and answers the page address it
// names; exits with the answer when the join fails.
inline std::string joinUrlOf(CURL* easy, const std::string& origin, long operationId) {
  SignedRequest request = signedJoin(origin, operationId);
  std::string answer;
  preparePost(easy, request, &answer);
  CURLcode code = curl_easy_perform(easy);
  curl_slist_free_all(request.headers);
  nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (code != CURLE_OK || !parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_object() ||
      !parsed["data"].contains("joinUrl") || !parsed["data"]["joinUrl"].is_string()) {
    std::fprintf(stderr, "the join failed: %s %s\n", curl_easy_strerror(code), answer.c_str());
    std::exit(1);
  }
  return parsed["data"]["joinUrl"].get<std::string>();
}

}  // namespace orvbench
