// The library's log file as a test reads it back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "orvane/ORVLogger.h"

// The log file at `path` once the shared logger's write queue has written
// everything queued; "" when there is none.
inline std::string loggedText(const std::string& path) {
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
