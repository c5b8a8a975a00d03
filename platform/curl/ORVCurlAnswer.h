// Reading an answer: its header fields and its body as curl hands them over,
// within the largest body accepted, and the response a finished transfer
// ends with.
#pragma once

#include <curl/curl.h>

#include <cstddef>

#include "orvane/ORVHttpClient.h"
#include "platform/curl/ORVCurlTransfer.h"

namespace orvcurl {

// curl's CURLOPT_HEADERFUNCTION and CURLOPT_WRITEFUNCTION, with the transfer as their data.
size_t onHeader(char* data, size_t size, size_t count, void* userdata);
size_t onBody(char* data, size_t size, size_t count, void* userdata);

// The response of `transfer`, which curl ended with `result`: the answer
// (taking its header fields and body), or why there is none.
ORVHttpResponse responseOf(Transfer& transfer, CURLcode result);

}  // namespace orvcurl
