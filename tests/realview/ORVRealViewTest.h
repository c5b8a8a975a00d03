// The base fixture of the real-view cases: the toolkit that is the case's
// parameter, and a shown window of it holding a container view.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/realview/ORVRealViewToolkit.h"

namespace orvtest {

class ORVRealViewTest : public ::testing::TestWithParam<const ORVRealViewToolkit*> {
 protected:
  void SetUp() override {
    std::string error;
    window_ = toolkit().openWindow(&error);
    ASSERT_NE(window_, nullptr) << error;
    container_ = window_->container();
    ASSERT_NE(container_, nullptr);
    ASSERT_TRUE(runUntil([&] { return container_->bounds().width >= 400; }));
  }

  // Drops the container, then closes the window.
  void TearDown() override {
    container_.reset();
    window_.reset();
  }

  const ORVRealViewToolkit& toolkit() const { return *GetParam(); }
  bool runUntil(const std::function<bool()>& done, int seconds = 60) const {
    return toolkit().runUntil(done, seconds);
  }
  int childCount() const { return window_->childCount(); }

  std::unique_ptr<ORVTestWindow> window_;
  std::shared_ptr<ORVView> container_;
};

}  // namespace orvtest
