// ORVPlatform: every facility of the operating system that the library uses,
// behind one interface, the way a storage engine reaches its OS through one Env.
//
// The library holds one current platform: the Linux desktop backend unless the
// host (or a test) installs another with ORVPlatform::setCurrent() before it
// sets the engine up. A host on another OS implements this interface; nothing
// above the platform layer knows which backend runs. Every operation may be
// called from any thread unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orvane/ORVDefines.h"
#include "orvane/ORVHttpClient.h"
#include "orvane/ORVKeychain.h"
#include "orvane/ORVMainQueue.h"
#include "orvane/ORVView.h"

class ORV_EXPORT ORVPlatform {
 public:
  virtual ~ORVPlatform();

  // --- clock and random
  // Wall-clock time as seconds since 1970-01-01 00:00:00 UTC.
  virtual double secondsSince1970() = 0;
  // A uniformly distributed 32-bit random number.
  virtual uint32_t random32() = 0;

  // --- application identity, folders, system log
  // The application's identifier (a bundle identifier's analogue), or none.
  virtual std::optional<std::string> applicationIdentifier() = 0;
  // The user's documents folder, as an absolute path, or none.
  virtual std::optional<std::string> documentsDirectory() = 0;
  // Writes one notice to the platform's system log.
  virtual void systemLog(const std::string& message) = 0;

  // --- keychain
  // The keychain of this platform, owned by the platform and alive as long as it is.
  virtual ORVKeychain& keychain() = 0;

  // --- HTTP client
  // The HTTP client of this platform, owned by the platform and alive as long as it is.
  virtual ORVHttpClient& httpClient() = 0;

  // --- main thread and views
  // The main queue of this platform, owned by the platform and alive as long as it is.
  virtual ORVMainQueue& mainQueue() = 0;
  // A new web view with `frame` and the default configuration, not yet in a
  // container; nullptr when the platform cannot make one now (no display, or
  // not called on the main thread). Main thread.
  virtual std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) = 0;

  // The platform the library uses now: the one installed last, or the
  // default backend (created on first use) when none was installed.
  static std::shared_ptr<ORVPlatform> current();
  // Installs `platform` for every later use; nullptr returns to the default.
  static void setCurrent(std::shared_ptr<ORVPlatform> platform);
  // A new instance of the default backend of this OS.
  static std::shared_ptr<ORVPlatform> createDefault();
};

// Forwards every call to another platform, so that a host or a test overrides
// only the calls it needs (say, a clock that stands still).
class ORV_EXPORT ORVPlatformWrapper : public ORVPlatform {
 public:
  explicit ORVPlatformWrapper(std::shared_ptr<ORVPlatform> target) : target_(std::move(target)) {}

  double secondsSince1970() override { return target_->secondsSince1970(); }
  uint32_t random32() override { return target_->random32(); }
  std::optional<std::string> applicationIdentifier() override { return target_->applicationIdentifier(); }
  std::optional<std::string> documentsDirectory() override { return target_->documentsDirectory(); }
  void systemLog(const std::string& message) override { target_->systemLog(message); }
  ORVKeychain& keychain() override { return target_->keychain(); }
  ORVHttpClient& httpClient() override { return target_->httpClient(); }
  ORVMainQueue& mainQueue() override { return target_->mainQueue(); }
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override { return target_->createWebView(frame); }

  const std::shared_ptr<ORVPlatform>& target() const { return target_; }

 private:
  std::shared_ptr<ORVPlatform> target_;
};
