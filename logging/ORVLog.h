// The library's log call sites. Every source file that logs declares the class
// name its lines show, once, at file scope:
//
//   namespace { constexpr const char orvLogClass[] = "OrvaneGameEngine"; }
//
// and logs with ORV_LOG_INFO("leaveGame") and so on. The macros supply the
// function name and the line, and build the message only when the shared
// logger would print it. Inside a lambda, ORV_LOG_FUNC names the enclosing
// operation (e.g. "loadGameWithOptions_block_invoke").
#pragma once

#include "orvane/ORVLogger.h"

#define ORV_LOG_FUNC(level, func, message)                                  \
  do {                                                                      \
    ORVLogger& orv_logger_ = ORVLogger::sharedLogger();                     \
    if (orv_logger_.wouldPrint(level)) {                                    \
      orv_logger_.print(orvLogClass, (level), (func), __LINE__, (message)); \
    }                                                                       \
  } while (0)

#define ORV_LOG(level, message) ORV_LOG_FUNC(level, __func__, message)
#define ORV_LOG_DEBUG(message) ORV_LOG(ORVLogLevelDebug, message)
#define ORV_LOG_INFO(message) ORV_LOG(ORVLogLevelInfo, message)
#define ORV_LOG_ERROR(message) ORV_LOG(ORVLogLevelError, message)
