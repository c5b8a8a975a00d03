// Gifts in flight, the baseline: the same N signed gift POSTs to the same
// reference service on loopback (over TLS with --https), all added at once to
// one libcurl multi handle that holds at most --connections connections open,
// and driven to the end on this thread. The clock runs from the first request
// built until the last answer is in. The figure is gifts per second.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ORVBenchBareRequest.h"
#include "bench/ORVBenchSupport.h"

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1000, 20);
  const long count = options.count;
  orvbench::ScratchDir dir(options.dir);
  std::string caPath;
  auto service = orvbench::startRequestService(options.connections, options.https, dir.path(), &caPath);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.connections);
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 2 * options.connections);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 2 * options.connections);

  std::vector<orvbench::SignedRequest> requests(static_cast<size_t>(count));
  std::vector<std::string> answers(static_cast<size_t>(count));
  std::vector<CURL*> easies;
  double start = orvbench::now();
  for (long i = 0; i < count; ++i) {
    requests[static_cast<size_t>(i)] = orvbench::signedGift(service->origin(), i);
    CURL* easy = curl_easy_init();
    orvbench::preparePost(easy, requests[static_cast<size_t>(i)], &answers[static_cast<size_t>(i)]);
    if (options.https) curl_easy_setopt(easy, CURLOPT_CAINFO, caPath.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(static_cast<intptr_t>(i)));
    curl_multi_add_handle(multi, easy);
    easies.push_back(easy);
  }
  long done = 0;
  long refused = 0;
  int running = 1;
  while (done < count) {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      char* tag = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &tag);
      long index = static_cast<long>(reinterpret_cast<intptr_t>(tag));
      long status = 0;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      const std::string& answer = answers[static_cast<size_t>(index)];
      if (message->data.result != CURLE_OK || status != 200 ||
          answer.find("\"code\":0") == std::string::npos) {
        ++refused;
      }
      ++done;
    }
    if (done < count) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  double elapsed = orvbench::now() - start;

  for (CURL* easy : easies) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  for (auto& request : requests) curl_slist_free_all(request.headers);
  curl_multi_cleanup(multi);
  curl_global_cleanup();
  size_t received = service->eventsForRoom(orvbench::kRoomId).size();
  if (refused != 0 || received != static_cast<size_t>(count)) {
    std::fprintf(stderr, "%ld gifts refused; the service accepted %zu of %ld\n", refused, received, count);
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
