// The rules every backend's views follow (ORVView.h), as one parameterised
// suite. A backend takes part with a harness that plays the host and the
// page around its views, and each test program instantiates the suite for
// the backends it can reach:
//   INSTANTIATE_TEST_SUITE_P(Gtk, ORVViewContractTest,
//                            ::testing::Values(realViewBackend(gtkToolkit())), viewBackendName);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "orvane/ORVMainQueue.h"
#include "orvane/ORVView.h"

// The host and the page around one backend's views. Used on the main thread,
// which is the test's own.
class ORVViewHarness {
 public:
  virtual ~ORVViewHarness() = default;
  // The host's container, shown at bounds of a size above zero.
  virtual std::shared_ptr<ORVView> container() = 0;
  // The host gives the container a new size; its bounds follow, at once or
  // once the main queue has run.
  virtual void resizeContainer(double width, double height) = 0;
  // A new web view of this backend, not yet in a container.
  virtual std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) = 0;
  // Whether `subview` is shown inside `container` now.
  virtual bool shows(const std::shared_ptr<ORVView>& container, const std::shared_ptr<ORVView>& subview) = 0;
  virtual ORVMainQueue& mainQueue() = 0;
  // Runs the main queue until `done` answers true; false when it did not
  // within a minute.
  virtual bool runUntil(const std::function<bool()>& done) = 0;
  // The address of a small page called `name` that a web view can show.
  virtual std::string pageUrl(const std::string& name) = 0;
  // The page shown in `webView` posts the JSON value `json` to `channel`.
  virtual void postFromPage(ORVWebView& webView, const std::string& channel, const std::string& json) = 0;
  // The page shown in `webView` sends its top frame to `url`.
  virtual void navigateFromPage(ORVWebView& webView, const std::string& url) = 0;
};

// One view backend as a test parameter.
struct ORVViewBackend {
  std::string name;
  std::function<std::unique_ptr<ORVViewHarness>()> makeHarness;
};

inline void PrintTo(const ORVViewBackend& backend, std::ostream* out) { *out << backend.name; }

inline std::string viewBackendName(const ::testing::TestParamInfo<ORVViewBackend>& info) {
  return info.param.name;
}

class ORVViewContractTest : public ::testing::TestWithParam<ORVViewBackend> {
 protected:
  void SetUp() override {
    harness_ = GetParam().makeHarness();
    ASSERT_NE(harness_, nullptr);
    container_ = harness_->container();
    ASSERT_NE(container_, nullptr);
    ASSERT_GT(container_->bounds().width, 0);
  }
  void TearDown() override {
    container_.reset();
    harness_.reset();
  }

  // A web view at the container's bounds, inside it.
  std::shared_ptr<ORVWebView> webViewInContainer() {
    auto webView = harness_->createWebView(container_->bounds());
    EXPECT_NE(webView, nullptr);
    if (webView) {
      EXPECT_TRUE(container_->addSubview(webView));
    }
    return webView;
  }

  // Runs the main queue until a task queued now has run: whatever was queued
  // before it has run too.
  void settle() {
    bool ran = false;
    harness_->mainQueue().async([&ran] { ran = true; });
    EXPECT_TRUE(harness_->runUntil([&ran] { return ran; }));
  }

  std::unique_ptr<ORVViewHarness> harness_;
  std::shared_ptr<ORVView> container_;
};
