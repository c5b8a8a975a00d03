// Test support for the logger: a fresh logger over the in-memory platform,
// a temporary folder, and helpers to read files and the console back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orvane/ORVLogger.h"
#include "orvane/testing/ORVTesting.h"

class ORVLoggerTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    ORVPlatform::setCurrent(platform_);
    char pattern[] = "/tmp/orvane-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    logger_ = std::make_unique<ORVLogger>();
    logger_->setFormatter(std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, "en_US", "UTC"));
  }

  void TearDown() override {
    logger_.reset();
    std::filesystem::remove_all(dir_);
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

  void info(const std::string& message) { logger_->print("Test", ORVLogLevelInfo, "run", 7, message); }

  std::shared_ptr<ORVMemoryPlatform> platform_;
  std::string dir_;
  std::unique_ptr<ORVLogger> logger_;
};
