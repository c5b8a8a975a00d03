// Runs the identity probe (ORVIdentityProbe.cpp) as a child process with a
// changed environment: to completion, or in the background to be killed.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef ORVANE_IDENTITY_PROBE
#error "ORVANE_IDENTITY_PROBE must name the probe executable"
#endif

// Changes to the test's environment for a child: a value sets the variable, none removes it.
using ORVEnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class ORVChildEnvironment {
 public:
  explicit ORVChildEnvironment(const ORVEnvironmentChanges& changes) : envp_(g_get_environ()) {
    for (const auto& [name, value] : changes) {
      envp_ = value ? g_environ_setenv(envp_, name.c_str(), value->c_str(), TRUE)
                    : g_environ_unsetenv(envp_, name.c_str());
    }
  }
  ~ORVChildEnvironment() { g_strfreev(envp_); }
  ORVChildEnvironment(const ORVChildEnvironment&) = delete;
  ORVChildEnvironment& operator=(const ORVChildEnvironment&) = delete;
  gchar** get() const { return envp_; }

 private:
  gchar** envp_;
};

// The probe's command line: the probe itself (another build of it, on
// another product, when `probe` names one), then `args`. The strings are
// borrowed from `args`.
inline std::vector<gchar*> probeArgv(const std::vector<std::string>& args,
                                     const char* probe = ORVANE_IDENTITY_PROBE) {
  std::vector<gchar*> argv{const_cast<gchar*>(probe)};
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

struct ORVProbeResult {
  int exitCode = -1;  // -1 when the probe did not start or did not exit normally
  std::string out;
  std::string err;

  // The last line of standard output, without its line feed.
  std::string lastLine() const {
    std::string text = out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    auto feed = text.rfind('\n');
    return feed == std::string::npos ? text : text.substr(feed + 1);
  }
};

inline ORVProbeResult runProbe(const std::vector<std::string>& args, const ORVEnvironmentChanges& changes,
                               const char* probe = ORVANE_IDENTITY_PROBE) {
  ORVChildEnvironment env(changes);
  auto argv = probeArgv(args, probe);
  ORVProbeResult result;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint waitStatus = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), env.get(), G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                    &waitStatus, &error)) {
    ADD_FAILURE() << "cannot run the probe: " << error->message;
    g_error_free(error);
    return result;
  }
  result.out = out ? out : "";
  result.err = err ? err : "";
  g_free(out);
  g_free(err);
  if (WIFEXITED(waitStatus)) result.exitCode = WEXITSTATUS(waitStatus);
  return result;
}

// A probe running in the background, its standard output read line by line.
// Destroying it kills the probe (if still running) and reaps it.
class ORVRunningProbe {
 public:
  ORVRunningProbe(const std::vector<std::string>& args, const ORVEnvironmentChanges& changes) {
    ORVChildEnvironment env(changes);
    auto argv = probeArgv(args);
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), env.get(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, nullptr, &out_, nullptr, &error)) {
      ADD_FAILURE() << "cannot start the probe: " << error->message;
      g_error_free(error);
      pid_ = 0;
    }
  }
  ~ORVRunningProbe() {
    kill();
    if (out_ >= 0) ::close(out_);
  }
  ORVRunningProbe(const ORVRunningProbe&) = delete;
  ORVRunningProbe& operator=(const ORVRunningProbe&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line the probe writes, or none when it ends its output or
  // writes nothing for `timeoutMs`.
  std::optional<std::string> readLine(int timeoutMs) {
    for (;;) {
      auto feed = buffer_.find('\n');
      if (feed != std::string::npos) {
        std::string line = buffer_.substr(0, feed);
        buffer_.erase(0, feed + 1);
        return line;
      }
      if (out_ < 0) return std::nullopt;
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, timeoutMs) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Kills the probe at once (SIGKILL: no clean-up of its own runs) and waits for it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }

 private:
  GPid pid_ = 0;
  gint out_ = -1;
  std::string buffer_;
};
