// Temporary folders for test fixtures: made under $TMPDIR (so that the test
// command keeps them inside the build folder it checks), and checked for the
// canary token before they are removed, since a log file in them is the
// likeliest place for a leaked token to end up.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/ORVTestCanary.h"

namespace orvtest {

// Makes a new folder, private to the user, named "<prefix>-XXXXXX" under
// $TMPDIR (/tmp when it is unset). Answers its path, or "" when none can be
// made; callers ASSERT on that.
inline std::string makeTestFolder(const std::string& prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Expects that no file under `folder` holds the canary token (a test
// failure names each one that does), then removes the folder. Call it once
// everything that writes there (the logger's queue, child processes) is idle.
inline void removeTestFolder(const std::string& folder) {
  if (folder.empty()) return;
  for (const std::string& file : filesHoldingCanary(folder)) {
    ADD_FAILURE() << "the canary token reached " << file;
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

}  // namespace orvtest
