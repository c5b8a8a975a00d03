// ORVToolkit: the widget toolkit an `orvane` command shows games with, GTK
// (WebKitGTK) or Qt (Qt WebEngine). It supplies the platform whose web views
// the engine makes, the event loop the command's main loop runs, a window
// holding a container view, and the PNG of what a web view shows. Every
// operation but the loop's wake-up is made on the main thread, the thread
// that started the toolkit.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "orvane/ORVPlatform.h"
#include "orvane/ORVView.h"

class ORVMainLoop;
struct ORVSnapshotInfo;

// The event loop of a toolkit under ORVMainLoop.
class ORVToolkitLoop {
 public:
  virtual ~ORVToolkitLoop() = default;
  // Runs the events that are ready now, without blocking.
  virtual void runReady() = 0;
  // Blocks until an event comes, wake() is called or `maxWait` passes, and
  // runs what came.
  virtual void waitAndRun(std::chrono::milliseconds maxWait) = 0;
  // Ends a wait of waitAndRun() early. Any thread.
  virtual void wake() = 0;
};

// A shown top-level window whose whole area is a container view of the
// toolkit. It stays on screen as long as this object lives.
class ORVToolWindow {
 public:
  virtual ~ORVToolWindow() = default;
  virtual std::shared_ptr<ORVView> container() = 0;
};

class ORVToolkit {
 public:
  virtual ~ORVToolkit() = default;

  // "gtk" or "qt".
  virtual const char* name() const = 0;
  // The toolkit's own platform (web views, main queue, HTTP, keychain), for
  // ORVToolPlatform to wrap.
  virtual std::shared_ptr<ORVPlatform> createPlatform() = 0;
  // The event loop that runs the platform's main queue.
  virtual ORVToolkitLoop& loop() = 0;
  // A window titled `title` of `width` x `height` holding a new container
  // view; nullptr when the toolkit makes none.
  virtual std::unique_ptr<ORVToolWindow> showWindow(const std::string& title, int width, int height) = 0;
  // Writes what `webView` (one of this toolkit's) shows as a PNG at `path`,
  // running `loop` until it is drawn (a few seconds at most). Answers false
  // with the reason in `error`.
  virtual bool writeSnapshot(const std::shared_ptr<ORVWebView>& webView, ORVMainLoop& loop,
                             const std::string& path, ORVSnapshotInfo* info, std::string* error) = 0;
};

// GTK on the display. nullptr with the reason in `error` when GTK cannot open it.
std::unique_ptr<ORVToolkit> ORVStartGtkToolkit(std::string* error);

// A QApplication on the display, with the Qt backend's platform. As root it
// turns Chromium's sandbox off for this process (which Chromium needs to
// start there) and says so on standard error, tagged `command`. nullptr with
// the reason in `error` when there is no display, or when this build has no
// Qt backend. Called once, before anything else of Qt.
std::unique_ptr<ORVToolkit> ORVStartQtToolkit(const std::string& command, std::string* error);
