// Writing and counting the events of `orvane host`.
#include "tools/orvane/ORVEventLog.h"

ORVEventLog::ORVEventLog(FILE* out, bool owned) : out_(out), owned_(owned) {}

ORVEventLog::~ORVEventLog() {
  if (owned_ && out_) std::fclose(out_);
}

void ORVEventLog::write(const nlohmann::ordered_json& event) {
  // The text is built before the lock is taken, so other threads wait only for the write itself.
  std::string line = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line += '\n';
  // An event without a text "event" member is still written, and is counted under an empty name.
  std::string name = event.is_object() && event.contains("event") && event["event"].is_string()
                         ? event["event"].get<std::string>()
                         : std::string();
  orv::MutexLock lock(&mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  ++counts_[name];
}

void ORVEventLog::error(const std::string& message) { write({{"event", "error"}, {"message", message}}); }

size_t ORVEventLog::count(const std::string& name) const {
  orv::MutexLock lock(&mutex_);
  // Looking up with find() adds no entry for a name not seen yet, which operator[] would.
  auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}
