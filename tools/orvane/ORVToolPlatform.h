// ORVToolPlatform: the platform the `orvane` commands install for the
// engine. It is a desktop platform (the Linux desktop's by default, or the Qt
// backend's: clock, random source, libcurl, system log) with three things
// switchable: the web view (the desktop's own, WebKitGTK or Qt WebEngine, or
// the in-memory views whose main queue the command's own loop drains), the
// keychain (the desktop's choice, a private file store in a given folder, or
// one in memory) and the application identifier. It also counts the HTTP
// requests in flight, so that a command can wait for them before it ends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "orvane/ORVPlatform.h"
#include "orvane/testing/ORVMemoryViews.h"

class ORVToolPlatform : public ORVPlatformWrapper {
 public:
  enum class Views { Desktop, Memory };
  enum class Keychain { Desktop, FileStore, Memory };

  struct Options {
    Views views = Views::Desktop;
    Keychain keychain = Keychain::Desktop;
    // The folder of the file store (Keychain::FileStore).
    std::string keychainDirectory;
    // In place of the desktop's application identifier (none: the desktop's).
    std::optional<std::string> applicationIdentifier;
    // The desktop platform underneath (none: ORVPlatform::createDefault()).
    std::shared_ptr<ORVPlatform> desktop;
  };

  // Made on the thread that is to be the main thread: with Views::Memory the
  // in-memory main queue counts this thread as the main thread.
  explicit ORVToolPlatform(const Options& options);
  ~ORVToolPlatform() override;

  std::optional<std::string> applicationIdentifier() override;
  ORVKeychain& keychain() override;
  // The desktop's libcurl client, counted.
  ORVHttpClient& httpClient() override;
  ORVMainQueue& mainQueue() override;
  // A web view of the chosen kind; on the main thread.
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override;

  // The in-memory views (Views::Memory), else nullptr.
  ORVMemoryViews* memoryViews();
  // Called after each task queued on the in-memory main queue, on the thread
  // that queued it: how the command's loop learns that there is work. Set it
  // before the engine runs.
  void setMainQueueWakeup(std::function<void()> wakeup);

  // How many requests sent through httpClient() have not yet ended (their
  // completion has not returned). Any thread.
  int64_t requestsInFlight() const;

 private:
  class CountingHttpClient;
  class WakingMainQueue;

  const Options options_;
  std::unique_ptr<ORVKeychain> keychain_;  // none: the desktop's
  std::unique_ptr<ORVMemoryViews> views_;  // Views::Memory only
  std::unique_ptr<WakingMainQueue> memoryQueue_;
  std::unique_ptr<CountingHttpClient> httpClient_;
};
