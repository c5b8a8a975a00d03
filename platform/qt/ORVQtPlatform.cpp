// The Qt backend's platform, and ORVQt::createPlatform() that hands it to a host.
#include "platform/qt/ORVQtPlatform.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

#include "orvane/qt/ORVQt.h"
#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtWebView.h"
#include "platform/securestore/ORVQtKeychain.h"

ORVQtPlatform::ORVQtPlatform() : ORVDesktopPlatform("Linux; Qt") {}
ORVQtPlatform::~ORVQtPlatform() = default;

// Read from Qt at each call, so a name or domain the host sets later changes the answer.
std::optional<std::string> ORVQtPlatform::applicationIdentifier() {
  if (!QCoreApplication::instance()) return std::nullopt;
  const QString domain = QCoreApplication::organizationDomain();
  const QString name = QCoreApplication::applicationName();
  if (name.isEmpty()) return std::nullopt;
  // Without a domain the name alone (Qt's default is the program's) tells one host from another.
  if (domain.isEmpty()) return name.toStdString();
  // Skipping empty parts keeps a stray dot in the domain from leaving an empty part in the
  // identifier. "games.example.com" with "Tiles" splits into three parts, reverses to com,
  // example, games, and gives "com.example.games.Tiles". The name is added after the reversal, so
  // dots of its own keep their order.
  QStringList parts = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  std::reverse(parts.begin(), parts.end());
  parts.append(name);
  return parts.join(QLatin1Char('.')).toStdString();
}

std::optional<std::string> ORVQtPlatform::documentsDirectory() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Qt answers an empty path when it can determine no location; a path it does answer need not
  // exist yet.
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

// The queue is never destroyed, so the reference outlives this platform.
ORVMainQueue& ORVQtPlatform::mainQueue() { return ORVQtMainQueue::shared(); }

std::shared_ptr<ORVWebView> ORVQtPlatform::createWebView(const ORVRect& frame) {
  return ORVQtWebView::create(frame);
}

bool ORVQtPlatform::systemKeychainAnswers() { return ORVQtKeychain::isAvailable(); }

std::unique_ptr<ORVKeychain> ORVQtPlatform::makeSystemKeychain() { return std::make_unique<ORVQtKeychain>(); }

// Each call makes a new platform, but they share the process's one main queue.
std::shared_ptr<ORVPlatform> ORVQt::createPlatform() { return std::make_shared<ORVQtPlatform>(); }
