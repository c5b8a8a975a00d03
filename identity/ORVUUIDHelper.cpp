// The install identifier: libuuid for new values, the keychain string store
// for keeping them.
#include "identity/ORVUUIDHelper.h"

#include <uuid/uuid.h>

#include <algorithm>

#include "identity/ORVKeyChainStore.h"

std::string ORVUUIDHelper::uuid() {
  uuid_t value;
  uuid_generate_random(value);
  char text[37];
  uuid_unparse_upper(value, text);
  std::string identifier(text);
  identifier.erase(std::remove(identifier.begin(), identifier.end(), '-'), identifier.end());
  return identifier;
}

std::string ORVUUIDHelper::uuidForDevice() {
  if (auto stored = ORVKeyChainStore::stringForKey(kDeviceUUIDKey)) return *stored;
  std::string identifier = uuid();
  // A failed store has written its message; the caller still gets an identifier.
  ORVKeyChainStore::setString(identifier, kDeviceUUIDKey);
  return identifier;
}
