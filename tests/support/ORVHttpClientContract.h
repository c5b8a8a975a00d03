// The rules every HTTP client backend follows (ORVHttpClient.h), as one
// parameterised suite. A backend takes part with a peer that it can be told
// how to answer, and each test program instantiates the suite for the
// backends it can reach:
//   INSTANTIATE_TEST_SUITE_P(Curl, ORVHttpClientContractTest,
//                            ::testing::Values(curlHttpClientBackend()), httpClientBackendName);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVHttpClient.h"

// The other end of one backend's clients: what answers their requests.
class ORVHttpClientPeer {
 public:
  virtual ~ORVHttpClientPeer() = default;
  // A new client whose requests this peer answers; the test holds the only
  // reference, so dropping it destroys the client.
  virtual std::shared_ptr<ORVHttpClient> makeClient() = 0;
  // The absolute address of `path` at this peer.
  virtual std::string url(const std::string& path) = 0;
  // Every later request for `path` (any query) is answered with `status`,
  // `headers` and `body`, after `delay` where the peer has a wire to wait on.
  virtual void serve(const std::string& path, long status, const std::string& body,
                     const ORVHttpHeaders& headers = {},
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0)) = 0;
  // Requests for `path` get no answer while their client lives. A peer that
  // cannot tell paths apart may hold back every answer from then on.
  virtual void stall(const std::string& path) = 0;
  // An address whose requests end without a response, with a transport error.
  virtual std::string unreachableUrl() = 0;
  // The requests that reached this peer, in order of arrival: the address,
  // the method, the header fields (in an order of the peer's own) and the body.
  virtual std::vector<ORVHttpRequest> received() = 0;
};

// One HTTP client backend as a test parameter.
struct ORVHttpClientBackend {
  std::string name;
  std::function<std::unique_ptr<ORVHttpClientPeer>()> makePeer;
};

inline void PrintTo(const ORVHttpClientBackend& backend, std::ostream* out) { *out << backend.name; }

inline std::string httpClientBackendName(const ::testing::TestParamInfo<ORVHttpClientBackend>& info) {
  return info.param.name;
}

// Every completion a test hands out, with the thread it ran on.
class ORVHttpCompletions {
 public:
  struct Call {
    int tag;
    ORVHttpResponse response;
    std::thread::id thread;
  };

  ORVHttpCompletion completion(int tag) {
    return [this, tag](ORVHttpResponse response) { record(tag, std::move(response)); };
  }
  void record(int tag, ORVHttpResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({tag, std::move(response), std::this_thread::get_id()});
    changed_.notify_all();
  }
  // Waits until `count` calls came in all; false when they did not within a minute.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_.size() >= count; });
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

class ORVHttpClientContractTest : public ::testing::TestWithParam<ORVHttpClientBackend> {
 protected:
  void SetUp() override {
    peer_ = GetParam().makePeer();
    ASSERT_NE(peer_, nullptr);
    client_ = peer_->makeClient();
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    client_.reset();
    peer_.reset();
  }

  ORVHttpRequest get(const std::string& path) {
    ORVHttpRequest request;
    request.url = peer_->url(path);
    return request;
  }

  ORVHttpCompletions completions_;  // outlives client_, whose destruction may still end requests
  std::unique_ptr<ORVHttpClientPeer> peer_;
  std::shared_ptr<ORVHttpClient> client_;
};
