// The page flood programs' common part: what to flood with, and a watch on
// the host while it lasts. From a thread of its own the watch asks the main
// queue for a task every 10 ms (a cheap host command) and keeps the longest
// wait for one to run, and reads the process's resident memory, keeping its
// peak above the level it had when the watch started.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "orvane/ORVMainQueue.h"
#include "orvane/ORVSettings.h"

namespace orvbench {

struct FloodOptions {
  std::string flood = "posts";  // posts, one, eight, atlimit or none
  std::string report = "peak";  // peak (MiB above before) or answer (longest, ms)
  bool quick = false;
  std::string dir;
};

inline FloodOptions parseFloodOptions(int argc, char** argv) {
  FloodOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--flood" && i + 1 < argc) {
      options.flood = argv[++i];
    } else if (arg == "--report" && i + 1 < argc) {
      options.report = argv[++i];
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      options.dir = argv[++i];
    } else {
      options.flood.clear();
      break;
    }
  }
  if ((options.flood != "posts" && options.flood != "one" && options.flood != "eight" &&
       options.flood != "atlimit" && options.flood != "none") ||
      (options.report != "peak" && options.report != "answer")) {
    std::fprintf(
        stderr,
        "usage: %s [--flood posts|one|eight|atlimit|none] [--report peak|answer] [--quick] [--dir DIR]\n",
        argv[0]);
    std::exit(2);
  }
  return options;
}

// The BENCH_FLOOD arguments: a million posts, one or eight 100 MB strings, or
// 64 strings just within the message limit, so that what may be in flight is
// all large (a hundredth of each with --quick).
inline std::string floodArgs(const FloodOptions& options) {
  const long scale = options.quick ? 100 : 1;
  if (options.flood == "posts") return "{\"posts\":" + std::to_string(1000000 / scale) + "}";
  if (options.flood == "atlimit")
    return "{\"strings\":64,\"bytes\":" + std::to_string((ORVSettings::maxPageMessageBytes() - 64) / scale) +
           "}";
  const long strings = options.flood == "one" ? 1 : options.flood == "eight" ? 8 : 0;
  return "{\"strings\":" + std::to_string(strings) + ",\"bytes\":" + std::to_string(100000000 / scale) + "}";
}

// The resident memory of this process in MiB, read cheaply (statm) as often as the watch asks.
inline double statmResidentMiB() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class HostWatch {
 public:
  explicit HostWatch(ORVMainQueue& queue) : queue_(queue), before_(statmResidentMiB()) {
    thread_ = std::thread([this] { watch(); });
  }
  ~HostWatch() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
  }
  double peakAboveBeforeMiB() const { return std::max(0.0, peak_.load() - before_); }
  double longestAnswerMs() const { return std::max(longest_->load(), waitingMs()); }
  double beforeMiB() const { return before_; }
  long samples() const { return samples_; }

 private:
  using Clock = std::chrono::steady_clock;
  static double msSince(Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(Clock::now() - at).count();
  }
  // A sample that has not been answered yet counts with its wait so far.
  double waitingMs() const {
    const long asked = asked_.load();
    if (answered_->load() >= asked) return 0;
    return msSince(Clock::time_point(Clock::duration(oldestUnanswered_.load())));
  }
  void watch() {
    while (!stopping_) {
      const Clock::time_point asked = Clock::now();
      if (answered_->load() == asked_.load()) oldestUnanswered_ = asked.time_since_epoch().count();
      ++asked_;
      ++samples_;
      queue_.async([asked, longest = longest_, answered = answered_] {
        const double ms = msSince(asked);
        double seen = longest->load();
        while (ms > seen && !longest->compare_exchange_weak(seen, ms)) {
        }
        ++*answered;
      });
      const double resident = statmResidentMiB();
      double seen = peak_.load();
      while (resident > seen && !peak_.compare_exchange_weak(seen, resident)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ORVMainQueue& queue_;
  const double before_;
  std::atomic<double> peak_{0};
  // Shared with the tasks, which may run after the watch is gone.
  std::shared_ptr<std::atomic<double>> longest_ = std::make_shared<std::atomic<double>>(0);
  std::shared_ptr<std::atomic<long>> answered_ = std::make_shared<std::atomic<long>>(0);
  std::atomic<long> asked_{0};
  std::atomic<Clock::rep> oldestUnanswered_{0};
  long samples_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Prints the run's figures on standard error and reports the one asked for.
template <typename Report>
void reportFlood(const FloodOptions& options, const HostWatch& watch, Report report) {
  std::fprintf(stderr,
               "flood %s: before %.1f MiB, peak %.1f MiB above it, longest answer %.1f ms over %ld samples\n",
               options.flood.c_str(), watch.beforeMiB(), watch.peakAboveBeforeMiB(), watch.longestAnswerMs(),
               watch.samples());
  report(options.report == "peak" ? watch.peakAboveBeforeMiB() : watch.longestAnswerMs());
}

}  // namespace orvbench
