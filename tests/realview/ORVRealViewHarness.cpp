// The host and the page around a toolkit's real views, for the view rules.
#include "tests/realview/ORVRealViewHarness.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace orvtest {
namespace {

// A host's window holding a container view, and a loopback server of small
// pages named by their path; the page's part is played by scripts run in it.
class RealViewHarness : public ORVViewHarness {
 public:
  explicit RealViewHarness(const ORVRealViewToolkit& toolkit) : toolkit_(toolkit) {
    std::string error;
    window_ = toolkit_.openWindow(&error);
    EXPECT_NE(window_, nullptr) << error;
    if (!window_) return;
    platform_ = toolkit_.createPlatform();
    container_ = window_->container();
    EXPECT_NE(container_, nullptr);
    if (!container_) return;
    EXPECT_TRUE(runUntil([&] { return container_->bounds().width >= 400; }));

    server_.set_keep_alive_max_count(1);  // no connection held open to wait out at the end
    server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("<!DOCTYPE html><title>" + request.path.substr(1) + "</title>", "text/html");
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    EXPECT_GT(port, 0);
    origin_ = "http://127.0.0.1:" + std::to_string(port);
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() that came before the server listens would leave it listening for good.
    EXPECT_TRUE(runUntil([this] { return server_.is_running(); }));
  }
  ~RealViewHarness() override {
    container_.reset();
    window_.reset();
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }

  std::shared_ptr<ORVView> container() override { return container_; }
  void resizeContainer(double width, double height) override {
    window_->resize(static_cast<int>(width), static_cast<int>(height));
  }
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override {
    return platform_->createWebView(frame);
  }
  bool shows(const std::shared_ptr<ORVView>& container, const std::shared_ptr<ORVView>& subview) override {
    return toolkit_.shows(container, subview);
  }
  ORVMainQueue& mainQueue() override { return platform_->mainQueue(); }
  bool runUntil(const std::function<bool()>& done) override { return toolkit_.runUntil(done, 60); }
  std::string pageUrl(const std::string& name) override { return origin_ + "/" + name; }
  void postFromPage(ORVWebView& webView, const std::string& channel, const std::string& json) override {
    webView.evaluateJavaScript(
        "window.webkit.messageHandlers[" + nlohmann::json(channel).dump() + "].postMessage(" + json + ")",
        nullptr);
  }
  void navigateFromPage(ORVWebView& webView, const std::string& url) override {
    webView.evaluateJavaScript("window.location.href = " + nlohmann::json(url).dump(), nullptr);
  }

 private:
  const ORVRealViewToolkit& toolkit_;
  std::unique_ptr<ORVTestWindow> window_;
  std::shared_ptr<ORVPlatform> platform_;
  std::shared_ptr<ORVView> container_;
  httplib::Server server_;
  std::string origin_;
  std::thread serving_;
};

}  // namespace

ORVViewBackend realViewBackend(const ORVRealViewToolkit& toolkit) {
  return {toolkit.name(), [&toolkit] { return std::make_unique<RealViewHarness>(toolkit); }};
}

}  // namespace orvtest
