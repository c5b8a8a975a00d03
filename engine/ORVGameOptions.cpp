// ORVGameOptions: the per-game record, safe to share across threads.
#include <mutex>

#include "orvane/OrvaneGameEngine.h"

struct ORVGameOptions::Fields {
  std::mutex mutex;
  std::optional<std::string> gameId;    // guarded by mutex
  std::optional<std::string> roomId;    // guarded by mutex
  std::optional<std::string> userId;    // guarded by mutex
  std::optional<std::string> role;      // guarded by mutex
  std::optional<std::string> language;  // guarded by mutex
  std::optional<std::string> options;   // guarded by mutex
};

ORVGameOptions::ORVGameOptions() : fields_(std::make_unique<Fields>()) {}
ORVGameOptions::~ORVGameOptions() = default;

#define ORV_OPTIONS_FIELD(getter, setter, field)                   \
  std::optional<std::string> ORVGameOptions::getter() const {      \
    std::lock_guard<std::mutex> lock(fields_->mutex);              \
    return fields_->field;                                         \
  }                                                                \
  void ORVGameOptions::setter(std::optional<std::string> value) {  \
    std::lock_guard<std::mutex> lock(fields_->mutex);              \
    fields_->field = std::move(value);                             \
  }

ORV_OPTIONS_FIELD(gameId, setGameId, gameId)
ORV_OPTIONS_FIELD(roomId, setRoomId, roomId)
ORV_OPTIONS_FIELD(userId, setUserId, userId)
ORV_OPTIONS_FIELD(role, setRole, role)
ORV_OPTIONS_FIELD(language, setLanguage, language)
ORV_OPTIONS_FIELD(options, setOptions, options)
