// The library's settings: a value set by the host wins over the environment,
// which wins over the built-in default.
#include "orvane/ORVSettings.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct Overrides {
  std::optional<std::string> production;
  std::optional<std::string> test;
  std::optional<int64_t> connectTimeoutMs;
  std::optional<int64_t> requestTimeoutMs;
  std::optional<int64_t> maxResponseBodyBytes;
  std::optional<int64_t> maxHostConnections;
  bool caBundleSet = false;
  std::optional<std::string> caBundle;
  std::optional<ORVSettings::KeychainBackend> keychain;
  std::optional<bool> plainHttpPages;
  std::optional<std::vector<std::string>> trustedPageOrigins;
};

std::mutex& settingsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

Overrides& overrides() {
  static auto* values = new Overrides;
  return *values;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<int64_t> positiveInteger(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(text->c_str(), &end, 10);
  if (end == text->c_str() || *end != '\0' || value < 1) return std::nullopt;
  return value;
}

bool isLoopbackHost(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// The rule every address the engine talks to or shows keeps: https, or plain
// http on this machine (or anywhere, when `plainHttpAnywhere`).
bool isHttpsOrLoopbackHttp(const char* scheme, const char* host, bool plainHttpAnywhere = false) {
  return std::strcmp(scheme, "https") == 0 ||
         (std::strcmp(scheme, "http") == 0 && (plainHttpAnywhere || isLoopbackHost(host)));
}

// The URL API's value of `part`, or none.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The origin that `entry` names when it is an origin alone, in the form originOf() writes.
std::optional<std::string> trustedOriginEntry(const std::string& entry) {
  if (entry.empty() || entry.find('\0') != std::string::npos || !ORVSettings::isAcceptablePageAddress(entry))
    return std::nullopt;
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  std::optional<std::string> origin;
  if (curl_url_set(url, CURLUPART_URL, entry.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    std::optional<std::string> path = urlPart(url, CURLUPART_PATH);
    bool alone = (!path || *path == "/") && !urlPart(url, CURLUPART_QUERY) && !urlPart(url, CURLUPART_USER) &&
                 entry.find('#') == std::string::npos;
    if (alone) origin = ORVSettings::originOf(entry);
  }
  curl_url_cleanup(url);
  return origin;
}

std::string endpointSetting(const std::optional<std::string>& set, const char* variable, const char* fallback) {
  if (set) return *set;
  if (auto env = environment(variable); env && ORVSettings::isAcceptableEndpoint(*env)) return *env;
  return fallback;
}

}  // namespace

bool ORVSettings::isAcceptableEndpoint(const std::string& endpoint) {
  CURLU* url = curl_url();
  if (!url) return false;
  bool acceptable = false;
  if (curl_url_set(url, CURLUPART_URL, endpoint.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    char* query = nullptr;
    char* user = nullptr;
    curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(url, CURLUPART_HOST, &host, 0);
    curl_url_get(url, CURLUPART_PATH, &path, 0);
    bool hasQuery = curl_url_get(url, CURLUPART_QUERY, &query, 0) == CURLUE_OK;
    bool hasUser = curl_url_get(url, CURLUPART_USER, &user, 0) == CURLUE_OK;
    // An origin only: the operations' paths are appended to it.
    bool origin = host && path && std::strcmp(path, "/") == 0 && endpoint.back() != '/' && !hasQuery &&
                  !hasUser && endpoint.find('#') == std::string::npos;
    if (origin && scheme) {
      acceptable = isHttpsOrLoopbackHttp(scheme, host);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
    curl_free(query);
    curl_free(user);
  }
  curl_url_cleanup(url);
  return acceptable;
}

bool ORVSettings::allowsPlainHttpPages() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (overrides().plainHttpPages) return *overrides().plainHttpPages;
  auto env = environment("ORVANE_ALLOW_HTTP_PAGES");
  return env == "1" || env == "true" || env == "yes";
}

void ORVSettings::setAllowsPlainHttpPages(bool allowed) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().plainHttpPages = allowed;
}

bool ORVSettings::isAcceptablePageAddress(const std::string& url) {
  if (url.find('\0') != std::string::npos) return false;
  CURLU* handle = curl_url();
  if (!handle) return false;
  bool acceptable = false;
  // Written exactly as given: no scheme guessed, nothing around it trimmed.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(handle, CURLUPART_HOST, &host, 0);
    if (scheme && host) {
      // The host is the one after any user part: "http://127.0.0.1@elsewhere/" is elsewhere.
      acceptable = isHttpsOrLoopbackHttp(scheme, host, allowsPlainHttpPages());
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return acceptable;
}

std::optional<std::string> ORVSettings::originOf(const std::string& url) {
  if (url.find('\0') != std::string::npos) return std::nullopt;
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::string> origin;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    std::optional<std::string> scheme = urlPart(handle, CURLUPART_SCHEME);
    std::optional<std::string> host = urlPart(handle, CURLUPART_HOST);
    if (scheme && host && !host->empty() && (*scheme == "https" || *scheme == "http")) {
      origin = *scheme + "://" + lowerCase(*host);
      if (std::optional<std::string> port = urlPart(handle, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT))
        *origin += ":" + *port;
    }
  }
  curl_url_cleanup(handle);
  return origin;
}

std::vector<std::string> ORVSettings::trustedPageOrigins() {
  std::optional<std::vector<std::string>> set;
  {
    std::lock_guard<std::mutex> lock(settingsMutex());
    set = overrides().trustedPageOrigins;
  }
  if (set) return *set;
  std::vector<std::string> origins;
  std::string text = environment("ORVANE_TRUSTED_PAGE_ORIGINS").value_or("");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(", \t\n", at);
    if (end == std::string::npos) end = text.size();
    if (std::optional<std::string> origin = trustedOriginEntry(text.substr(at, end - at)))
      origins.push_back(std::move(*origin));
    at = end + 1;
  }
  return origins;
}

bool ORVSettings::setTrustedPageOrigins(const std::vector<std::string>& origins) {
  std::vector<std::string> normalized;
  for (const std::string& entry : origins) {
    std::optional<std::string> origin = trustedOriginEntry(entry);
    if (!origin) return false;
    normalized.push_back(std::move(*origin));
  }
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().trustedPageOrigins = std::move(normalized);
  return true;
}

std::string ORVSettings::productionEndpoint() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return endpointSetting(overrides().production, "ORVANE_PROD_ENDPOINT", kDefaultProductionEndpoint);
}

bool ORVSettings::setProductionEndpoint(const std::string& endpoint) {
  if (!isAcceptableEndpoint(endpoint)) return false;
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().production = endpoint;
  return true;
}

std::string ORVSettings::testEndpoint() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return endpointSetting(overrides().test, "ORVANE_TEST_ENDPOINT", kDefaultTestEndpoint);
}

bool ORVSettings::setTestEndpoint(const std::string& endpoint) {
  if (!isAcceptableEndpoint(endpoint)) return false;
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().test = endpoint;
  return true;
}

int64_t ORVSettings::connectTimeoutMs() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (overrides().connectTimeoutMs) return *overrides().connectTimeoutMs;
  return positiveInteger(environment("ORVANE_CONNECT_TIMEOUT_MS")).value_or(10000);
}

bool ORVSettings::setConnectTimeoutMs(int64_t ms) {
  if (ms < 1) return false;
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().connectTimeoutMs = ms;
  return true;
}

int64_t ORVSettings::requestTimeoutMs() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (overrides().requestTimeoutMs) return *overrides().requestTimeoutMs;
  return positiveInteger(environment("ORVANE_REQUEST_TIMEOUT_MS")).value_or(30000);
}

bool ORVSettings::setRequestTimeoutMs(int64_t ms) {
  if (ms < 1) return false;
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().requestTimeoutMs = ms;
  return true;
}

int64_t ORVSettings::maxHostConnections() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (overrides().maxHostConnections) return *overrides().maxHostConnections;
  return positiveInteger(environment("ORVANE_MAX_HOST_CONNECTIONS")).value_or(kDefaultMaxHostConnections);
}

bool ORVSettings::setMaxHostConnections(int64_t connections) {
  if (connections < 1) return false;
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().maxHostConnections = connections;
  return true;
}

int64_t ORVSettings::maxResponseBodyBytes() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (overrides().maxResponseBodyBytes) return *overrides().maxResponseBodyBytes;
  return positiveInteger(environment("ORVANE_MAX_RESPONSE_BYTES")).value_or(kDefaultMaxResponseBodyBytes);
}

bool ORVSettings::setMaxResponseBodyBytes(int64_t bytes) {
  if (bytes < 1) return false;
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().maxResponseBodyBytes = bytes;
  return true;
}

std::optional<std::string> ORVSettings::caBundlePath() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (overrides().caBundleSet) return overrides().caBundle;
  return environment("ORVANE_CA_BUNDLE");
}

void ORVSettings::setCaBundlePath(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().caBundleSet = true;
  overrides().caBundle = std::move(path);
}

ORVSettings::KeychainBackend ORVSettings::keychainBackend() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  if (overrides().keychain) return *overrides().keychain;
  auto env = environment("ORVANE_KEYCHAIN");
  if (env == "secret-service") return KeychainBackend::SecretService;
  if (env == "file") return KeychainBackend::File;
  return KeychainBackend::Auto;
}

void ORVSettings::setKeychainBackend(KeychainBackend backend) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides().keychain = backend;
}

void ORVSettings::reset() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  overrides() = Overrides{};
}
