// What every desktop backend's platform does alike (ORVPlatform.h,
// ORVLinuxSettings.h), as one parameterised suite: its clock and random
// source, the XDG documents folder, being the program's default platform,
// and the keychain its settings choose. Each backend's test program
// instantiates it:
//   INSTANTIATE_TEST_SUITE_P(Linux, ORVPlatformContractTest,
//                            ::testing::Values(linuxPlatformBackend()), platformBackendName);
// A program runs each case as a process of its own, so a case that changes
// the environment changes it for itself alone.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "orvane/ORVPlatform.h"

// One backend's platform as a test parameter.
struct ORVPlatformBackend {
  std::string name;
  // A new platform of this backend, as the backend hands one to a host.
  std::function<std::shared_ptr<ORVPlatform>()> make;
  // Whether `platform` is one of this backend's.
  std::function<bool(ORVPlatform&)> isOwn;
  // Whether `keychain` is the backend's OS keychain (not the file store).
  std::function<bool(ORVKeychain&)> isSystemKeychain;
};

inline void PrintTo(const ORVPlatformBackend& backend, std::ostream* out) { *out << backend.name; }

inline std::string platformBackendName(const ::testing::TestParamInfo<ORVPlatformBackend>& info) {
  return info.param.name;
}

class ORVPlatformContractTest : public ::testing::TestWithParam<ORVPlatformBackend> {
 protected:
  std::shared_ptr<ORVPlatform> makePlatform() {
    auto platform = GetParam().make();
    EXPECT_NE(platform, nullptr);
    return platform;
  }
};
