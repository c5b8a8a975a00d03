// ORVEventLog: the events of `orvane host`, one JSON object per line on a
// stream of their own (a file, or standard error), apart from the logger's
// standard output. It counts the events by name, so that a script can wait
// for them.
#pragma once

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "util/ORVMutex.h"

class ORVEventLog {
 public:
  // Writes to `out`; closes it when it goes if `owned`.
  ORVEventLog(FILE* out, bool owned);
  ~ORVEventLog();
  ORVEventLog(const ORVEventLog&) = delete;
  ORVEventLog& operator=(const ORVEventLog&) = delete;

  // Writes `event` (an object whose "event" member names it) as one compact
  // line and flushes it; text that is not UTF-8 is written with replacement
  // characters. Lines from several threads never mix. Any thread.
  void write(const nlohmann::ordered_json& event);

  // Shorthand for {"event":"error","message":message}.
  void error(const std::string& message);

  // How many events named `name` were written so far. Any thread.
  size_t count(const std::string& name) const;

 private:
  FILE* out_;
  const bool owned_;
  mutable orv::Mutex mutex_;  // also held through each write to out_
  std::map<std::string, size_t> counts_ ORV_GUARDED_BY(mutex_);
};
