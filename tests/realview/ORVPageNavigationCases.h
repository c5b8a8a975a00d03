// The fixture of the cases of where a game page can send the game view
// (tests/realview/ORVPageNavigationCases.cpp): a page of a loopback server
// of its own, and servers that record what reaches them.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/realview/ORVGameLifeCases.h"

namespace orvtest {

// The game page: it says ready, answers every option with "heard" and where
// it is, and for NAVIGATE does what {how, url} says.
inline constexpr const char kNavigatingPage[] = R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>navigating</title></head>
<body><script>
(function () {
  'use strict';
  var channel = window.webkit.messageHandlers.orvaneJSBridge_onMessage;
  window.notifyMessage = function (optionId, args) {
    if (optionId !== 'NAVIGATE') {
      channel.postMessage({key: 'heard', jsonObject: {optionId: optionId, at: location.href}});
      return;
    }
    if (args.how === 'address') {
      location.href = args.url;
    } else if (args.how === 'post') {
      var form = document.createElement('form');
      form.method = 'post';
      form.action = args.url;
      var field = document.createElement('input');
      field.name = 'score';
      field.value = '42';
      form.appendChild(field);
      document.body.appendChild(form);
      form.submit();
    } else if (args.how === 'window') {
      window.open(args.url);
    } else if (args.how === 'frame') {
      var frame = document.createElement('iframe');
      frame.src = args.url;
      document.body.appendChild(frame);
    }
  };
  channel.postMessage({key: 'ready', jsonObject: {at: location.href}});
})();
</script></body></html>)HTML";

// A loopback HTTP server in a thread of its own that records each request it gets.
class CountingServer {
 public:
  CountingServer() {
    server_.set_keep_alive_max_count(1);  // no connection held open to wait out at the end
    auto record = [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request.method + " " + request.path);
      }
      if (const auto redirect = redirects_.find(request.path); redirect != redirects_.end()) {
        response.set_redirect(redirect->second);
      } else if (request.path == "/index.html") {
        response.set_content(kNavigatingPage, "text/html");
      } else {
        response.set_content("<!DOCTYPE html><p>elsewhere</p>", "text/html");
      }
    };
    server_.Get(".*", record);
    server_.Post(".*", record);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CountingServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  bool started() const { return port_ > 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Answers `path` with a redirect to `to`; set before the server is used.
  void redirect(const std::string& path, const std::string& to) { redirects_[path] = to; }
  // "METHOD /path" of each request, in order.
  std::vector<std::string> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::map<std::string, std::string> redirects_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

class ORVPageNavigationTest : public ORVGameLifeTest {
 protected:
  // Joins a game whose page is the navigating page of `home`, and waits until it speaks.
  void joinAt(const CountingServer& home) {
    ORVServiceFault answer;
    answer.body =
        nlohmann::json{{"code", 0}, {"msg", "ok"}, {"data", {{"joinUrl", home.origin() + "/index.html"}}}}
            .dump();
    service_->setFault(joinPath("navigating"), answer);
    ASSERT_GT(startJoin("navigating"), 0u);
    ASSERT_TRUE(runUntil([&] { return !delegate_->messagesFor("ready").empty(); }))
        << "the navigating page did not say ready";
  }

  void navigate(const std::string& how, const std::string& url) {
    ASSERT_EQ(
        engine().setOptionWithOperationId(21, "NAVIGATE", nlohmann::json{{"how", how}, {"url", url}}.dump()),
        ORVStatusOK);
  }

  // Whether the page at `page` answers an option, asked a few times: a
  // backend may bring a page back by loading it again after a refusal.
  bool speaksFrom(const std::string& page) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      const size_t before = delegate_->messagesFor("heard").size();
      EXPECT_EQ(engine().setOptionWithOperationId(12, "PING", "{}"), ORVStatusOK);
      if (!runUntil([&] { return delegate_->messagesFor("heard").size() > before; }, 5)) continue;
      return nlohmann::json::parse(delegate_->messagesFor("heard")[before])["at"] == page;
    }
    return false;
  }

  // The navigations away the host heard of to `url`.
  std::vector<LifeEvent> awayTo(const std::string& url) const {
    std::vector<LifeEvent> found;
    for (const LifeEvent& event : life_->named("away")) {
      if (event.url == url) found.push_back(event);
    }
    return found;
  }
};

}  // namespace orvtest
