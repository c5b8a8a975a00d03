// The Secret Service keychain: each operation searches the library's items
// with the attributes of the query (without unlocking anything), then reads,
// deletes or creates through synchronous libsecret calls.
#include "platform/securestore/ORVSecretServiceKeychain.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "platform/securestore/ORVSessionBus.h"
#include "util/ORVUtf8.h"

namespace {

// Turns keychain queries into Secret Service calls and the service's answers back into ORVErrSec
// statuses. Adding, reading, deleting and counting take the same path: validate the query,
// connect, search by attributes, then act on the items found, with the first failing step ending
// the call. The operations share no state of their own beyond the constant schema, so each call
// connects and searches afresh. Small owning wrappers release the GLib objects on the early
// returns, which is why most raw pointers are wrapped as soon as a call hands them over.
constexpr const char orvLogClass[] = "ORVSecretServiceKeychain";

// Without the flag that ignores schema names, a search compares the name too, so another program's
// item with an equal service and account is not found. The attribute names here must stay the same
// as those Attributes inserts, and the null name ends the list.
const SecretSchema* librarySchema() {
  static const SecretSchema schema = {ORVSecretServiceKeychain::kSchemaName,
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// These texts are stored with the items and searched for later: changing one would leave items
// already stored unmatched. They are literals, so a table may borrow them.
const char* accessibilityName(ORVKeychainAccessibility accessible) {
  return accessible == ORVKeychainAccessibility::WhenUnlocked ? "whenUnlocked" : "afterFirstUnlock";
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// Frees the table alone; the keys and values were inserted without destroy functions.
struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The query's attributes as libsecret takes them. The table borrows the
// texts: it must not outlive `query` or the accessibility names.
class Attributes {
 public:
  // A field that is not set adds no attribute and so matches any value. A query with only service
  // "game" gives a table of one entry, which finds the items of that service under every account.
  explicit Attributes(const ORVKeychainQuery& query) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    if (query.service) insert("service", query.service->c_str());
    if (query.account) insert("account", query.account->c_str());
    if (query.accessible) insert("accessible", accessibilityName(*query.accessible));
  }
  GHashTable* get() const { return table_.get(); }

 private:
  // GLib's signature takes pointers to non-const, hence the casts; the texts are not copied.
  void insert(const char* name, const char* value) {
    g_hash_table_insert(table_.get(), const_cast<char*>(name), const_cast<char*>(value));
  }
  std::unique_ptr<GHashTable, HashTableDeleter> table_;
};

// Logs the error and picks a status for it. The error must not be null and stays the caller's to
// free.
int32_t statusForError(const GError* error, const char* operation) {
  ORV_LOG_ERROR(orv::format("%s failed: %s", operation, error->message));
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED:
        return ORVErrSecInteractionNotAllowed;
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return ORVErrSecItemNotFound;
      case SECRET_ERROR_ALREADY_EXISTS:
        return ORVErrSecDuplicateItem;
      default:
        return ORVErrSecIO;
    }
  }
  // Must come before the domain test below, which would report a cancelled call as
  // ORVErrSecNotAvailable, as it does a timeout (G_IO_ERROR_TIMED_OUT).
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return ORVErrSecUserCanceled;
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return ORVErrSecNotAvailable;
  return ORVErrSecIO;
}

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectDeleter>;
using CollectionPtr = std::unique_ptr<SecretCollection, ObjectDeleter>;

// The items of one search, each held by a reference.
class ItemList {
 public:
  ItemList() = default;
  // Takes over the list and the reference that each link holds.
  explicit ItemList(GList* list) : list_(list) {}
  ~ItemList() { g_list_free_full(list_, g_object_unref); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  // The swap hands the old list to the temporary on the right, whose destructor frees it. Copies
  // are deleted because two owners would drop each reference twice.
  ItemList& operator=(ItemList&& other) noexcept {
    std::swap(list_, other.list_);
    return *this;
  }

  bool empty() const { return list_ == nullptr; }
  int size() const { return static_cast<int>(g_list_length(list_)); }
  GList* begin() const { return list_; }

 private:
  GList* list_ = nullptr;
};

// The pointer is borrowed from the list, so it must not be used once the ItemList is gone.
SecretItem* itemAt(GList* link) { return SECRET_ITEM(link->data); }

// The connection to the Secret Service, with a session for moving secrets.
int32_t connect(ServicePtr* service) {
  if (!orv::sessionBusKnown()) return ORVErrSecNotAvailable;
  GError* raw = nullptr;
  service->reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return statusForError(error.get(), "connect");
  // A missing service without an error still counts as a failure, so callers may use the pointer
  // after a success.
  return *service ? ORVErrSecSuccess : ORVErrSecNotAvailable;
}

// Every item of the library that `query` matches, locked ones included. The
// search neither unlocks nor prompts.
int32_t search(SecretService* service, const ORVKeychainQuery& query, ItemList* items) {
  Attributes attributes(query);
  GError* raw = nullptr;
  // SECRET_SEARCH_ALL asks for every match instead of just one. Secrets are not loaded here, which
  // is why copyMatching loads the one it needs.
  GList* found = secret_service_search_sync(service, librarySchema(), attributes.get(), SECRET_SEARCH_ALL,
                                            nullptr, &raw);
  ErrorPtr error(raw);
  *items = ItemList(found);
  if (error) return statusForError(error.get(), "search");
  return ORVErrSecSuccess;
}

}  // namespace

ORVSecretServiceKeychain::ORVSecretServiceKeychain() = default;
ORVSecretServiceKeychain::~ORVSecretServiceKeychain() = default;

// Any reply to the ping counts, while an error reply or a timeout gives false. The timeout bounds
// the ping, not the fetching of the bus connection.
bool ORVSecretServiceKeychain::isAvailable(int timeoutMs) {
  if (!orv::sessionBusKnown()) return false;
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (!bus) {
    ORV_LOG_DEBUG(orv::format("no session bus: %s", error->message));
    return false;
  }
  // A ping reaches the service itself, starting it if the bus activates it.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &raw);
  // `raw` could be used again because it is still null after a successful first call, as GLib
  // requires of an error pointer passed in.
  error.reset(raw);
  g_object_unref(bus);
  if (!reply) {
    ORV_LOG_DEBUG(orv::format("no Secret Service on the session bus: %s", error->message));
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// A locked collection or item answers ORVErrSecInteractionNotAllowed rather
// than asking the user to unlock it: the library's items are readable after
// the first unlock (the login), and a prompt would block the calling thread
// for as long as nobody answers it.
int32_t ORVSecretServiceKeychain::addItem(const ORVKeychainQuery& attributes) {
  // Here and below a status is returned when it is not zero, so these chains depend on
  // ORVErrSecSuccess being zero.
  if (int32_t status = attributes.validate()) return status;
  ServicePtr service;
  if (int32_t status = connect(&service)) return status;
  ORVKeychainQuery item;
  item.itemClass = ORVKeychainItemClass::GenericPassword;
  // A missing service or account gets a definite value, because an unset one would match every
  // item in the duplicate search.
  item.service = attributes.service.value_or("");
  item.account = attributes.account.value_or("");

  ItemList existing;
  if (int32_t status = search(service.get(), item, &existing)) return status;
  // The search lists locked items too, so an existing item is reported as a duplicate even while
  // the collection is locked.
  if (!existing.empty()) return ORVErrSecDuplicateItem;

  GError* raw = nullptr;
  CollectionPtr collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                            SECRET_COLLECTION_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return statusForError(error.get(), "default collection");
  if (!collection) {
    // Making one would ask the user for its password.
    ORV_LOG_ERROR("the Secret Service has no default collection");
    return ORVErrSecNotAvailable;
  }
  // Tested before the secret is wrapped or sent.
  if (secret_collection_get_locked(collection.get())) return ORVErrSecInteractionNotAllowed;

  // Set only after the duplicate search: an item with the same service and account is a duplicate
  // whatever its accessibility.
  item.accessible = attributes.accessible.value_or(ORVKeychainAccessibility::AfterFirstUnlock);
  const std::vector<uint8_t> empty;
  const std::vector<uint8_t>& data = attributes.valueData ? *attributes.valueData : empty;
  // data() of an empty vector may be null, so a literal gives a valid pointer to go with the
  // length 0.
  const char* bytes = data.empty() ? "" : reinterpret_cast<const char*>(data.data());
  const std::string_view view(bytes, data.size());
  // Text as GLib's check had it: UTF-8 without NUL.
  const bool text = orv::isUtf8(view) && view.find('\0') == std::string_view::npos;
  // The type is only a label. The bytes 61 00 62 contain a NUL and are marked
  // application/octet-stream, yet copyMatching reads them back by length like any others.
  SecretValue* value = secret_value_new(bytes, static_cast<gssize>(data.size()),
                                        text ? "text/plain" : "application/octet-stream");
  // A label for people to read, such as "player (game)" for account "player" and service "game";
  // searches here do not use it.
  std::string label = orv::format("%s (%s)", item.account->c_str(), item.service->c_str());
  // Borrows the strings of `item`, which must stay unchanged until the create call returns.
  Attributes table(item);
  SecretItem* created = secret_item_create_sync(collection.get(), librarySchema(), table.get(), label.c_str(),
                                                value, SECRET_ITEM_CREATE_NONE, nullptr, &raw);
  secret_value_unref(value);
  error.reset(raw);
  // Drops only the local reference; the stored item stays in the service.
  if (created) g_object_unref(created);
  if (error) return statusForError(error.get(), "create");
  return created ? ORVErrSecSuccess : ORVErrSecIO;
}

int32_t ORVSecretServiceKeychain::copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) {
  if (int32_t status = query.validate()) return status;
  // `result` has room for one value, so a request for all matches is refused.
  if (query.matchLimit == ORVKeychainMatchLimit::All) return ORVErrSecParam;
  ServicePtr service;
  if (int32_t status = connect(&service)) return status;
  ItemList items;
  if (int32_t status = search(service.get(), query, &items)) return status;
  if (items.empty()) return ORVErrSecItemNotFound;
  SecretItem* item = nullptr;
  // Takes the first unlocked match: with the first of three locked, the second is used. Only when
  // every match is locked does the call answer that interaction is needed.
  for (GList* link = items.begin(); link && !item; link = link->next) {
    if (!secret_item_get_locked(itemAt(link))) item = itemAt(link);
  }
  if (!item) return ORVErrSecInteractionNotAllowed;
  // Without data to return this is an existence check, and it still requires an unlocked match.
  if (!query.returnData || !result) return ORVErrSecSuccess;

  GError* raw = nullptr;
  secret_item_load_secret_sync(item, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return statusForError(error.get(), "load secret");
  SecretValue* value = secret_item_get_secret(item);
  if (!value) return ORVErrSecDecode;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copies before the unref below, since the bytes belong to `value`. The explicit length keeps
  // NUL bytes, and earlier contents of `result` are replaced.
  result->assign(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
  secret_value_unref(value);
  return ORVErrSecSuccess;
}

int32_t ORVSecretServiceKeychain::deleteItems(const ORVKeychainQuery& query) {
  if (int32_t status = query.validate()) return status;
  ServicePtr service;
  if (int32_t status = connect(&service)) return status;
  ItemList items;
  if (int32_t status = search(service.get(), query, &items)) return status;
  if (items.empty()) return ORVErrSecItemNotFound;
  // All or nothing: a locked match keeps every match in place.
  for (GList* link = items.begin(); link; link = link->next) {
    if (secret_item_get_locked(itemAt(link))) return ORVErrSecInteractionNotAllowed;
  }
  // Deletes every match, whatever the query's match limit. An error ends the loop: if the second
  // of three fails, the first is already gone and the third stays.
  for (GList* link = items.begin(); link; link = link->next) {
    GError* raw = nullptr;
    secret_item_delete_sync(itemAt(link), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return statusForError(error.get(), "delete");
  }
  return ORVErrSecSuccess;
}

// Locked items count as well. Zero means the search worked and found nothing, while -1 stands for
// any failure without telling which.
int ORVSecretServiceKeychain::countMatching(const ORVKeychainQuery& query) {
  if (query.validate() != ORVErrSecSuccess) return -1;
  ServicePtr service;
  if (connect(&service) != ORVErrSecSuccess) return -1;
  ItemList items;
  if (search(service.get(), query, &items) != ORVErrSecSuccess) return -1;
  return items.size();
}
