// ORVMemoryPlatform: a platform whose clock, random source, identity and
// folders a test sets by hand, and whose system log it reads back.
// Every operation is safe to call from several threads at once.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVPlatform.h"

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

  // The clock stands still at `seconds` until set or advanced again.
  void setSecondsSince1970(double seconds);
  void advance(double seconds);
  // The next random32() answers `value` (once); later calls draw again.
  void setNextRandom(uint32_t value);
  void setApplicationIdentifier(std::optional<std::string> identifier);
  void setDocumentsDirectory(std::optional<std::string> path);
  // Every systemLog() notice so far, in order.
  std::vector<std::string> systemLogLines() const;

 private:
  mutable std::mutex mutex_;
  double now_;                                   // guarded by mutex_
  std::optional<uint32_t> nextRandom_;           // guarded by mutex_
  uint64_t randomState_;                         // guarded by mutex_
  std::optional<std::string> applicationId_;     // guarded by mutex_
  std::optional<std::string> documents_;         // guarded by mutex_
  std::vector<std::string> systemLog_;           // guarded by mutex_
};
