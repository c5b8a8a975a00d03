// The Qt backend's platform, and ORVQt::createPlatform() that hands it to a host.
#include "platform/qt/ORVQtPlatform.h"

#include <syslog.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <chrono>

#include "orvane/linux/ORVLinuxSettings.h"
#include "orvane/qt/ORVQt.h"
#include "platform/linux/ORVPosixFileSystem.h"
#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtWebView.h"
#include "platform/securestore/ORVFileKeychain.h"
#include "platform/securestore/ORVQtKeychain.h"

ORVQtPlatform::ORVQtPlatform() { httpClient_.setUserAgentPlatform("Linux; Qt"); }
ORVQtPlatform::~ORVQtPlatform() = default;

double ORVQtPlatform::secondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

uint32_t ORVQtPlatform::random32() { return QRandomGenerator::system()->generate(); }

std::optional<std::string> ORVQtPlatform::applicationIdentifier() {
  if (!QCoreApplication::instance()) return std::nullopt;
  const QString domain = QCoreApplication::organizationDomain();
  const QString name = QCoreApplication::applicationName();
  if (name.isEmpty()) return std::nullopt;
  // Without a domain the name alone (Qt's default is the program's) tells one host from another.
  if (domain.isEmpty()) return name.toStdString();
  QStringList parts = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  std::reverse(parts.begin(), parts.end());
  parts.append(name);
  return parts.join(QLatin1Char('.')).toStdString();
}

std::optional<std::string> ORVQtPlatform::documentsDirectory() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

void ORVQtPlatform::systemLog(const std::string& message) {
  syslog(LOG_USER | LOG_NOTICE, "%s", message.c_str());
}

ORVFileSystem& ORVQtPlatform::fileSystem() { return ORVPosixFileSystem::shared(); }

ORVKeychain& ORVQtPlatform::keychain() {
  {
    orv::MutexLock lock(&keychainMutex_);
    if (keychain_) return *keychain_;
  }
  // Asking the keychain takes round trips: done without the lock, so two
  // first callers may both ask; the first to finish decides.
  std::unique_ptr<ORVKeychain> chosen;
  auto backend = ORVLinuxSettings::keychainBackend();
  if (backend == ORVLinuxSettings::KeychainBackend::SecretService ||
      (backend == ORVLinuxSettings::KeychainBackend::Auto && ORVQtKeychain::isAvailable())) {
    chosen = std::make_unique<ORVQtKeychain>();
  } else {
    chosen = std::make_unique<ORVFileKeychain>(ORVLinuxSettings::keychainDirectory());
  }
  orv::MutexLock lock(&keychainMutex_);
  if (!keychain_) keychain_ = std::move(chosen);
  return *keychain_;
}

ORVHttpClient& ORVQtPlatform::httpClient() { return httpClient_; }

ORVMainQueue& ORVQtPlatform::mainQueue() { return ORVQtMainQueue::shared(); }

std::shared_ptr<ORVWebView> ORVQtPlatform::createWebView(const ORVRect& frame) {
  return ORVQtWebView::create(frame);
}

std::shared_ptr<ORVPlatform> ORVQt::createPlatform() { return std::make_shared<ORVQtPlatform>(); }
