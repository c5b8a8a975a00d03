// ORVFolderWatch: tells when a file of a folder tree changes, for the dev loop
// of `orvane demo --watch`. It watches the folder and every folder inside it
// (those made later too) with GLib's file monitors on the default main
// context, and gathers a burst of changes (an editor's save, a build writing
// several files) into one call.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

class ORVFolderWatch {
 public:
  // `changed` gets the first file that changed in a burst; on the main thread.
  ORVFolderWatch(std::string folder, std::function<void(const std::string& path)> changed);
  ~ORVFolderWatch();
  ORVFolderWatch(const ORVFolderWatch&) = delete;
  ORVFolderWatch& operator=(const ORVFolderWatch&) = delete;

  // Starts watching; answers false with the reason in `error` when the folder
  // cannot be watched.
  bool start(std::string* error);

  // Hidden files and editors' backups ("~" at the end, ".#" and "#" ones)
  // change on their own: they are no change of the game.
  static bool ignored(const std::string& name);

 private:
  bool watch(const std::string& folder, std::string* error);
  static void onChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer self);
  static gboolean onQuiet(gpointer self);

  const std::string folder_;
  const std::function<void(const std::string&)> changed_;
  std::vector<GFileMonitor*> monitors_;
  std::vector<std::string> watched_;
  std::string pending_;  // the first change of the burst being gathered
  guint quietTimer_ = 0;
};
