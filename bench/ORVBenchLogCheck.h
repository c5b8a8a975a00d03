// What the logger programs share: which figure they report, how the lines are
// spread over the logging threads, and the check that each makes of its log file once the clock has
// stopped: every line is a whole entry, read back with the line's parser, and
// each carries its own operation id exactly once.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/ORVBenchSupport.h"
#include "logging/ORVLogLine.h"

namespace orvbench {

// What a logger program reports: lines per second, or its peak resident memory.
enum class LoggerFigure { kRate, kPeak };

// Takes "--report rate|peak" out of the command line (before parseOptions()
// sees it) and answers what it asks for; the rate when it is not there.
inline LoggerFigure takeLoggerFigure(int& argc, char** argv) {
  LoggerFigure figure = LoggerFigure::kRate;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--report" && i + 1 < argc) {
      const std::string_view what = argv[++i];
      if (what != "rate" && what != "peak") {
        std::fprintf(stderr, "%s: --report takes rate or peak\n", argv[0]);
        std::exit(2);
      }
      figure = what == "peak" ? LoggerFigure::kPeak : LoggerFigure::kRate;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return figure;
}

// The process's peak resident memory in MiB (the kernel's high-water mark).
inline double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Reports `linesPerSecond` or the peak resident memory, as `figure` asks, and
// says both on standard error (kept in the harness's log).
inline void reportLoggerFigure(LoggerFigure figure, double linesPerSecond) {
  const double peak = peakResidentMiB();
  std::fprintf(stderr, "%.0f lines/s, peak resident %.1f MiB\n", linesPerSecond, peak);
  reportFigure(figure == LoggerFigure::kPeak ? peak : linesPerSecond);
}

// The message of log line `index`, as both logger programs write it: one
// operation id per line, so that the check below can find every line.
constexpr const char kMarker[] = "operationId:";

// Calls log(i) for every operation id i below `count`, spread over `threads`
// threads (thread t takes t, t + threads, ...), all started at once; returns
// when every call has returned. With one thread the calls run on this one.
template <class Log>
void logOnThreads(long threads, long count, Log log) {
  if (threads <= 1) {
    for (long i = 0; i < count; ++i) log(i);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (long t = 0; t < threads; ++t) {
    workers.emplace_back([t, threads, count, &log] {
      for (long i = t; i < count; i += threads) log(i);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

// Checks that `file` holds exactly `count` whole log lines, each carrying its
// own "operationId:<i>" for every i below `count` exactly once. Prints what is
// wrong on standard error and answers false when anything is.
inline bool everyLineOnce(const std::string& file, long count) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::vector<bool> seen(static_cast<size_t>(count), false);
  long lines = 0;
  long bad = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
    std::optional<ORVLogEntry> entry = ORVLogLine::parse(line);
    size_t at = entry ? entry->message.find(kMarker) : std::string::npos;
    if (at == std::string::npos) {
      ++bad;
      continue;
    }
    long index = std::strtol(entry->message.c_str() + at + sizeof kMarker - 1, nullptr, 10);
    if (index < 0 || index >= count || seen[static_cast<size_t>(index)]) {
      ++bad;
      continue;
    }
    seen[static_cast<size_t>(index)] = true;
  }
  long missing = 0;
  for (bool found : seen) missing += found ? 0 : 1;
  if (lines != count || bad != 0 || missing != 0) {
    std::fprintf(stderr, "%s: %ld lines for %ld written, %ld malformed or repeated, %ld missing\n",
                 file.c_str(), lines, count, bad, missing);
    return false;
  }
  return true;
}

}  // namespace orvbench
