// Builds a game-service request (address with query, headers, body), sends it
// through the platform's HTTP client, logs it, and hands its outcome on.
#include "service/ORVServiceRequest.h"

#include <curl/curl.h>
#include <strings.h>

#include <climits>
#include <memory>
#include <mutex>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVHttpClient.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVServiceAnswer.h"

namespace {
constexpr const char kTokenHeader[] = "x-orvane-token";
}  // namespace

namespace orv {

namespace {

using CurlText = std::unique_ptr<char, decltype(&curl_free)>;
using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The address to send, or why the request is refused.
struct Address {
  std::optional<std::string> url;
  std::string refusal;
};

std::optional<std::string> escaped(const std::string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  CurlText out(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
  if (!out) return std::nullopt;
  return std::string(out.get());
}

std::string queryText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  CurlText owned(text, &curl_free);
  return std::string(owned.get());
}

// https:// anywhere; http:// only to a loopback host, by the endpoints' own rule.
bool isAllowedOrigin(CURLU* url) {
  auto scheme = part(url, CURLUPART_SCHEME);
  auto host = part(url, CURLUPART_HOST);
  if (!scheme || !host) return false;
  if (*scheme == "https") return true;
  if (*scheme != "http") return false;
  auto port = part(url, CURLUPART_PORT);
  return ORVSettings::isAcceptableEndpoint("http://" + *host + (port ? ":" + *port : std::string()));
}

// The scheme and authority of `url` as written ("http://host:port"), or ""
// when it has none: all that the origin check reads of an address.
std::string_view writtenOrigin(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  size_t end = url.find_first_of("/?#", scheme + 3);
  return std::string_view(url).substr(0, end == std::string::npos ? url.size() : end);
}

// isAllowedOrigin of the parsed `handle` of `url`, remembered for the last
// origin seen: the service's requests all go to one or two origins.
bool isAllowedOriginOf(const std::string& url, CURLU* handle) {
  static std::mutex mutex;
  static std::string lastOrigin;  // guarded by mutex
  static bool lastAllowed = false;  // guarded by mutex
  std::string_view origin = writtenOrigin(url);
  if (!origin.empty()) {
    std::lock_guard<std::mutex> lock(mutex);
    if (origin == lastOrigin) return lastAllowed;
  }
  bool allowed = isAllowedOrigin(handle);
  if (!origin.empty()) {
    std::lock_guard<std::mutex> lock(mutex);
    lastOrigin.assign(origin);
    lastAllowed = allowed;
  }
  return allowed;
}

Address addressFor(const std::string& url, const nlohmann::json& parameters) {
  if (url.find('\0') != std::string::npos) return {std::nullopt, "url does not parse"};
  CurlUrl handle(curl_url(), &curl_url_cleanup);
  if (!handle) return {std::nullopt, "out of memory"};
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return {std::nullopt, "url does not parse"};
  }
  if (!isAllowedOriginOf(url, handle.get())) return {std::nullopt, "url is not https"};

  // The query is written whole, each name and value percent-encoded, and set once.
  std::string query;
  if (parameters.is_object()) {
    for (const auto& [name, value] : parameters.items()) {
      auto escapedName = escaped(name);
      auto escapedValue = escaped(queryText(value));
      if (!escapedName || !escapedValue) return {std::nullopt, "query cannot be encoded"};
      if (!query.empty()) query += '&';
      query += *escapedName;
      query += '=';
      query += *escapedValue;
    }
  }
  if (curl_url_set(handle.get(), CURLUPART_QUERY, query.empty() ? nullptr : query.c_str(), 0) != CURLUE_OK) {
    return {std::nullopt, "query cannot be encoded"};
  }
  auto full = part(handle.get(), CURLUPART_URL);
  if (!full) return {std::nullopt, "url does not parse"};
  return {full, std::string()};
}

bool holdsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool isTokenHeader(const std::string& name) { return strcasecmp(name.c_str(), kTokenHeader) == 0; }

// "{Name: value, Name: value}", the token masked; "(null)" for no headers at all.
std::string describeHeaders(const std::optional<ORVHttpHeaders>& headers) {
  if (!headers) return "(null)";
  std::string text = "{";
  for (const auto& [name, value] : *headers) {
    if (text.size() > 1) text += ", ";
    text += name + ": " + (isTokenHeader(name) ? maskedToken(value) : value);
  }
  return text + "}";
}

void logRequest(const std::string& orvLogClass, const ORVHttpRequest& request, const ORVHttpResponse& response) {
  ORV_LOG_FUNC(ORVLogLevelDebug, "requestWithUrl_block_invoke",
               format("url:%s method:%s requestHeader:%s requestBody:%s responseCode:%ld responseHeader:%s "
                      "responseBody:%s",
                      request.url.c_str(), request.method.c_str(), describeHeaders(request.headers).c_str(),
                      describe(request.body).c_str(), response.hasResponse ? response.status : 0L,
                      describeHeaders(response.hasResponse ? std::optional<ORVHttpHeaders>(response.headers)
                                                           : std::nullopt)
                          .c_str(),
                      describe(utf8TextOf(response.body)).c_str()));
}

void finish(const ORVServiceCompletion& completion, ORVServiceOutcome outcome) {
  if (completion) completion(std::move(outcome.result), std::move(outcome.error));
}

}  // namespace

void requestWithUrl(const ORVServiceCaller& caller, const std::string& url, const std::string& method,
                    const std::string& sign, int64_t operationId, const nlohmann::json& parameters,
                    const std::optional<std::string>& body, ORVServiceCompletion completion) {
  const std::optional<std::string>& token = caller.token;
  const std::optional<std::string>& uid = caller.uid;

  ORVHttpRequest request;
  request.method = method;
  request.body = body;
  request.headers.emplace_back("Content-type", "application/json");
  request.headers.emplace_back("x-orvane-game-signature", sign);
  if (token) request.headers.emplace_back(kTokenHeader, *token);
  if (uid) request.headers.emplace_back("x-orvane-uid", *uid);
  request.headers.emplace_back("x-orvane-operationId", std::to_string(operationId));

  Address address = addressFor(url, parameters);
  request.url = address.url.value_or(url);
  std::string refusal = address.refusal;
  for (const auto& [name, value] : request.headers) {
    if (refusal.empty() && (holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value))) {
      refusal = "header " + name + " holds CR, LF or NUL";
    }
  }

  std::shared_ptr<ORVPlatform> platform = ORVPlatform::current();
  ORVHttpClient& client = platform->httpClient();
  if (!refusal.empty()) {
    // Nothing is sent; the request still ends on the completion thread.
    client.runOnCompletionThread([logClass = caller.logClass, request = std::move(request),
                                  refusal = std::move(refusal), completion = std::move(completion)] {
      logRequest(logClass, request, ORVHttpResponse{});
      finish(completion, {std::nullopt, errStringWithState(kGamePlatformError, kErrorCodeNoData, refusal)});
    });
    return;
  }

  ORVHttpRequest sent = request;
  client.send(std::move(sent), [logClass = caller.logClass, request = std::move(request),
                                completion = std::move(completion)](ORVHttpResponse response) {
                logRequest(logClass, request, response);
                finish(completion, outcomeOfAnswer(response));
              });
}

}  // namespace orv
