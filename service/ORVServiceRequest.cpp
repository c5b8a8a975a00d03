// Builds a game-service request (address with query, headers, body), sends it
// through the platform's HTTP client, logs it, and hands its outcome on.
#include "service/ORVServiceRequest.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVHttpClient.h"
#include "orvane/ORVPlatform.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVServiceAnswer.h"
#include "util/ORVUrl.h"

namespace {
// Used both to send the header and to recognize it for masking in the log, so a change of the name
// reaches both places.
constexpr const char kTokenHeader[] = "x-orvane-token";
}  // namespace

namespace orv {

namespace {

// The address to send, or why the request is refused.
struct Address {
  // Present exactly when `refusal` is empty.
  std::optional<std::string> url;
  // Ends up as the "msg" of the error envelope the completion receives.
  std::string refusal;
};

// A string goes out without JSON quotes, so "2" becomes 2. Other values are dumped: 5 gives 5 and
// null gives null. Bytes that are not UTF-8 inside such a value are replaced, where the default
// handler of dump() would throw.
std::string queryText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// https:// anywhere; http:// only to a loopback host, by the endpoints' own rule.
bool isAllowedOrigin(const ORVUrl& url) {
  return url.scheme == "https" || (url.scheme == "http" && isLoopbackHost(url.host));
}

Address addressFor(const std::string& url, const nlohmann::json& parameters) {
  std::optional<ORVUrl> parsed = ORVUrl::parse(url);
  if (!parsed) return {std::nullopt, "url does not parse"};
  if (!isAllowedOrigin(*parsed)) return {std::nullopt, "url is not https"};

  // The query is written whole, each name and value percent-encoded, in place of any the address had.
  std::vector<std::pair<std::string, std::string>> items;
  if (parameters.is_object()) {
    for (const auto& [name, value] : parameters.items()) items.emplace_back(name, queryText(value));
  }
  std::string query = queryOf(items);
  // With no items the query is removed altogether, so the address does not end in a bare "?".
  parsed->query = query.empty() ? std::nullopt : std::optional<std::string>(std::move(query));
  return {parsed->text(), std::string()};
}

bool isTokenHeader(const std::string& name) {
  const std::string_view token(kTokenHeader);
  return name.size() == token.size() &&
         std::equal(name.begin(), name.end(), token.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// "{Name: value, Name: value}", the token masked; "(null)" for no headers at all.
std::string describeHeaders(const std::optional<ORVHttpHeaders>& headers) {
  if (!headers) return "(null)";
  std::string text = "{";
  for (const auto& [name, value] : *headers) {
    // A length above 1 means an entry already follows the opening brace, so a separator is due.
    if (text.size() > 1) text += ", ";
    text += name + ": " + (isTokenHeader(name) ? maskedToken(value) : value);
  }
  return text + "}";
}

void logRequest(const std::string& orvLogClass, const ORVHttpRequest& request,
                const ORVHttpResponse& response) {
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
  // Calling an empty std::function throws, so a caller that passed no completion is passed over
  // here; its request has been logged by then.
  if (completion) completion(std::move(outcome.result), std::move(outcome.error));
}

}  // namespace

void requestWithUrl(const ORVCallerSnapshot& caller, const std::string& url, const std::string& method,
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
