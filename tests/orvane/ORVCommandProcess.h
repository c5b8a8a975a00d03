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

// The JSON objects of a file with one per line; a line that is not one fails the test.
std::vector<nlohmann::json> readJsonLines(const std::string& path);
