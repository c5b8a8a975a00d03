// The keychain through QtKeychain: one record per service and a list of the
// services, read and written by jobs on the process's one QtKeychain thread.
#include "platform/securestore/ORVQtKeychain.h"

#include <qt6keychain/keychain.h>

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "platform/securestore/ORVKeychainRecord.h"
#include "platform/securestore/ORVSessionBus.h"

namespace {

constexpr const char orvLogClass[] = "ORVQtKeychain";

constexpr const char kIndexFormat[] = "orvane-keychain-services";
constexpr int kFormatVersion = 1;
constexpr const char kIndexKey[] = "services";
// A record holds its items' values under "value".
constexpr auto kValueMember = ORVKeychainRecord::ValueMember::kValue;
// A keychain that has not answered in a minute is taken as absent.
constexpr std::chrono::milliseconds kJobTimeout{60 * 1000};
constexpr int kLockTimeoutMs = 10 * 1000;

// --- jobs

// What a job ended with, copied out of Qt's implicitly shared strings: the
// job and its strings go on the job's thread, the outcome on the caller's.
struct JobOutcome {
  QKeychain::Error error = QKeychain::OtherError;
  std::string message;
  std::string data;  // a read job's secret
};

// The thread that runs every QtKeychain job of the library, made on first use
// and never stopped: a job that outlives its caller's wait still ends there.
class JobThread {
 public:
  static JobThread& shared() {
    static JobThread* thread = new JobThread;
    return *thread;
  }

  // Makes a job with `make` on this thread, starts it and waits up to
  // `timeout` for its end: none when it did not end in time.
  std::optional<JobOutcome> run(std::function<QKeychain::Job*()> make, std::chrono::milliseconds timeout) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Where the keychain is a service on the session bus, an unknown bus would be autolaunched.
    if (!orv::sessionBusKnown()) return JobOutcome{QKeychain::NoBackendAvailable, "no session bus", {}};
#endif
    auto waiter = std::make_shared<Waiter>();
    {
      orv::MutexLock lock(&requestsMutex_);
      requests_.push_back({std::move(make), waiter});
    }
    // The request itself crosses under requestsMutex_; the posted call only
    // wakes this thread for it, one call per request.
    QMetaObject::invokeMethod(
        context_, [] { shared().startNext(); }, Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    orv::MutexLock lock(&waiter->mutex);
    while (!waiter->outcome) {
      if (!waiter->ended.waitUntil(waiter->mutex, deadline) && !waiter->outcome) return std::nullopt;
    }
    return std::move(*waiter->outcome);
  }

 private:
  struct Waiter {
    orv::Mutex mutex;
    orv::CondVar ended;
    std::optional<JobOutcome> outcome ORV_GUARDED_BY(mutex);
  };
  struct Request {
    std::function<QKeychain::Job*()> make;
    std::shared_ptr<Waiter> waiter;
  };

  JobThread() : thread_(new QThread), context_(new QObject) {
    thread_->setObjectName(QStringLiteral("ORVQtKeychain"));
    context_->moveToThread(thread_);
    thread_->start();
  }

  // On this thread: makes and starts the job of the oldest request.
  void startNext() {
    Request request;
    {
      orv::MutexLock lock(&requestsMutex_);
      if (requests_.empty()) return;
      request = std::move(requests_.front());
      requests_.pop_front();
    }
    QKeychain::Job* job = request.make();
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [waiter = request.waiter](QKeychain::Job* done) {
      JobOutcome outcome{done->error(), done->errorString().toStdString(), {}};
      if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
        outcome.data = read->binaryData().toStdString();
      orv::MutexLock lock(&waiter->mutex);
      waiter->outcome = std::move(outcome);
      waiter->ended.notifyAll();
    });
    job->start();
  }

  QThread* const thread_;   // runs its own event loop for the life of the process
  QObject* const context_;  // lives on thread_: where each job is made
  orv::Mutex requestsMutex_;
  std::deque<Request> requests_ ORV_GUARDED_BY(requestsMutex_);
};

int32_t statusFor(const std::optional<JobOutcome>& outcome, const char* operation) {
  if (!outcome) {
    ORV_LOG_ERROR(orv::format("%s: the keychain did not answer", operation));
    return ORVErrSecNotAvailable;
  }
  if (outcome->error == QKeychain::NoError) return ORVErrSecSuccess;
  if (outcome->error == QKeychain::EntryNotFound) return ORVErrSecItemNotFound;
  ORV_LOG_ERROR(orv::format("%s failed: %s", operation, outcome->message.c_str()));
  switch (outcome->error) {
    case QKeychain::AccessDeniedByUser:
      return ORVErrSecUserCanceled;
    case QKeychain::AccessDenied:
      return ORVErrSecInteractionNotAllowed;
    case QKeychain::NoBackendAvailable:
      return ORVErrSecNotAvailable;
    case QKeychain::NotImplemented:
      return ORVErrSecUnimplemented;
    default:
      return ORVErrSecIO;
  }
}

// The secret stored under `key` in `service` into *data: 0, ORVErrSecItemNotFound or another status.
int32_t readSecret(const char* service, const std::string& key, std::string* data) {
  auto outcome = JobThread::shared().run(
      [service, key] {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf8(service));
        job->setKey(QString::fromStdString(key));
        return job;
      },
      kJobTimeout);
  int32_t status = statusFor(outcome, "read");
  if (status == ORVErrSecSuccess) *data = std::move(outcome->data);
  return status;
}

int32_t writeSecret(const char* service, const std::string& key, const std::string& text) {
  return statusFor(JobThread::shared().run(
                       [service, key, text] {
                         auto* job = new QKeychain::WritePasswordJob(QString::fromUtf8(service));
                         job->setKey(QString::fromStdString(key));
                         job->setTextData(QString::fromStdString(text));
                         return job;
                       },
                       kJobTimeout),
                   "write");
}

int32_t deleteSecret(const char* service, const std::string& key) {
  int32_t status = statusFor(JobThread::shared().run(
                                 [service, key] {
                                   auto* job = new QKeychain::DeletePasswordJob(QString::fromUtf8(service));
                                   job->setKey(QString::fromStdString(key));
                                   return job;
                                 },
                                 kJobTimeout),
                             "delete");
  // What is gone already is what deleting wanted.
  return status == ORVErrSecItemNotFound ? ORVErrSecSuccess : status;
}

// --- records

using StoredItem = ORVKeychainRecord::Item;

// The items of a record; a record that is not one of this store's (damaged,
// or another service's) reads as holding none, and the next add replaces it.
std::vector<StoredItem> decodeRecord(const std::string& service, const std::string& text) {
  auto record = ORVKeychainRecord::decode(text, kValueMember);
  if (record && record->service == service) return std::move(record->items);
  ORV_LOG_ERROR("the record of a service cannot be read; it holds no items until the next add");
  return {};
}

// The items stored for `service` (none when it has no record): 0 or a status.
int32_t readItems(const std::string& service, std::vector<StoredItem>* items) {
  std::string text;
  int32_t status = readSecret(ORVQtKeychain::kRecordService, service, &text);
  items->clear();
  if (status == ORVErrSecItemNotFound) return ORVErrSecSuccess;
  if (status == ORVErrSecSuccess) *items = decodeRecord(service, text);
  return status;
}

// Replaces the record of `service` with `items`, or deletes it when there are none.
int32_t writeItems(const std::string& service, const std::vector<StoredItem>& items) {
  if (items.empty()) return deleteSecret(ORVQtKeychain::kRecordService, service);
  return writeSecret(ORVQtKeychain::kRecordService, service,
                     ORVKeychainRecord{service, items}.encode(kValueMember));
}

// The services that hold records, in the order they were first added.
int32_t readIndex(std::vector<std::string>* services) {
  std::string text;
  services->clear();
  int32_t status = readSecret(ORVQtKeychain::kIndexService, kIndexKey, &text);
  if (status == ORVErrSecItemNotFound) return ORVErrSecSuccess;
  if (status != ORVErrSecSuccess) return status;
  auto root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  // Compared, not read: a member of another type than the list's reads as damaged.
  if (root.is_object() && root.contains("format") && root["format"] == kIndexFormat &&
      root.contains("services") && root["services"].is_array()) {
    for (const auto& service : root["services"]) {
      if (service.is_string()) services->push_back(service.get<std::string>());
    }
  } else {
    ORV_LOG_ERROR("the list of services cannot be read; queries without a service find no items");
  }
  return ORVErrSecSuccess;
}

int32_t writeIndex(const std::vector<std::string>& services) {
  if (services.empty()) return deleteSecret(ORVQtKeychain::kIndexService, kIndexKey);
  return writeSecret(
      ORVQtKeychain::kIndexService, kIndexKey,
      nlohmann::json{{"format", kIndexFormat}, {"version", kFormatVersion}, {"services", services}}.dump());
}

// The services a query may find items in: its own, or every listed one.
int32_t candidateServices(const ORVKeychainQuery& query, std::vector<std::string>* services) {
  if (query.service) {
    *services = {*query.service};
    return ORVErrSecSuccess;
  }
  return readIndex(services);
}

// The lock other processes' writers take too, in the user's private runtime folder.
class ProcessLock {
 public:
  ProcessLock() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return;
    file_ = std::make_unique<QLockFile>(folder + QStringLiteral("/orvane-qtkeychain.lock"));
    if (!file_->tryLock(kLockTimeoutMs)) {
      ORV_LOG_ERROR(
          orv::format("cannot take the keychain's lock file (error %d)", static_cast<int>(file_->error())));
      file_.reset();
    }
  }
  bool held() const { return file_ != nullptr; }

 private:
  std::unique_ptr<QLockFile> file_;  // unlocks as it goes
};

}  // namespace

ORVQtKeychain::ORVQtKeychain() = default;
ORVQtKeychain::~ORVQtKeychain() = default;

bool ORVQtKeychain::isAvailable(int timeoutMs) {
  auto outcome = JobThread::shared().run(
      [] {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf8(kIndexService));
        job->setKey(QString::fromUtf8(kIndexKey));
        return job;
      },
      std::chrono::milliseconds(timeoutMs));
  if (!outcome) {
    ORV_LOG_DEBUG("no keychain answered QtKeychain in time");
    return false;
  }
  if (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound) return true;
  ORV_LOG_DEBUG(orv::format("no keychain through QtKeychain: %s", outcome->message.c_str()));
  return false;
}

int32_t ORVQtKeychain::addItem(const ORVKeychainQuery& attributes) {
  if (int32_t status = attributes.validate()) return status;
  const std::string service = attributes.service.value_or("");
  const std::string account = attributes.account.value_or("");
  orv::MutexLock lock(&writeMutex_);
  ProcessLock processLock;
  if (!processLock.held()) return ORVErrSecIO;

  std::vector<StoredItem> items;
  if (int32_t status = readItems(service, &items)) return status;
  for (const auto& item : items) {
    if (item.account == account) return ORVErrSecDuplicateItem;
  }
  if (items.empty()) {
    // Listed before its record is written: a listed service without a record holds no items.
    std::vector<std::string> services;
    if (int32_t status = readIndex(&services)) return status;
    if (std::find(services.begin(), services.end(), service) == services.end()) {
      services.push_back(service);
      if (int32_t status = writeIndex(services)) return status;
    }
  }
  items.push_back({account, attributes.accessible.value_or(ORVKeychainAccessibility::AfterFirstUnlock),
                   attributes.valueData.value_or(std::vector<uint8_t>{})});
  return writeItems(service, items);
}

int32_t ORVQtKeychain::copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) {
  if (int32_t status = query.validate()) return status;
  if (query.matchLimit == ORVKeychainMatchLimit::All) return ORVErrSecParam;
  std::vector<std::string> services;
  if (int32_t status = candidateServices(query, &services)) return status;
  for (const auto& service : services) {
    std::vector<StoredItem> items;
    if (int32_t status = readItems(service, &items)) return status;
    for (auto& item : items) {
      if (!query.matches(service, item.account, item.accessible)) continue;
      if (query.returnData && result) *result = std::move(item.data);
      return ORVErrSecSuccess;
    }
  }
  return ORVErrSecItemNotFound;
}

int32_t ORVQtKeychain::deleteItems(const ORVKeychainQuery& query) {
  if (int32_t status = query.validate()) return status;
  orv::MutexLock lock(&writeMutex_);
  ProcessLock processLock;
  if (!processLock.held()) return ORVErrSecIO;

  std::vector<std::string> services;
  if (int32_t status = candidateServices(query, &services)) return status;
  bool deleted = false;
  std::vector<std::string> emptied;
  for (const auto& service : services) {
    std::vector<StoredItem> items;
    if (int32_t status = readItems(service, &items)) return status;
    const size_t before = items.size();
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const StoredItem& item) {
                                 return query.matches(service, item.account, item.accessible);
                               }),
                items.end());
    if (items.size() == before) continue;
    if (int32_t status = writeItems(service, items)) return status;
    deleted = true;
    if (items.empty()) emptied.push_back(service);
  }
  if (!emptied.empty()) {
    // A service left listed without a record holds no items, so a failure here loses nothing.
    std::vector<std::string> listed;
    if (readIndex(&listed) == ORVErrSecSuccess) {
      listed.erase(std::remove_if(listed.begin(), listed.end(),
                                  [&](const std::string& service) {
                                    return std::find(emptied.begin(), emptied.end(), service) !=
                                           emptied.end();
                                  }),
                   listed.end());
      writeIndex(listed);
    }
  }
  return deleted ? ORVErrSecSuccess : ORVErrSecItemNotFound;
}
