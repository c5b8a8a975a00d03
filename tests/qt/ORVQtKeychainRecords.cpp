// The Qt keychain's records through libsecret, under QtKeychain's own schema.
#include "tests/qt/ORVQtKeychainRecords.h"

#include <libsecret/secret.h>

#include "platform/securestore/ORVQtKeychain.h"

namespace {

// QtKeychain's items in the Secret Service, as libsecret finds them.
const SecretSchema* qtKeychainSchema() {
  // Static, so the returned pointer stays valid for each libsecret call. With
  // SECRET_SCHEMA_DONT_MATCH_NAME a lookup compares attributes alone, not the schema's name; the
  // entry with a null name ends the attribute list.
  static const SecretSchema schema = {"org.qt.keychain",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

}  // namespace

// The game's service goes into the "user" attribute, while "server" holds the fixed
// kRecordService.
std::optional<std::string> storedRecord(const std::string& service) {
  gchar* text =
      secret_password_lookup_sync(qtKeychainSchema(), nullptr, nullptr, "user", service.c_str(), "server",
                                  ORVQtKeychain::kRecordService, "type", "plaintext", nullptr);
  // The error argument above is null, so a failed lookup and a missing record both end here as
  // nullopt.
  if (!text) return std::nullopt;
  std::string record(text);
  // The string belongs to libsecret's allocator, so it is copied first and then released with its
  // own free function.
  secret_password_free(text);
  return record;
}

namespace {

// An item with the same three attributes is replaced, not doubled. `user` also serves as the
// label.
bool storeSecret(const char* server, const std::string& user, const std::string& text) {
  return secret_password_store_sync(qtKeychainSchema(), SECRET_COLLECTION_DEFAULT, user.c_str(), text.c_str(),
                                    nullptr, nullptr, "user", user.c_str(), "server", server, "type",
                                    "plaintext", nullptr);
}

}  // namespace

bool storeRecord(const std::string& service, const std::string& text) {
  return storeSecret(ORVQtKeychain::kRecordService, service, text);
}

// There is one list, under the fixed user "services" of kIndexService.
bool storeServiceList(const std::string& text) {
  return storeSecret(ORVQtKeychain::kIndexService, "services", text);
}
