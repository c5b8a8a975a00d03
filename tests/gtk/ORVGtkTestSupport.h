// Test support for the real GTK views: GTK on the display that xvfb-run
// provides, a window holding a container view, and a wait that runs the GLib
// main loop until a condition holds.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/gtk/ORVGtk.h"

// Runs the default main context until `done` answers true; false when it did
// not within `seconds` (a guard against a hang, not a measure of speed).
inline bool runMainLoopUntil(const std::function<bool()>& done, int seconds = 60) {
  gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// A shown 400x300 window whose only child is a container view of the GTK backend.
class ORVGtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK needs a display; run under xvfb-run";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    container_ = ORVGtk::createContainerView();
    ASSERT_NE(container_, nullptr);
    gtk_container_add(GTK_CONTAINER(window_), ORVGtk::widgetOf(container_));
    gtk_widget_show_all(window_);
    ASSERT_TRUE(runMainLoopUntil([&] { return container_->bounds().width >= 400; }));
  }

  void TearDown() override {
    container_.reset();
    if (window_) gtk_widget_destroy(window_);
    runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  }

  // The children of the container's layout.
  int childCount() const {
    GList* children = gtk_container_get_children(GTK_CONTAINER(ORVGtk::widgetOf(container_)));
    int count = static_cast<int>(g_list_length(children));
    g_list_free(children);
    return count;
  }

  GtkWidget* window_ = nullptr;
  std::shared_ptr<ORVView> container_;
};

// Counts finalizations of the GObjects it watches; stops watching the ones
// still alive when it goes.
class ORVFinalizeCounter {
 public:
  ORVFinalizeCounter() = default;
  ORVFinalizeCounter(const ORVFinalizeCounter&) = delete;
  ORVFinalizeCounter& operator=(const ORVFinalizeCounter&) = delete;
  ~ORVFinalizeCounter() {
    for (GObject* object : alive_) g_object_weak_unref(object, &ORVFinalizeCounter::finalized, this);
  }

  void watch(gpointer object) {
    ++watched_;
    alive_.insert(G_OBJECT(object));
    g_object_weak_ref(G_OBJECT(object), &ORVFinalizeCounter::finalized, this);
  }
  int watched() const { return watched_; }
  int alive() const { return static_cast<int>(alive_.size()); }

 private:
  static void finalized(gpointer self, GObject* object) {
    static_cast<ORVFinalizeCounter*>(self)->alive_.erase(object);
  }
  int watched_ = 0;
  std::set<GObject*> alive_;
};

// A loopback port that nothing listens on.
inline int closedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

// The WebKit web processes among this process's descendants, read from /proc
// (WebKit starts them as children of the UI process, or below its sandbox's
// launcher when the sandbox is on).
inline std::set<pid_t> webProcessesBelowThisProcess() {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::string> programs;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream statFile(entry.path() / "stat");
    std::string stat;
    if (!std::getline(statFile, stat)) continue;
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(rest >> state >> parent)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    children[parent].push_back(pid);
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    programs[pid] = std::filesystem::path(program).filename().string();
  }
  std::set<pid_t> found;
  std::vector<pid_t> toVisit{getpid()};
  while (!toVisit.empty()) {
    pid_t pid = toVisit.back();
    toVisit.pop_back();
    for (pid_t child : children[pid]) {
      if (programs[child] == "WebKitWebProcess") found.insert(child);
      toVisit.push_back(child);
    }
  }
  return found;
}

// The log file at `path` once the shared logger's write queue has written
// everything queued; "" when there is none.
inline std::string loggedText(const std::string& path) {
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
