// The logger's whole-process figure: lines per second that the shared
// ORVLogger writes at INFO to its log file (and, as it always does, to the
// console, which scripts/bench sends to /dev/null), from the first call until
// the last line is in the file, from --threads threads (1 unless told).
// Paired with ORVLoggerSpdlogBaseline.cpp, built as spdlog's asynchronous and
// its synchronous file logger.
//
// With --report peak the figure is the process's peak resident memory in MiB
// instead of lines per second. Fails, reporting no figure, when the file does
// not hold every line exactly once.
#include <cstdio>
#include <memory>

#include "bench/ORVBenchLogCheck.h"
#include "bench/ORVBenchSupport.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVLogConfig.h"
#include "orvane/ORVLogger.h"

namespace {

constexpr const char orvLogClass[] = "OrvaneGameEngine";

// One engine-like call site: a finished message built only when it is printed.
void sendGift(long operationId) {
  ORV_LOG_INFO(orv::format(
      "sendGift operationId:%ld optionId:SEND_GIFT args:{\"giftId\":\"rose\",\"count\":1}", operationId));
}

}  // namespace

int main(int argc, char** argv) {
  const orvbench::LoggerFigure figure = orvbench::takeLoggerFigure(argc, argv);
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1000000, 2000);
  orvbench::ScratchDir dir(options.dir);
  const std::string file = dir.path() + "/OrvaneGame.log";

  ORVLogger& logger = ORVLogger::sharedLogger();
  // A limit far above what the run writes: the size is looked at only here anyway.
  if (logger.configWith(
          std::make_shared<ORVLogConfig>(file, 1 << 30, static_cast<ORVUInteger>(options.level))) != 0 ||
      !logger.handle()) {
    std::fprintf(stderr, "cannot open the log file %s\n", file.c_str());
    return 1;
  }

  double start = orvbench::now();
  orvbench::logOnThreads(options.threads, options.count, sendGift);
  logger.writeQueue()->waitUntilIdle();  // every line is in the file
  std::fflush(stdout);                   // and on the console
  double seconds = orvbench::now() - start;

  // Above INFO (or off) the calls are filtered out and the file stays empty.
  const bool written = options.level == ORVLogLevelDebug || options.level == ORVLogLevelInfo;
  if (written && !orvbench::everyLineOnce(file, options.count)) return 1;
  orvbench::reportLoggerFigure(figure, static_cast<double>(options.count) / seconds);
  return 0;
}
