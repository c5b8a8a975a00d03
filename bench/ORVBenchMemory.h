// What the memory programs share, engine and baseline alike: which figure a
// run reports (--report resident, the default, or --report private), read at
// the same moment of the run on both sides.
//   resident  VmRSS: every page of the process in memory, shared library
//             pages included
//   private   Private_Clean + Private_Dirty of /proc/self/smaps_rollup: the
//             pages no other process maps (the heap, stacks, written data),
//             what the process alone costs the machine
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchSupport.h"

namespace orvbench {

struct MemoryOptions {
  Options common;
  bool privateMemory = false;
};

inline MemoryOptions parseMemoryOptions(int argc, char** argv) {
  MemoryOptions options;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--report") {
      std::string_view which = i + 1 < argc ? argv[++i] : "";
      if (which != "resident" && which != "private") {
        std::fprintf(stderr, "%s: --report takes resident or private\n", argv[0]);
        std::exit(2);
      }
      options.privateMemory = which == "private";
    } else {
      rest.push_back(argv[i]);
    }
  }
  options.common = parseOptions(static_cast<int>(rest.size()), rest.data(), 1, 1);
  return options;
}

// Private_Clean + Private_Dirty of this process in MiB; exits when unreadable.
inline double privateMiB() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  double kib = 0;
  int found = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      kib += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
      ++found;
    }
  }
  if (found != 2) {
    std::fprintf(stderr, "cannot read Private_Clean and Private_Dirty from /proc/self/smaps_rollup\n");
    std::exit(1);
  }
  return kib / 1024.0;
}

// The figure the options ask for, read now (residentMiB() also writes the smaps copy when asked).
inline double memoryFigure(const MemoryOptions& options) {
  double resident = residentMiB();
  return options.privateMemory ? privateMiB() : resident;
}

}  // namespace orvbench
