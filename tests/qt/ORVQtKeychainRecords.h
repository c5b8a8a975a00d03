// The records of the Qt keychain as the Secret Service holds them, read and
// written through libsecret past QtKeychain: what a test counts and damages.
// (Apart from the tests, whose headers name the keychain settings that
// libsecret's types would shadow.)
#pragma once

#include <optional>
#include <string>

// The record of `service` as the Secret Service holds it, or none.
std::optional<std::string> storedRecord(const std::string& service);

// Replaces the record of `service` with `text`; false when the service refused.
bool storeRecord(const std::string& service, const std::string& text);

// Replaces the Qt keychain's list of services with `text`; false when the service refused.
bool storeServiceList(const std::string& text);
