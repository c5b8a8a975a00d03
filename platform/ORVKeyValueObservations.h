// The observers a view holds, each with the key path and context it gave.
// Not locked itself: each view keeps it under its own lock, and calls the
// observers only with that lock released, from a copy of what it took.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "orvane/ORVView.h"

class ORVKeyValueObservations {
 public:
  struct Observation {
    ORVKeyValueObserver* observer;
    std::string keyPath;
    void* context;
  };

  void add(ORVKeyValueObserver& observer, const std::string& keyPath, void* context) {
    observations_.push_back({&observer, keyPath, context});
  }

  // Removes the first observation of `keyPath` by `observer`, if any.
  void remove(ORVKeyValueObserver& observer, const std::string& keyPath) {
    auto it = std::find_if(observations_.begin(), observations_.end(), [&](const Observation& o) {
      return o.observer == &observer && o.keyPath == keyPath;
    });
    if (it != observations_.end()) observations_.erase(it);
  }

  // The observations of `keyPath`, in the order they were added.
  std::vector<Observation> of(const std::string& keyPath) const {
    std::vector<Observation> found;
    for (const auto& o : observations_) {
      if (o.keyPath == keyPath) found.push_back(o);
    }
    return found;
  }

  // Whether `observation` is still in force (an observer that stopped on the way is skipped).
  bool contains(const Observation& observation) const {
    return std::any_of(observations_.begin(), observations_.end(), [&](const Observation& o) {
      return o.observer == observation.observer && o.keyPath == observation.keyPath &&
             o.context == observation.context;
    });
  }

 private:
  std::vector<Observation> observations_;
};
