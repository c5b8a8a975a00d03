// Watching a game's folder tree with GFileMonitor.
#include "tools/orvane/ORVFolderWatch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// How long the folder must stay quiet before a burst of changes is told.
constexpr guint kQuietMs = 150;
}  // namespace

ORVFolderWatch::ORVFolderWatch(std::string folder, std::function<void(const std::string&)> changed)
    : folder_(std::move(folder)), changed_(std::move(changed)) {}

// The timer and the signal handlers hold a raw pointer to this object, so they are removed before
// it goes; a later call would otherwise reach freed memory.
ORVFolderWatch::~ORVFolderWatch() {
  if (quietTimer_) g_source_remove(quietTimer_);
  for (GFileMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
}

bool ORVFolderWatch::ignored(const std::string& name) {
  return name.empty() || name.front() == '.' || name.front() == '#' || name.back() == '~';
}

bool ORVFolderWatch::start(std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) {
    *error = "\"" + folder_ + "\" is not a folder to watch";
    return false;
  }
  if (!watch(folder_, error)) return false;
  for (auto it =
           fs::recursive_directory_iterator(folder_, fs::directory_options::follow_directory_symlink, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ignored(it->path().filename().string())) {
      // Keeps the walk out of hidden folders: for ".git" neither the folder nor anything below it
      // gets a monitor.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(ec) && !watch(it->path().string(), error)) return false;
  }
  return true;
}

bool ORVFolderWatch::watch(const std::string& folder, std::string* error) {
  // A folder that is reported again under the same path keeps its one monitor, so its changes do
  // not arrive twice.
  if (std::find(watched_.begin(), watched_.end(), folder) != watched_.end()) return true;
  GFile* file = g_file_new_for_path(folder.c_str());
  GError* failure = nullptr;
  // With this flag GLib reports moves as events of their own, among them the MOVED_IN that
  // onChanged() looks for.
  GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &failure);
  g_object_unref(file);
  if (!monitor) {
    *error = "\"" + folder + "\" cannot be watched: " + (failure ? failure->message : "no reason given");
    if (failure) g_error_free(failure);
    return false;
  }
  g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), this);
  monitors_.push_back(monitor);
  watched_.push_back(folder);
  return true;
}

void ORVFolderWatch::onChanged(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
  auto* self = static_cast<ORVFolderWatch*>(data);
  // A change of permissions or times alone, or an unmount, is not a change of the game's content.
  if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT ||
      event == G_FILE_MONITOR_EVENT_UNMOUNTED) {
    return;
  }
  char* path = g_file_get_path(file);
  if (!path) return;
  std::string changed = path;
  g_free(path);
  if (ignored(fs::path(changed).filename().string())) return;
  std::error_code ec;
  if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN) {
    // A folder made inside is watched too (one that cannot be still counts as a change).
    if (fs::is_directory(changed, ec)) {
      std::string ignoredError;
      self->watch(changed, &ignoredError);
    }
  }
  // Only the first path is kept, while each change restarts the timer. With a.js changed at 0 ms
  // and b.js at 100 ms, one call with a.js comes at about 250 ms.
  if (self->pending_.empty()) self->pending_ = changed;
  if (self->quietTimer_) g_source_remove(self->quietTimer_);
  self->quietTimer_ = g_timeout_add(kQuietMs, onQuiet, self);
}

gboolean ORVFolderWatch::onQuiet(gpointer data) {
  auto* self = static_cast<ORVFolderWatch*>(data);
  // Returning G_SOURCE_REMOVE ends this timer, so its id is forgotten first; onChanged() or the
  // destructor would otherwise remove a source that no longer exists.
  self->quietTimer_ = 0;
  std::string changed;
  // Emptied before the callback runs, so the next change starts a new burst with its own first
  // path.
  changed.swap(self->pending_);
  if (self->changed_) self->changed_(changed);
  return G_SOURCE_REMOVE;
}
