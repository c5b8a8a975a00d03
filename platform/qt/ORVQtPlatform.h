// The Qt backend of the platform seam: the system clock, the OS random source,
// the QCoreApplication's identity and the documents folder through Qt; syslog
// and files through POSIX calls; the HTTP client is libcurl.
// The keychain is the OS's own through QtKeychain, or the private file store
// where QtKeychain reaches none. The main queue runs on the event loop of the
// QCoreApplication's thread; web views are Qt WebEngine views.
#pragma once

#include <memory>

#include "orvane/ORVPlatform.h"
#include "platform/curl/ORVCurlHttpClient.h"
#include "util/ORVMutex.h"

class ORVQtPlatform : public ORVPlatform {
 public:
  ORVQtPlatform();
  ~ORVQtPlatform() override;

  double secondsSince1970() override;
  uint32_t random32() override;
  // The QCoreApplication's organization domain reversed, then its name, as a
  // bundle identifier reads ("example.com" and "Game": "com.example.Game");
  // the name alone without an organization domain (Qt names an application
  // after its program unless told otherwise); none without an application.
  std::optional<std::string> applicationIdentifier() override;
  // The first of QStandardPaths' documents locations, else none.
  std::optional<std::string> documentsDirectory() override;
  void systemLog(const std::string& message) override;
  // Files through POSIX calls (ORVPosixFileSystem).
  ORVFileSystem& fileSystem() override;
  // Chosen on the first call, per ORVLinuxSettings::keychainBackend(): Auto
  // takes QtKeychain when it reaches a keychain, else the file store in
  // ORVLinuxSettings::keychainDirectory(); SecretService always takes
  // QtKeychain (the Secret Service on Linux). The choice holds for this
  // platform's life.
  ORVKeychain& keychain() override;
  // One libcurl client for this platform's life; its thread starts with the first request.
  ORVHttpClient& httpClient() override;
  // The process's one queue on Qt's event loop.
  ORVMainQueue& mainQueue() override;
  // A Qt WebEngine web view; nullptr off the GUI thread or without a QApplication.
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override;

 private:
  orv::Mutex keychainMutex_;
  std::unique_ptr<ORVKeychain> keychain_ ORV_GUARDED_BY(keychainMutex_);  // never replaced once set
  ORVCurlHttpClient httpClient_;                                          // locks itself
};
