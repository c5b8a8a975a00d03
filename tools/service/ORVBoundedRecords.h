// The reference game service's records of what it received and accepted,
// kept in arrival order within a count and a size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "tools/service/ORVGameService.h"

namespace orvservice {

// Records kept in arrival order within a count and a size: the oldest go
// first, and how many went is counted. Each record has a sequence number from
// 0, so a reader that remembers where it was sees what went by meanwhile.
template <class Record>
class BoundedRecords {
 public:
  BoundedRecords(size_t maxCount, size_t maxBytes)
      : maxCount_(std::max<size_t>(1, maxCount)), maxBytes_(maxBytes) {}
  void push(Record record, size_t bytes) {
    records_.push_back(std::move(record));
    sizes_.push_back(bytes);
    bytes_ += bytes;
    while (records_.size() > 1 && (records_.size() > maxCount_ || bytes_ > maxBytes_)) {
      bytes_ -= sizes_.front();
      records_.pop_front();
      sizes_.pop_front();
      ++dropped_;
    }
  }
  uint64_t dropped() const { return dropped_; }
  uint64_t end() const { return dropped_ + records_.size(); }  // the sequence number of the next one
  // The record numbered `sequence`, between dropped() and end().
  const Record& at(uint64_t sequence) const { return records_[static_cast<size_t>(sequence - dropped_)]; }
  std::vector<Record> all() const { return std::vector<Record>(records_.begin(), records_.end()); }

 private:
  size_t maxCount_;
  size_t maxBytes_;
  std::deque<Record> records_;
  std::deque<size_t> sizes_;
  size_t bytes_ = 0;
  uint64_t dropped_ = 0;
};

// What a record holds, in bytes, for the records' size bound.
size_t bytesOf(const ORVReceivedRequest& request);
size_t bytesOf(const ORVServiceEvent& event);

}  // namespace orvservice
