// ORVGameOptions: the per-game record, safe to share across threads.
#include "orvane/OrvaneGameEngine.h"

#define ORV_OPTIONS_FIELD(getter, setter, field)                   \
  std::optional<std::string> ORVGameOptions::getter() const {      \
    std::lock_guard<std::mutex> lock(mutex_);                      \
    return field;                                                  \
  }                                                                \
  void ORVGameOptions::setter(std::optional<std::string> value) {  \
    std::lock_guard<std::mutex> lock(mutex_);                      \
    field = std::move(value);                                      \
  }

ORV_OPTIONS_FIELD(gameId, setGameId, gameId_)
ORV_OPTIONS_FIELD(roomId, setRoomId, roomId_)
ORV_OPTIONS_FIELD(userId, setUserId, userId_)
ORV_OPTIONS_FIELD(role, setRole, role_)
ORV_OPTIONS_FIELD(language, setLanguage, language_)
ORV_OPTIONS_FIELD(options, setOptions, options_)

#undef ORV_OPTIONS_FIELD
