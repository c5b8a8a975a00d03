// Header lines split into fields, a body kept within its bound, and the response.
#include "platform/curl/ORVCurlAnswer.h"

#include <cstring>
#include <string>
#include <utility>

namespace orvcurl {

namespace {

// The header fields an answer usually has at most.
constexpr size_t kUsualHeaderFields = 8;
constexpr const char kClosedBeforeSending[] =
    "the server closed the kept-alive connection before the request went out, and no other could be opened "
    "in time";
constexpr const char kNotSentAgain[] =
    "the connection closed before any answer, after the request went out; it was not sent again";

std::string trimmed(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  return std::string(begin, end);
}

}  // namespace

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  size_t length = size * count;
  const char* end = data + length;
  if (length >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {
    // A new status line (after a 1xx answer, say) starts a new header block.
    transfer->responseHeaders.clear();
  } else if (length > 0 && (data[0] == ' ' || data[0] == '\t')) {
    if (!transfer->responseHeaders.empty()) {
      transfer->responseHeaders.back().second += " " + trimmed(data, end);
    }
  } else if (const char* colon = static_cast<const char*>(std::memchr(data, ':', length))) {
    // An answer has a handful of header fields: room for them at once.
    if (transfer->responseHeaders.empty()) transfer->responseHeaders.reserve(kUsualHeaderFields);
    transfer->responseHeaders.emplace_back(trimmed(data, colon), trimmed(colon + 1, end));
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  size_t length = size * count;
  if (length > transfer->maxBodyBytes || transfer->responseBody.size() > transfer->maxBodyBytes - length) {
    transfer->bodyTooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  transfer->responseBody.append(data, length);
  return length;
}

ORVHttpResponse responseOf(Transfer& transfer, CURLcode result) {
  CURL* easy = transfer.easy;
  ORVHttpResponse response;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status > 0) {
    response.hasResponse = true;
    response.status = status;
    response.headers = std::move(transfer.responseHeaders);
  }
  if (result == CURLE_OK) {
    if (response.hasResponse) response.body = std::move(transfer.responseBody);
  } else if (transfer.stoppedResend) {
    response.error = kNotSentAgain;
  } else if (transfer.foundConnectionClosed) {
    response.error = kClosedBeforeSending;
  } else if (transfer.bodyTooLarge) {
    response.error = "the response body is larger than " + std::to_string(transfer.maxBodyBytes) + " bytes";
  } else {
    response.error = transfer.errorBuffer[0] ? std::string(transfer.errorBuffer) : curl_easy_strerror(result);
  }
  return response;
}

}  // namespace orvcurl
