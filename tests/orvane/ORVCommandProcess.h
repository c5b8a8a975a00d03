// Runs the `orvane` command as a child process for the tests: the given
// standard input, standard output and error and the events file read back.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct ORVCommandRun {
  // The exit status; -1 when the command was killed after the time-out or did not start.
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs ORVANE_COMMAND with `args`, feeding `input` on standard input and
// closing it. Standard output and error go to files in `directory`. Variables
// named in `unsetEnvironment` are left out of the child's environment. A
// command still running after `timeout` is killed.
ORVCommandRun runOrvane(const std::vector<std::string>& args, const std::string& input,
                        const std::string& directory, std::chrono::seconds timeout = std::chrono::seconds(90),
                        const std::vector<std::string>& unsetEnvironment = {});

// `orvane` running on in the background (a service, a dev loop), its
// standard input empty, its output in files of `directory`. The destructor
// kills a command still running.
class ORVRunningOrvane {
 public:
  ORVRunningOrvane(const std::vector<std::string>& args, const std::string& directory);
  ~ORVRunningOrvane();
  ORVRunningOrvane(const ORVRunningOrvane&) = delete;
  ORVRunningOrvane& operator=(const ORVRunningOrvane&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until standard output (or error) holds `text` after its first
  // `from` characters; answers false when the command ended or `guard`
  // passed first (the guard only ends a hang).
  bool waitForOut(const std::string& text, size_t from = 0,
                  std::chrono::seconds guard = std::chrono::seconds(60));
  bool waitForErr(const std::string& text, size_t from = 0,
                  std::chrono::seconds guard = std::chrono::seconds(60));
  std::string out() const;
  std::string err() const;
  // Sends `signal` and goes on.
  void signal(int signal);
  // Sends `signal` and waits for the end (killed after `guard`).
  ORVCommandRun stop(int signal, std::chrono::seconds guard = std::chrono::seconds(30));

 private:
  bool waitFor(const std::string& path, const std::string& text, size_t from, std::chrono::seconds guard);

  std::string outPath_;
  std::string errPath_;
  int pid_ = -1;
};

// The JSON objects of a file with one per line; a line that is not one fails the test.
std::vector<nlohmann::json> readJsonLines(const std::string& path);
