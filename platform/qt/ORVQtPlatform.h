// The Qt backend of the platform seam: the desktop platform
// (ORVDesktopPlatform: the system clock, the OS random source, syslog, POSIX
// files, libcurl, the keychain choice) with the QCoreApplication's identity
// and the documents folder through Qt. The OS keychain is the OS's own
// through QtKeychain. The main queue runs on the event loop of the
// QCoreApplication's thread; web views are Qt WebEngine views.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/ORVDesktopPlatform.h"

class ORVQtPlatform : public ORVDesktopPlatform {
 public:
  ORVQtPlatform();
  ~ORVQtPlatform() override;

  // The QCoreApplication's organization domain reversed, then its name, as a
  // bundle identifier reads ("example.com" and "Game": "com.example.Game");
  // the name alone without an organization domain (Qt names an application
  // after its program unless told otherwise); none without an application.
  std::optional<std::string> applicationIdentifier() override;
  // The first of QStandardPaths' documents locations, else none.
  std::optional<std::string> documentsDirectory() override;
  // The process's one queue on Qt's event loop.
  ORVMainQueue& mainQueue() override;
  // A Qt WebEngine web view; nullptr off the GUI thread or without a QApplication.
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override;

 protected:
  // QtKeychain, when it reaches a keychain (the Secret Service on Linux).
  bool systemKeychainAnswers() override;
  std::unique_ptr<ORVKeychain> makeSystemKeychain() override;
};
