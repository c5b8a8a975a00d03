// Gifts in flight, the judged baseline ("curl multi, windowed"): the same N
// signed gift POSTs as the engine sends, on one thread over one libcurl multi
// handle, written as a careful libcurl user writes a burst:
//   - at most twice the connection cap of transfers in the multi at once (the
//     connections' worth running and as many again to follow), so that curl
//     never walks thousands of waiting transfers;
//   - each request built and signed (time parameters, MD5 of the body,
//     SHA-256 over the sorted signed set, with digests fetched once) when a
//     slot frees, on this thread;
//   - one easy handle per slot, reused: only what differs per request (the
//     address, the headers, the body) is set again;
//   - the same cap of --connections connections, HTTP/2 asked for over TLS,
//     TLS sessions shared between the handles.
// The peer is the reference service on loopback, or with --nginx the nginx
// that scripts/bench runs. As the engine's program does, it joins the game
// first, outside the clock, so both sides start with one connection open
// (and TLS set up). The clock runs from the first gift built until the last
// answer is in. The figure is gifts per second.
#include <curl/curl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/ORVBenchBareRequest.h"
#include "bench/ORVBenchNginx.h"
#include "bench/ORVBenchSupport.h"

namespace {

struct Slot {
  CURL* easy = nullptr;
  orvbench::SignedRequest request;
  std::string answer;
};

// Builds, signs and hands to `multi` gift `index` on the slot's handle.
void startGift(CURLM* multi, Slot& slot, const std::string& origin, long index) {
  if (slot.request.headers) curl_slist_free_all(slot.request.headers);
  slot.request = orvbench::signedGift(origin, index);
  slot.answer.clear();
  curl_easy_setopt(slot.easy, CURLOPT_URL, slot.request.url.c_str());
  curl_easy_setopt(slot.easy, CURLOPT_HTTPHEADER, slot.request.headers);
  curl_easy_setopt(slot.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(slot.request.body.size()));
  curl_easy_setopt(slot.easy, CURLOPT_POSTFIELDS, slot.request.body.c_str());
  curl_multi_add_handle(multi, slot.easy);
}

// The signed join, on `slot`'s handle through `multi`, so that its connection
// stays in the multi's cache for the gifts.
bool join(CURLM* multi, Slot& slot, const std::string& origin) {
  slot.request = orvbench::signedJoin(origin, 0);
  curl_easy_setopt(slot.easy, CURLOPT_URL, slot.request.url.c_str());
  curl_easy_setopt(slot.easy, CURLOPT_HTTPHEADER, slot.request.headers);
  curl_easy_setopt(slot.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  curl_easy_setopt(slot.easy, CURLOPT_POSTFIELDS, "");
  curl_multi_add_handle(multi, slot.easy);
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    while (CURLMsg* message = curl_multi_info_read(multi, &running)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (!done) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi, slot.easy);
  if (result != CURLE_OK || slot.answer.find("joinUrl") == std::string::npos) {
    std::fprintf(stderr, "the join failed: %s %s\n", curl_easy_strerror(result), slot.answer.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1000, 20);
  const long count = options.count;
  orvbench::ScratchDir dir(options.dir);
  orvbench::GiftTarget target = orvbench::startGiftTarget(options, dir.path());
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.connections);
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 2 * options.connections);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 2 * options.connections);
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

  const long window = std::min(count, 2 * options.connections);
  std::vector<Slot> slots(static_cast<size_t>(window));
  for (Slot& slot : slots) {
    slot.easy = curl_easy_init();
    // What every request shares is set once; startGift() sets the rest.
    orvbench::preparePost(slot.easy, slot.request, &slot.answer);
    curl_easy_setopt(slot.easy, CURLOPT_SHARE, share);
    if (options.https) curl_easy_setopt(slot.easy, CURLOPT_CAINFO, target.caPath.c_str());
    curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
  }
  if (!join(multi, slots.front(), target.origin)) return 1;

  double start = orvbench::now();
  long next = 0;
  for (Slot& slot : slots) startGift(multi, slot, target.origin, next++);
  long done = 0;
  long refused = 0;
  int running = 1;
  std::vector<Slot*> freed;
  while (done < count) {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      char* tag = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &tag);
      Slot* slot = reinterpret_cast<Slot*>(tag);
      long status = 0;
      curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &status);
      if (message->data.result != CURLE_OK || status != 200 ||
          slot->answer.find("\"code\":0") == std::string::npos) {
        ++refused;
      }
      ++done;
      curl_multi_remove_handle(multi, slot->easy);
      freed.push_back(slot);
    }
    for (Slot* slot : freed) {
      if (next < count) startGift(multi, *slot, target.origin, next++);
    }
    freed.clear();
    if (done < count) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  double elapsed = orvbench::now() - start;

  for (Slot& slot : slots) {
    curl_easy_cleanup(slot.easy);
    curl_slist_free_all(slot.request.headers);
  }
  curl_multi_cleanup(multi);
  curl_share_cleanup(share);
  curl_global_cleanup();
  // The reference service counts the join among the room's events.
  size_t received = target.giftsAccepted();
  if (refused != 0 || (target.service && received != static_cast<size_t>(count) + 1)) {
    std::fprintf(stderr, "%ld gifts refused; the service accepted %zu of %ld\n", refused,
                 received > 0 ? received - 1 : 0, count);
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
