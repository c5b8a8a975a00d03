// The baselines of the logger's figure, writing the same lines in an
// equivalent pattern from --threads threads, from the first call until the
// last line is in the file:
// - built with ORVANE_BENCH_SPDLOG_QUEUE_NEVER_FULL, spdlog's asynchronous
//   file logger on a thread pool of one worker whose queue holds every line
//   of the run, made before the clock starts, so no caller ever waits for room;
// - built with ORVANE_BENCH_SPDLOG_SYNC, its synchronous file logger (each
//   call formats and writes under the sink's mutex).
//
// With --report peak the figure is the process's peak resident memory in MiB
// instead of lines per second. Fails, reporting no figure, when the file does
// not hold every line exactly once.
#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "bench/ORVBenchLogCheck.h"
#include "bench/ORVBenchSupport.h"

namespace {

// Our line, "ORVLogger(INFO) 2023-11-14 01:05:09:007 OrvaneGameEngine: sendGift
// (Line 42) (message)", in spdlog's flags: level (our upper-case name, %*
// below), date, 12-hour time with milliseconds, logger name, function, line,
// message.
constexpr const char kPattern[] = "ORVLogger(%*) %Y-%m-%d %I:%M:%S:%e %n: %! (Line %#) (%v)";

// The level as our lines name it; spdlog's own %l writes "info". The same
// work as %l: one name appended from a table.
class UpperCaseLevel final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "NONE"};
    const std::string_view name = kNames[msg.level];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperCaseLevel>(); }
};

void sendGift(spdlog::logger& logger, long operationId) {
  logger.log(spdlog::source_loc{__FILE__, __LINE__, "sendGift"}, spdlog::level::info,
             "sendGift operationId:{} optionId:SEND_GIFT args:{{\"giftId\":\"rose\",\"count\":1}}",
             operationId);
}

}  // namespace

int main(int argc, char** argv) {
  const orvbench::LoggerFigure figure = orvbench::takeLoggerFigure(argc, argv);
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1000000, 2000);
  orvbench::ScratchDir dir(options.dir);
  const std::string file = dir.path() + "/OrvaneGame.log";

  std::shared_ptr<spdlog::logger> logger;
  try {
#if defined(ORVANE_BENCH_SPDLOG_SYNC)
    logger = spdlog::basic_logger_mt("OrvaneGameEngine", file);
#elif defined(ORVANE_BENCH_SPDLOG_QUEUE_NEVER_FULL)
    // One slot for every line of the run: the queue cannot fill.
    spdlog::init_thread_pool(static_cast<size_t>(options.count), 1);
    logger = spdlog::basic_logger_mt<spdlog::async_factory>("OrvaneGameEngine", file);
#else
#error "build with ORVANE_BENCH_SPDLOG_SYNC or ORVANE_BENCH_SPDLOG_QUEUE_NEVER_FULL"
#endif
  } catch (const spdlog::spdlog_ex& error) {
    std::fprintf(stderr, "cannot open the log file %s: %s\n", file.c_str(), error.what());
    return 1;
  }
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<UpperCaseLevel>('*').set_pattern(kPattern);
  logger->set_formatter(std::move(formatter));
  logger->set_level(spdlog::level::info);

  double start = orvbench::now();
  orvbench::logOnThreads(options.threads, options.count, [&](long i) { sendGift(*logger, i); });
  // Dropping the logger and shutting the pool down runs every queued line and
  // closes the file, which writes out its buffer (the synchronous logger's
  // buffer too).
  logger.reset();
  spdlog::shutdown();
  double seconds = orvbench::now() - start;

  if (!orvbench::everyLineOnce(file, options.count)) return 1;
  orvbench::reportLoggerFigure(figure, static_cast<double>(options.count) / seconds);
  return 0;
}
