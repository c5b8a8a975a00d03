// The file sink on its own: the rotated name of a log file.
#include <gtest/gtest.h>

#include "logging/ORVLogFileSink.h"

namespace {

TEST(ORVLogFileSinkTest, NamesTheRotatedFileBesideTheLogFile) {
  struct Case {
    const char* path;
    const char* rotated;
  } cases[] = {
      {"/docs/OrvaneGame.log", "/docs/OrvaneGame_1.log"},
      {"dir/app.debug.log", "dir/app.debug_1.log"},
      {"dir/app", "dir/app_1"},
      {"dir.d/app", "dir.d/app_1"},
      {"dir/.hidden", "dir/.hidden_1"},
      {"/x.log", "/x_1.log"},
      {"x.log", "x_1.log"},
      {"dir/app.", "dir/app_1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ORVLogFileSink::rotatedPath(c.path), c.rotated) << c.path;
}

}  // namespace
