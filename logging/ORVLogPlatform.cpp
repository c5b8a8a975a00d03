// ORVLogPlatform: the pieces handed last and the loggers that follow them.
#include "logging/ORVLogPlatform.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "util/ORVMutex.h"

namespace {

struct Handed {
  orv::Mutex mutex;
  ORVLogPlatform::Pieces pieces ORV_GUARDED_BY(mutex);
  std::vector<ORVLogPlatform::Follower*> followers ORV_GUARDED_BY(mutex);
};

// Never destroyed: loggers that live to the end of the process follow it.
Handed& handedState() {
  static auto* state = new Handed;
  return *state;
}

}  // namespace

void ORVLogPlatform::handOver(std::shared_ptr<ORVPlatform> platform, ThreadNamer nameThread) {
  Handed& state = handedState();
  // What the followers and the slot held, let go below with no lock held.
  std::vector<Pieces> released;
  {
    orv::MutexLock lock(&state.mutex);
    released.reserve(state.followers.size() + 1);
    Pieces pieces{std::move(platform), nameThread};
    for (Follower* follower : state.followers) released.push_back(follower->usePieces(pieces));
    released.push_back(std::exchange(state.pieces, std::move(pieces)));
  }
}

ORVLogPlatform::Pieces ORVLogPlatform::handed() {
  Handed& state = handedState();
  {
    orv::MutexLock lock(&state.mutex);
    if (state.pieces.platform) return state.pieces;
  }
  // Nothing was made current yet: making the default one hands it over.
  std::shared_ptr<ORVPlatform> current = ORVPlatform::current();
  orv::MutexLock lock(&state.mutex);
  if (!state.pieces.platform) return Pieces{std::move(current), nullptr};
  return state.pieces;
}

void ORVLogPlatform::follow(Follower* follower) {
  handed();  // makes sure something was handed; read again under the lock
  Handed& state = handedState();
  Pieces released;  // let go after the lock
  orv::MutexLock lock(&state.mutex);
  // Told under the lock that hand-offs take, so none comes between.
  released = follower->usePieces(state.pieces);
  state.followers.push_back(follower);
}

void ORVLogPlatform::unfollow(Follower* follower) {
  Handed& state = handedState();
  orv::MutexLock lock(&state.mutex);
  auto& followers = state.followers;
  followers.erase(std::remove(followers.begin(), followers.end(), follower), followers.end());
}
