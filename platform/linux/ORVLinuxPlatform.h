// The Linux desktop backend of the platform seam: the system clock, the OS
// random source, the GApplication's identifier, the XDG documents folder and
// syslog.
#pragma once

#include "orvane/ORVPlatform.h"

class ORVLinuxPlatform : public ORVPlatform {
 public:
  ORVLinuxPlatform();
  ~ORVLinuxPlatform() override;

  double secondsSince1970() override;
  uint32_t random32() override;
  // The id of the process's default GApplication, or none.
  std::optional<std::string> applicationIdentifier() override;
  // The XDG documents folder ("~" expanded), else none.
  std::optional<std::string> documentsDirectory() override;
  void systemLog(const std::string& message) override;
};
