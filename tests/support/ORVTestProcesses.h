// The child processes of the test program, for the tests that kill a web
// engine's process.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvtest {

// The processes among this process's descendants whose program is named
// `program`, read from /proc; with `belowItsOwn`, only those whose parent runs
// the same program (what a zygote forks, say).
inline std::set<pid_t> descendantProcesses(const std::string& program, bool belowItsOwn = false) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::string> programs;
  std::map<pid_t, pid_t> parents;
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
    parents[pid] = parent;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string path;
    std::getline(cmdline, path, '\0');
    programs[pid] = std::filesystem::path(path).filename().string();
  }
  std::set<pid_t> found;
  std::vector<pid_t> toVisit{getpid()};
  while (!toVisit.empty()) {
    pid_t pid = toVisit.back();
    toVisit.pop_back();
    for (pid_t child : children[pid]) {
      if (programs[child] == program && (!belowItsOwn || programs[parents[child]] == program)) found.insert(child);
      toVisit.push_back(child);
    }
  }
  return found;
}

}  // namespace orvtest
