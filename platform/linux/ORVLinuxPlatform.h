// The Linux desktop backend of the platform seam: the system clock, the OS
// random source, the GApplication's identifier or the program's name, the XDG documents folder and
// syslog; files through POSIX calls.
// The keychain is the Secret Service, or a private file store where none answers.
// The HTTP client is libcurl (ORVCurlHttpClient).
// The main queue runs on the GLib default main context; web views are
// WebKitGTK web views (platform/gtk/).
#pragma once

#include <memory>

#include "orvane/ORVPlatform.h"
#include "platform/curl/ORVCurlHttpClient.h"
#include "util/ORVMutex.h"

class ORVLinuxPlatform : public ORVPlatform {
 public:
  ORVLinuxPlatform();
  ~ORVLinuxPlatform() override;

  double secondsSince1970() override;
  uint32_t random32() override;
  // The id of the process's default GApplication, else the program's name
  // (g_get_prgname()), else none.
  std::optional<std::string> applicationIdentifier() override;
  // The XDG documents folder ("~" expanded), else none.
  std::optional<std::string> documentsDirectory() override;
  void systemLog(const std::string& message) override;
  // Files through POSIX calls (ORVPosixFileSystem).
  ORVFileSystem& fileSystem() override;
  // Chosen on the first call, per ORVLinuxSettings::keychainBackend(): Auto takes
  // the Secret Service when one answers on the session bus, else the file
  // store under the XDG data folder. The choice holds for this platform's life.
  ORVKeychain& keychain() override;
  // One libcurl client for this platform's life; its thread starts with the first request.
  ORVHttpClient& httpClient() override;
  // The process's one queue on the GLib default main context.
  ORVMainQueue& mainQueue() override;
  // A WebKitGTK web view; nullptr off the main thread or without a display.
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override;

 private:
  orv::Mutex keychainMutex_;
  std::unique_ptr<ORVKeychain> keychain_ ORV_GUARDED_BY(keychainMutex_);  // never replaced once set
  ORVCurlHttpClient httpClient_;           // locks itself
};
