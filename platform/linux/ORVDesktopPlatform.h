// ORVDesktopPlatform: what the platforms of the desktop backends (GTK, Qt)
// share: the system clock, the OS random source, syslog, files through POSIX
// calls, one libcurl client, and the keychain chosen once per the Linux
// keychain settings, between the backend's own OS keychain and the private
// file store. A backend supplies the rest: its main queue and web views, its
// OS keychain, the platform text of the User-Agent, its application
// identifier and documents folder.
#pragma once

#include <memory>
#include <string>

#include "orvane/ORVPlatform.h"
#include "platform/curl/ORVCurlHttpClient.h"
#include "util/ORVMutex.h"

class ORVDesktopPlatform : public ORVPlatform {
 public:
  ~ORVDesktopPlatform() override;

  double secondsSince1970() override;
  // From getrandom(), else from a generator seeded once by std::random_device.
  uint32_t random32() override;
  void systemLog(const std::string& message) override;
  // Files through POSIX calls (ORVPosixFileSystem).
  ORVFileSystem& fileSystem() override;
  // Chosen on the first call, per ORVLinuxSettings::keychainBackend(): Auto
  // takes the backend's OS keychain when it answers, else the file store in
  // ORVLinuxSettings::keychainDirectory(); SecretService always takes the OS
  // keychain, File always the file store. The choice holds for this
  // platform's life.
  ORVKeychain& keychain() override;
  // One libcurl client for this platform's life; its thread starts with the first request.
  ORVHttpClient& httpClient() override;

 protected:
  // `userAgentPlatform` is the platform text of every request's User-Agent ("Linux; GTK 3").
  explicit ORVDesktopPlatform(const std::string& userAgentPlatform);

  // Whether the backend's OS keychain answers now; may take round trips, and
  // is asked without any lock of this platform's held.
  virtual bool systemKeychainAnswers() = 0;
  // A new client of the backend's OS keychain.
  virtual std::unique_ptr<ORVKeychain> makeSystemKeychain() = 0;

 private:
  orv::Mutex keychainMutex_;
  std::unique_ptr<ORVKeychain> keychain_ ORV_GUARDED_BY(keychainMutex_);  // never replaced once set
  ORVCurlHttpClient httpClient_;                                          // locks itself
};
