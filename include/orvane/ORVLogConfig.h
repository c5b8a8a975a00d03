// ORVLogConfig: what the logger prints and where its log file lies.
//
// The host creates one, puts it into its ORVGameContext, and the engine hands
// it to the shared ORVLogger. The logger keeps a reference to this very record:
// a later setLevel() takes effect from the next log call. Every field may be
// read and written from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "orvane/ORVDefines.h"

// Level values. They are compared as numbers, not as a bit mask: a call is
// printed when its level is at least the configured level; 0 prints nothing.
inline constexpr ORVUInteger ORVLogLevelDebug = 1;
inline constexpr ORVUInteger ORVLogLevelInfo = 2;
inline constexpr ORVUInteger ORVLogLevelWarn = 4;
inline constexpr ORVUInteger ORVLogLevelError = 8;
inline constexpr ORVUInteger ORVLogLevelFatal = 16;

class ORV_EXPORT ORVLogConfig {
 public:
  // The user's documents folder joined with "OrvaneGame.log" (or that bare
  // name when the platform reports no documents folder), 1024 KiB, INFO.
  ORVLogConfig();
  // `filePath`, 1024 KiB, INFO.
  explicit ORVLogConfig(std::string filePath);
  // `filePath`, `fileSizeInKB`, INFO.
  ORVLogConfig(std::string filePath, ORVInteger fileSizeInKB);
  ORVLogConfig(std::string filePath, ORVInteger fileSizeInKB, ORVUInteger level);

  ORVLogConfig(const ORVLogConfig&) = delete;
  ORVLogConfig& operator=(const ORVLogConfig&) = delete;

  // Full path of the log file; read by the logger only while it configures.
  std::string filePath() const;
  void setFilePath(std::string filePath);

  // Size limit of the log file in KiB, applied when the logger configures.
  ORVInteger fileSizeInKB() const { return fileSizeInKB_.load(std::memory_order_relaxed); }
  void setFileSizeInKB(ORVInteger size) { fileSizeInKB_.store(size, std::memory_order_relaxed); }

  // The lowest level that is printed; 0 prints nothing.
  ORVUInteger level() const { return level_.load(std::memory_order_relaxed); }
  void setLevel(ORVUInteger level) { level_.store(level, std::memory_order_relaxed); }

 private:
  // Replaced whole and read through std::atomic_load/std::atomic_store, so a
  // reader always gets one path or the other.
  std::shared_ptr<const std::string> filePath_;
  std::atomic<ORVInteger> fileSizeInKB_;
  std::atomic<ORVUInteger> level_;
};
