// The client's own part: what send() reads and checks on the caller's thread
// before it hands the request to the transport (ORVCurlTransport.h).
#include "platform/curl/ORVCurlHttpClient.h"

#include <optional>
#include <utility>

#include "orvane/ORVSettings.h"
#include "platform/curl/ORVCurlDeadlines.h"
#include "platform/curl/ORVCurlHandlePool.h"
#include "platform/curl/ORVCurlProxy.h"
#include "platform/curl/ORVCurlRequestJob.h"
#include "platform/curl/ORVCurlTransport.h"
#include "util/ORVUrl.h"

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION names the SDK's version for the User-Agent"
#endif

namespace {

constexpr std::chrono::milliseconds kIdleWait{1000};

}  // namespace

using orvcurl::Clock;
using orvcurl::HandleKind;
using orvcurl::headerLinesOf;
using orvcurl::Job;
using orvcurl::mayUseProxy;
using orvcurl::refusalOf;
using orvcurl::timeAfter;

ORVCurlHttpClient::ORVCurlHttpClient() : ORVCurlHttpClient(std::vector<std::string>{}) {}

ORVCurlHttpClient::ORVCurlHttpClient(const std::vector<std::string>& fixedAddresses)
    : ORVCurlHttpClient(fixedAddresses, kIdleWait) {}

ORVCurlHttpClient::ORVCurlHttpClient(const std::vector<std::string>& fixedAddresses,
                                     std::chrono::milliseconds idleWait)
    : transport_(std::make_shared<Transport>(fixedAddresses, idleWait)) {
  setUserAgentPlatform("Linux");
}

void ORVCurlHttpClient::setUserAgentPlatform(const std::string& platform) {
  userAgent_ = std::string("OrvaneGameEngineKit/") + ORVANE_VERSION + " (" + platform + ")";
}

ORVCurlHttpClient::~ORVCurlHttpClient() { transport_->stop(); }

void ORVCurlHttpClient::send(ORVHttpRequest request, ORVHttpCompletion completion) {
  Job job;
  job.sentAt = Clock::now();
  job.deadline = timeAfter(job.sentAt, ORVSettings::requestTimeoutMs());
  job.refusal = refusalOf(request);
  if (job.refusal.empty()) {
    job.maxBodyBytes = static_cast<size_t>(ORVSettings::maxResponseBodyBytes());
    job.hostConnections = ORVSettings::maxHostConnections();
    HandleKind& kind = job.kind;
    kind.caBundle = ORVSettings::caBundlePath();
    kind.connectTimeoutMs = static_cast<long>(ORVSettings::connectTimeoutMs());
    const std::optional<std::string> product = ORVSettings::userAgentProduct();
    kind.userAgent = product ? *product + " " + userAgent_ : userAgent_;
    std::optional<ORVUrl> parsed = ORVUrl::parse(request.url);
    kind.proxied = mayUseProxy(parsed);
    kind.post = request.method == "POST";
    kind.https = request.url.compare(0, 8, "https://") == 0;
    std::optional<std::string> origin = parsed ? parsed->origin() : std::nullopt;
    job.origin = origin ? *origin : request.url;
    job.headers = headerLinesOf(request);
    if (!job.headers) job.refusal = "out of memory";
  }
  job.request = std::move(request);
  job.completion = std::move(completion);
  transport_->enqueue(std::move(job));
}

void ORVCurlHttpClient::runOnCompletionThread(std::function<void()> task) {
  Job job;
  job.task = std::move(task);
  transport_->enqueue(std::move(job));
}
