// The benchmark page's side of the whole-process programs, whatever web
// engine shows it: the scripts and option args that ask it for work, and the
// process's resident memory.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ORVBenchSupport.h"

namespace orvbench {

// The resident memory of this process in MiB (VmRSS); exits when unreadable.
// With ORVANE_BENCH_SMAPS set, /proc/self/smaps at that moment is copied to
// the file it names, and the names of the process's threads to that name
// with ".threads", to see where the memory is.
inline double residentMiB() {
  if (const char* copy = std::getenv("ORVANE_BENCH_SMAPS")) {
    std::ifstream smaps("/proc/self/smaps");
    std::ofstream(copy) << smaps.rdbuf();
    std::ofstream threads(std::string(copy) + ".threads");
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream name(task.path() / "comm");
      threads << name.rdbuf();
    }
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  std::fprintf(stderr, "cannot read VmRSS from /proc/self/status\n");
  std::exit(1);
}

// The args of BENCH_POST: `count` messages whose object's JSON text is about `size` bytes.
inline std::string postArgs(long count, long size = 100) {
  return "{\"count\":" + std::to_string(count) + ",\"size\":" + std::to_string(size) + "}";
}

// The script that asks the page to post `count` messages of about `size` bytes.
inline std::string postScript(long count, long size = 100) {
  return "window.notifyMessage(\"BENCH_POST\"," + postArgs(count, size) + ")";
}

// How many messages a page -> host program posts: the count asked, but a quick
// run of large messages keeps to a few MiB in all.
inline long postCount(const Options& options) {
  if (!options.quick) return options.count;
  constexpr long kQuickBytes = 4L << 20;
  return std::max(2L, std::min(options.count, kQuickBytes / options.size));
}

// The args of tick `index` of `count`.
inline std::string tickArgs(long index, long count) {
  return "{\"i\":" + std::to_string(index) + ",\"of\":" + std::to_string(count) + "}";
}

}  // namespace orvbench
