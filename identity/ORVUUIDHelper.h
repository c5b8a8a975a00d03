// ORVUUIDHelper: the install identifier, a stable identifier of this
// installation on this device, kept in the keychain so later launches find
// the same value. Class operations only; nothing is cached in memory.
#pragma once

#include <string>

class ORVUUIDHelper {
 public:
  ORVUUIDHelper() = delete;

  // The keychain key of the install identifier.
  static constexpr const char* kDeviceUUIDKey = "com.orvane.game.engine.device.uuid";

  // A new random UUID as 32 upper-case hexadecimal characters, no hyphens.
  // Stores nothing. Any thread.
  static std::string uuid();

  // The install identifier: the value stored under kDeviceUUIDKey, returned
  // exactly as stored, or else a new uuid() that is stored there. The new
  // value is returned even when storing it failed (the next call then makes
  // another). Runs on the calling thread and blocks it for the keychain.
  static std::string uuidForDevice();
};
