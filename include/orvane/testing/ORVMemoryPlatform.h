// ORVMemoryPlatform: a platform whose clock, random source, identity and
// folders a test sets by hand, and whose system log it reads back. Its
// keychain is an ORVMemoryKeychain; its views and main queue are an
// ORVMemoryViews, whose main queue the test drains. Its files are the real
// files of the OS.
// Every operation is safe to call from several threads at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "orvane/testing/ORVMemoryHttpClient.h"
#include "orvane/testing/ORVMemoryKeychain.h"
#include "orvane/testing/ORVMemoryViews.h"

class ORV_EXPORT ORVMemoryPlatform : public ORVPlatform {
 public:
  // The clock starts at 1700000000 s (2023-11-14 22:13:20 UTC); random numbers
  // come from a fixed-seed generator; no application identifier; the documents
  // folder is none.
  ORVMemoryPlatform();
  ~ORVMemoryPlatform() override;

  double secondsSince1970() override;
  uint32_t random32() override;
  std::optional<std::string> applicationIdentifier() override;
  std::optional<std::string> documentsDirectory() override;
  void systemLog(const std::string& message) override;
  // The real files of the OS, as the Linux backend reaches them: the log file
  // tests check what lands on disk, its mode, and a full or read-only disk.
  ORVFileSystem& fileSystem() override;
  ORVKeychain& keychain() override;
  ORVHttpClient& httpClient() override;
  ORVMainQueue& mainQueue() override;
  // A web view of memoryViews(); on any thread.
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override;

  // The clock stands still at `seconds` until set or advanced again.
  void setSecondsSince1970(double seconds);
  void advance(double seconds);
  // The next random32() answers `value` (once); later calls draw again.
  void setNextRandom(uint32_t value);
  void setApplicationIdentifier(std::optional<std::string> identifier);
  void setDocumentsDirectory(std::optional<std::string> path);
  // Every systemLog() notice so far, in order.
  std::vector<std::string> systemLogLines() const;
  // The keychain that keychain() hands out, for a test to inspect or to make fail.
  ORVMemoryKeychain& memoryKeychain();
  // The HTTP client that httpClient() hands out, for a test to script and inspect.
  ORVMemoryHttpClient& memoryHttpClient();
  // The views, web views and main queue, for a test to drive and inspect.
  ORVMemoryViews& memoryViews();

 private:
  struct Locked;  // clock, random source, identity, folders and system log, under their lock
  const std::unique_ptr<Locked> locked_;
  ORVMemoryViews views_;            // locks itself; outlives the HTTP client's last completions
  ORVMemoryKeychain keychain_;      // locks itself
  ORVMemoryHttpClient httpClient_;  // locks itself
};
