// Starting the `orvane` command with posix_spawn and collecting what it wrote.
#include "tests/orvane/ORVCommandProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Spawns the command with its standard streams redirected, so its output lands in files that are
// read back as text. One path runs it to the end: feed a pipe, poll for the exit, then read both
// files. The other keeps a child in the background, and its calls share the child's pid and the
// two file paths; a positive pid means the child has not been reaped yet. Failures to start or to
// end in time are recorded as non-fatal test failures, so callers still get a result to inspect.
extern char** environ;

namespace {

// A file that cannot be opened reads as an empty string, so polling may begin before the child has
// written anything.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ORVCommandRun runOrvane(const std::vector<std::string>& args, const std::string& input,
                        const std::string& directory, std::chrono::seconds timeout,
                        const std::vector<std::string>& unsetEnvironment) {
  // A command that ends before it read its input must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  ORVCommandRun run;
  std::vector<std::string> words = {ORVANE_COMMAND};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay alive and unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string variable = *entry;
    bool dropped = false;
    // Matching the name with its "=" at position 0 drops only that exact variable: "HOME" removes
    // "HOME=/x" but keeps "HOMEDIR=/x".
    for (const std::string& name : unsetEnvironment) dropped = dropped || variable.rfind(name + "=", 0) == 0;
    if (!dropped) environment.push_back(variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps the pipe's write end out of the child; if the child held a copy, it would
  // never see the end of its input. The duplicate made on its standard input does not carry the
  // flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  const std::string outPath = directory + "/orvane.stdout";
  const std::string errPath = directory + "/orvane.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  if (spawned != 0) {
    close(pipeFds[1]);
    ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(spawned);
    return run;
  }
  // A write may take only part of the input, so the loop goes on from what was written. An error,
  // such as a child that has already ended, drops the rest, and the exit status is still collected
  // below.
  for (size_t written = 0; written < input.size();) {
    ssize_t n = write(pipeFds[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(pipeFds[1]);

  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // A command ended by a signal reports 128 plus its number, as shells do: SIGKILL (9) gives
      // 137.
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child; `exitCode` keeps its initial -1, and whatever was written so far
      // is still returned.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "orvane did not end within " << timeout.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.out = fileText(outPath);
  run.err = fileText(errPath);
  return run;
}

// The file names differ from those of `runOrvane`, so both can use one directory. Two objects of
// this class need separate directories, since each start truncates the files.
ORVRunningOrvane::ORVRunningOrvane(const std::vector<std::string>& args, const std::string& directory)
    : outPath_(directory + "/orvane-running.stdout"), errPath_(directory + "/orvane-running.stderr") {
  std::vector<std::string> words = {ORVANE_COMMAND};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << std::strerror(spawned);
    return;
  }
  // Set only after a successful spawn; otherwise -1 stays, and the other methods send no signal
  // and wait for nothing.
  pid_ = pid;
}

ORVRunningOrvane::~ORVRunningOrvane() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::string ORVRunningOrvane::out() const { return fileText(outPath_); }
std::string ORVRunningOrvane::err() const { return fileText(errPath_); }

bool ORVRunningOrvane::waitForOut(const std::string& text, size_t from, std::chrono::seconds guard) {
  return waitFor(outPath_, text, from, guard);
}
bool ORVRunningOrvane::waitForErr(const std::string& text, size_t from, std::chrono::seconds guard) {
  return waitFor(errPath_, text, from, guard);
}

// Rereads the whole file every 20 ms and searches from byte offset `from`, so a caller that passes
// the earlier output's size matches only newer text.
bool ORVRunningOrvane::waitFor(const std::string& path, const std::string& text, size_t from,
                               std::chrono::seconds guard) {
  auto deadline = std::chrono::steady_clock::now() + guard;
  for (;;) {
    std::string all = fileText(path);
    if (all.size() > from && all.find(text, from) != std::string::npos) return true;
    siginfo_t ended{};
    // WNOWAIT leaves an ended child unreaped, so a later `stop` can still collect its exit status.
    // With WNOHANG the call also returns 0 while the child runs, hence the check of `si_pid`.
    if (pid_ <= 0 || (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                      ended.si_pid == pid_)) {
      // Reads once more, because the child may have written the text between the read above and
      // its end.
      all = fileText(path);
      return all.size() > from && all.find(text, from) != std::string::npos;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ORVRunningOrvane::signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

ORVCommandRun ORVRunningOrvane::stop(int signal, std::chrono::seconds guard) {
  ORVCommandRun run;
  if (pid_ > 0) {
    kill(pid_, signal);
    auto deadline = std::chrono::steady_clock::now() + guard;
    int status = 0;
    for (;;) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ADD_FAILURE() << "orvane did not end within " << guard.count() << " s of signal " << signal;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is reaped on both ways out of the loop, so its pid may be reused by another
    // process; clearing it keeps the destructor and later calls from signalling that one. A second
    // `stop` returns the output with exit code -1.
    pid_ = -1;
  }
  run.out = out();
  run.err = err();
  return run;
}

std::vector<nlohmann::json> readJsonLines(const std::string& path) {
  std::vector<nlohmann::json> objects;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions turned off, bad JSON gives a discarded value. An empty line counts as bad
    // too; the remaining lines are still read.
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
      ADD_FAILURE() << "not a JSON object line: " << line;
      continue;
    }
    objects.push_back(std::move(object));
  }
  return objects;
}
