// Puts a described call together: address, signed set, query, and the request.
#include "service/ORVServiceRequestDescription.h"

#include "service/ORVRequestSigning.h"
#include "service/ORVServiceAddresses.h"

namespace orv {

bool sendServiceRequest(const ORVCallerSnapshot& caller, const ORVServiceRequestDescription& request,
                        int64_t operationId, ORVServiceCompletion completion) {
  std::optional<std::string> url = serviceAddress(caller, request.path);
  if (!url) return false;

  std::map<std::string, std::string> sent = orv_timeParam();
  for (const auto& [name, value] : request.signedQuery) sent[name] = value;

  std::map<std::string, std::string> signedSet = sent;
  for (const auto& [name, value] : request.signedOnly) signedSet[name] = value;
  if (caller.appId) signedSet["appId"] = *caller.appId;
  if (request.body) signedSet["body"] = md5HashFor(*request.body);

  nlohmann::json parameters(sent);
  if (request.query.is_object()) {
    for (const auto& [name, value] : request.query.items()) {
      if (!parameters.contains(name)) parameters[name] = value;
    }
  }

  requestWithUrl(caller, *url, request.method, signWithDict(signedSet), operationId, parameters, request.body,
                 std::move(completion));
  return true;
}

}  // namespace orv
