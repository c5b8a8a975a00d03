// The canary token of the test suite. Every token that a test, a fuzz target
// or a test tool hands to the engine or to the reference game service holds
// this text, so that a token reaching a log line, a log file or the console
// shows up wherever the suite looks: in the files a test leaves in its
// folder (filesHoldingCanary) and in everything the test command captured
// (scripts/canary-scan, which reads the text from this header). Free of
// GoogleTest, so that the fuzz targets can use it too.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvtest {

// The canary itself; scripts/canary-scan takes it from the line below.
inline constexpr const char kCanary[] = "CANARYtok7Q2ZxW9v";

// A token that holds the canary, made distinct by `suffix` ("-renewed", or
// bytes that a test means to be refused, such as "\r\nX-Injected: 1").
inline std::string canaryToken(std::string_view suffix = {}) { return std::string(kCanary).append(suffix); }

// True when the file at `path` holds the canary. Reads the file in blocks,
// so that a log of many megabytes costs little memory. A file that cannot be
// read counts as holding it: what was not read cannot be cleared.
inline bool fileHoldsCanary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  const std::string_view canary(kCanary);
  std::string window;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    window.append(block.data(), static_cast<size_t>(in.gcount()));
    if (window.find(canary) != std::string::npos) return true;
    // Keep the tail that may hold the start of a canary cut by the block end.
    window.erase(0, window.size() - std::min(window.size(), canary.size() - 1));
  }
  return !in.eof();
}

// The regular files under `folder` (its sub-folders included, links not
// followed) that hold the canary, or that cannot be read; empty when there
// are none or `folder` does not exist.
inline std::vector<std::string> filesHoldingCanary(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (it->is_regular_file(kind) && !it->is_symlink(kind) && fileHoldsCanary(it->path())) {
      found.push_back(it->path().string());
    }
  }
  if (error && error != std::errc::no_such_file_or_directory) {
    found.push_back(folder.string() + " (not fully listed)");
  }
  return found;
}

}  // namespace orvtest
