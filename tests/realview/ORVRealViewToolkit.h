// What a test of the real game views needs of a toolkit: a shown window
// holding a container view, its main loop, its web engine's processes and a
// watch on the objects a web view owns. The tests' bodies in this folder are
// written once against it; each toolkit's test program implements it and
// instantiates the cases with it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "orvane/ORVView.h"

namespace orvtest {

// A shown 400x300 window whose only child is a container view. Closing it
// (its destruction) destroys the window and runs the main loop until idle.
class ORVTestWindow {
 public:
  virtual ~ORVTestWindow() = default;
  virtual std::shared_ptr<ORVView> container() const = 0;
  // Asks for a new size of the window and the container in it.
  virtual void resize(int width, int height) = 0;
  // Destroys the toolkit's window, and the container's widget in it, now, as
  // a host may before it drops its views.
  virtual void destroyWindow() = 0;
  // The toolkit widgets standing directly in the container.
  virtual int childCount() const = 0;
};

// Counts the toolkit objects of web views it watches that are not freed yet.
class ORVWebViewObjectWatch {
 public:
  virtual ~ORVWebViewObjectWatch() = default;
  // Watches the web view's widget and the page state it owns (two objects).
  virtual void watch(const std::shared_ptr<ORVWebView>& webView) = 0;
  virtual int watched() const = 0;
  virtual int alive() const = 0;
};

// Why a load fails, in the ways every web engine tells.
enum class ORVLoadFailureCause { ClosedPort, UnknownAuthority, PeerWithoutTls };

// How a toolkit's web engine tells a load that failed for a cause: its error
// domain, its code where the engine gives a fixed one, and a part of its message.
struct ORVExpectedLoadFailure {
  std::string domain;
  std::optional<int64_t> code;
  std::string messageHolds;
};

// Where a web view keeps its website data: the web engine's store (WebKit's
// web context, Qt's profile) and the folders it writes.
struct ORVWebsiteDataStore {
  const void* store = nullptr;  // the same for views that share one
  bool isDefault = false;       // the toolkit's own default store
  bool ephemeral = false;       // kept in memory only
  std::string dataFolder;
  std::string cacheFolder;
};

class ORVRealViewToolkit {
 public:
  virtual ~ORVRealViewToolkit() = default;
  // The toolkit's name in case names ("Gtk", "Qt").
  virtual std::string name() const = 0;
  // The toolkit's default platform, new.
  virtual std::shared_ptr<ORVPlatform> createPlatform() const = 0;
  // A new shown window, or nullptr with the reason in `error` (no display).
  virtual std::unique_ptr<ORVTestWindow> openWindow(std::string* error) const = 0;
  // Runs the main loop until `done` answers true; false when it did not
  // within `seconds` (a guard against a hang, not a measure of speed).
  virtual bool runUntil(const std::function<bool()>& done, int seconds) const = 0;
  // The processes below this one that show pages (WebKit's web processes,
  // Chromium's render processes).
  virtual std::set<pid_t> pageProcesses() const = 0;
  // Whether the web engine keeps the page process of a view that went and
  // shows a later page of the same site in it (WebKitGTK 6.0 caches such
  // processes); false by default.
  virtual bool reusesPageProcesses() const { return false; }
  virtual std::unique_ptr<ORVWebViewObjectWatch> watchObjects() const = 0;
  // Whether the web view's widget is a direct child of the container's.
  virtual bool standsIn(const std::shared_ptr<ORVWebView>& webView,
                        const std::shared_ptr<ORVView>& container) const = 0;
  // Whether `subview`'s widget is shown inside the container's now: its child,
  // and (where the toolkit keeps a hidden child) visible.
  virtual bool shows(const std::shared_ptr<ORVView>& container,
                     const std::shared_ptr<ORVView>& subview) const = 0;
  // Whether the web view's widget covers the container's exactly, from its origin.
  virtual bool fills(const std::shared_ptr<ORVWebView>& webView,
                     const std::shared_ptr<ORVView>& container) const = 0;
  // Whether the web view's widget stands at `frame` in its container, as laid out.
  virtual bool standsAt(const std::shared_ptr<ORVWebView>& webView, const ORVRect& frame) const = 0;
  // Whether the web view's widget is out of the container: no longer its
  // child, and (where the toolkit keeps a parentless widget) hidden.
  virtual bool isOutOf(const std::shared_ptr<ORVWebView>& webView,
                       const std::shared_ptr<ORVView>& container) const = 0;
  // A data: address of a page that runs `script`.
  virtual std::string pageRunning(const std::string& script) const = 0;
  // How the web engine tells a load that failed for `cause`.
  virtual ORVExpectedLoadFailure expectedFailure(ORVLoadFailureCause cause) const = 0;
  // Runs the main loop until the web engine shows its error page for the
  // failed load of `failedUrl`; false when it did not within `seconds`.
  virtual bool waitForErrorPage(const std::shared_ptr<ORVWebView>& webView, const std::string& failedUrl,
                                int seconds) const = 0;
  // Whether the web engine is still loading a page in the web view.
  virtual bool isLoading(const std::shared_ptr<ORVWebView>& webView) const = 0;
  // The website data store of the web view.
  virtual ORVWebsiteDataStore websiteDataOf(const std::shared_ptr<ORVWebView>& webView) const = 0;
  // The folders the toolkit's default store writes (those it has).
  virtual std::vector<std::string> defaultWebsiteDataFolders() const = 0;
  // The toolkit's own sizes of both widgets, for a failure's message.
  virtual std::string sizesOf(const std::shared_ptr<ORVWebView>& webView,
                              const std::shared_ptr<ORVView>& container) const = 0;
};

// Names a parameterised case after its toolkit.
inline std::string toolkitName(const ::testing::TestParamInfo<const ORVRealViewToolkit*>& info) {
  return info.param->name();
}

}  // namespace orvtest
