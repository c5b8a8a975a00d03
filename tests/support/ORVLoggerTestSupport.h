// Test support for the logger: a fresh logger over the in-memory platform,
// a temporary folder (checked for the canary token before it goes), and
// helpers to read files and the console back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orvane/ORVLogger.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/support/ORVTestFolder.h"

class ORVLoggerTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    ORVPlatform::setCurrent(platform_);
    dir_ = orvtest::makeTestFolder("orvane-log");
    ASSERT_FALSE(dir_.empty());
    logger_ = std::make_unique<ORVLogger>();
    logger_->setFormatter(std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, "en_US", "UTC"));
  }

  void TearDown() override {
    logger_.reset();
    orvtest::removeTestFolder(dir_);
    ORVPlatform::setCurrent(nullptr);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void write(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // Runs every append queued so far.
  void drain() { logger_->writeQueue()->waitUntilIdle(); }
  // The console output since CaptureStdout(), once the logger has written all it was given.
  std::string capturedConsole() {
    drain();
    return ::testing::internal::GetCapturedStdout();
  }

  void info(const std::string& message) { logger_->print("Test", ORVLogLevelInfo, "run", 7, message); }

  std::shared_ptr<ORVMemoryPlatform> platform_;
  std::string dir_;
  std::unique_ptr<ORVLogger> logger_;
};
