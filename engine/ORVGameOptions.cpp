// ORVGameOptions: the per-game record, safe to share across threads.

#include "orvane/OrvaneGameEngine.h"
#include "util/ORVMutex.h"

// Six optional strings sit behind one mutex in a heap-held block, and a macro writes the locked
// getter and setter for each. A getter returns a copy made under the lock, so no later setter
// changes what the caller holds. The lock covers one call only: two getters in a row may see
// another thread's write in between.
struct ORVGameOptions::Fields {
  orv::Mutex mutex;
  std::optional<std::string> gameId ORV_GUARDED_BY(mutex);
  std::optional<std::string> roomId ORV_GUARDED_BY(mutex);
  std::optional<std::string> userId ORV_GUARDED_BY(mutex);
  std::optional<std::string> role ORV_GUARDED_BY(mutex);
  std::optional<std::string> language ORV_GUARDED_BY(mutex);
  std::optional<std::string> options ORV_GUARDED_BY(mutex);
};

ORVGameOptions::ORVGameOptions() : fields_(std::make_unique<Fields>()) {}
// Defaulted here because deleting Fields needs its full definition.
ORVGameOptions::~ORVGameOptions() = default;

// The const getter can lock the mutex because its constness does not reach through the pointer.
#define ORV_OPTIONS_FIELD(getter, setter, field)                  \
  std::optional<std::string> ORVGameOptions::getter() const {     \
    orv::MutexLock lock(&fields_->mutex);                         \
    return fields_->field;                                        \
  }                                                               \
  void ORVGameOptions::setter(std::optional<std::string> value) { \
    orv::MutexLock lock(&fields_->mutex);                         \
    fields_->field = std::move(value);                            \
  }

ORV_OPTIONS_FIELD(gameId, setGameId, gameId)
ORV_OPTIONS_FIELD(roomId, setRoomId, roomId)
ORV_OPTIONS_FIELD(userId, setUserId, userId)
ORV_OPTIONS_FIELD(role, setRole, role)
ORV_OPTIONS_FIELD(language, setLanguage, language)
ORV_OPTIONS_FIELD(options, setOptions, options)
