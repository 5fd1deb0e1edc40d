#include "shared-signin/src/keyring_entry.hpp"

// The item paths API: plain D-Bus object paths, no cached proxies.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <memory>
#include <vector>

namespace velto::signin {

namespace {

struct gerror_free {
  void operator()(GError* e) const { g_error_free(e); }
};
struct gobject_unref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct value_unref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct table_unref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using service_ptr = std::unique_ptr<SecretService, gobject_unref>;

// Items are found by the two attributes alone, whichever client wrote them. The schema borrows the
// texts of `ids`, which outlives every use.
SecretSchema entry_schema(const vault_ids& ids) {
  SecretSchema s{};
  s.name = ids.schema_name.c_str();
  s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  s.attributes[0] = {ids.service_attribute.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {ids.account_attribute.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}

std::unique_ptr<GHashTable, table_unref> attributes_of(const vault_ids& ids) {
  std::unique_ptr<GHashTable, table_unref> table(g_hash_table_new(g_str_hash, g_str_equal));
  // The table borrows the texts: `ids` outlives every use.
  g_hash_table_insert(table.get(), const_cast<char*>(ids.service_attribute.c_str()),
                      const_cast<char*>(ids.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>(ids.account_attribute.c_str()),
                      const_cast<char*>(ids.account.c_str()));
  return table;
}

std::string message_of(GError* error, const char* fallback) {
  std::unique_ptr<GError, gerror_free> owned(error);
  return error && error->message ? error->message : fallback;
}

std::expected<service_ptr, std::string> open_service() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return std::unexpected(message_of(error, "the keyring cannot be reached"));
  return service_ptr(service);
}

// Paths of the matching items, all unlocked. A locked one fails the whole call: it is not "no entry",
// and unlocking it would ask through a prompt. The service's search tells locked from unlocked itself;
// the cached property of an item proxy may lag behind a lock made a moment ago.
std::expected<std::vector<std::string>, std::string> find_items(SecretService* service,
                                                                const vault_ids& ids) {
  GError* error = nullptr;
  auto attributes = attributes_of(ids);
  const SecretSchema schema = entry_schema(ids);
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(service, &schema, attributes.get(), nullptr, &unlocked,
                                                 &locked, &error))
    return std::unexpected(message_of(error, "the keyring cannot be searched"));
  bool any_locked = locked && locked[0];
  std::vector<std::string> paths;
  for (gchar** at = unlocked; at && *at; ++at) paths.emplace_back(*at);
  g_strfreev(unlocked);
  g_strfreev(locked);
  if (any_locked) return std::unexpected(std::string("the keyring is locked"));
  return paths;
}

std::unique_ptr<SecretValue, value_unref> text_value(const std::string& text) {
  return std::unique_ptr<SecretValue, value_unref>(
      secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
}

// Asked of the service each time, for the same reason as in find_items.
std::expected<bool, std::string> collection_locked(SecretService* service, const char* path) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path,
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return std::unexpected(message_of(error, "the keyring cannot be read"));
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  bool is_locked = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) ? g_variant_get_boolean(boxed) : true;
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return is_locked;
}

enum class collection_state { none, unlocked };

// The default collection, which must not be locked: what it holds cannot be seen, and storing into it
// would prompt.
std::expected<collection_state, std::string> default_collection(SecretService* service) {
  GError* error = nullptr;
  gchar* path = secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, &error);
  if (error) return std::unexpected(message_of(error, "the keyring cannot be read"));
  if (!path || std::string_view(path) == "/") {
    g_free(path);
    return collection_state::none;
  }
  auto locked = collection_locked(service, path);
  g_free(path);
  if (!locked) return std::unexpected(locked.error());
  if (*locked) return std::unexpected(std::string("the keyring is locked"));
  return collection_state::unlocked;
}

std::expected<void, std::string> create_entry(SecretService* service, const vault_ids& ids,
                                              const std::string& text) {
  auto collection = default_collection(service);
  if (!collection) return std::unexpected(collection.error());
  // Creating a collection would prompt.
  if (*collection == collection_state::none) return std::unexpected(std::string("no default keyring"));
  GError* error = nullptr;
  auto attributes = attributes_of(ids);
  const SecretSchema schema = entry_schema(ids);
  auto value = text_value(text);
  if (!secret_service_store_sync(service, &schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 ids.label.c_str(), value.get(), nullptr, &error))
    return std::unexpected(message_of(error, "the entry cannot be written"));
  return {};
}

std::expected<void, std::string> delete_item(SecretService* service, const std::string& path) {
  GError* error = nullptr;
  if (!secret_service_delete_item_dbus_path_sync(service, path.c_str(), nullptr, &error))
    return std::unexpected(message_of(error, "the entry cannot be removed"));
  return {};
}

struct entry_items {
  service_ptr service;
  std::vector<std::string> paths;
};

// The service and the paths of the entry's items. With no item, the default collection must not be
// locked either: a locked one may hold the entry unseen.
std::expected<entry_items, std::string> open_entry(const vault_ids& ids) {
  auto service = open_service();
  if (!service) return std::unexpected(service.error());
  auto items = find_items(service->get(), ids);
  if (!items) return std::unexpected(items.error());
  if (items->empty()) {
    if (auto collection = default_collection(service->get()); !collection)
      return std::unexpected(collection.error());
  }
  return entry_items{std::move(*service), std::move(*items)};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> vault_read(const vault_ids& ids) {
  auto entry = open_entry(ids);
  if (!entry) return std::unexpected(entry.error());
  if (entry->paths.empty()) return std::optional<std::string>{};
  GError* error = nullptr;
  std::unique_ptr<SecretValue, value_unref> value(secret_service_get_secret_for_dbus_path_sync(
      entry->service.get(), entry->paths.front().c_str(), nullptr, &error));
  if (!value) return std::unexpected(message_of(error, "the entry cannot be read"));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>{std::string(bytes ? bytes : "", bytes ? length : 0)};
}

std::expected<void, std::string> vault_write(const vault_ids& ids, const std::string& text) {
  auto entry = open_entry(ids);
  if (!entry) return std::unexpected(entry.error());
  SecretService* service = entry->service.get();
  if (entry->paths.empty()) return create_entry(service, ids, text);
  // Another client may have written the entry with attributes beside ours, which a store would not
  // replace: the text goes into the item found, and any duplicate goes.
  GError* error = nullptr;
  std::unique_ptr<SecretItem, gobject_unref> item(secret_item_new_for_dbus_path_sync(
      service, entry->paths.front().c_str(), SECRET_ITEM_NONE, nullptr, &error));
  if (!item) return std::unexpected(message_of(error, "the entry cannot be written"));
  auto value = text_value(text);
  if (!secret_item_set_secret_sync(item.get(), value.get(), nullptr, &error))
    return std::unexpected(message_of(error, "the entry cannot be written"));
  for (std::size_t i = 1; i < entry->paths.size(); ++i)
    if (auto gone = delete_item(service, entry->paths[i]); !gone) return gone;
  return {};
}

std::expected<void, std::string> vault_delete(const vault_ids& ids) {
  auto entry = open_entry(ids);
  if (!entry) return std::unexpected(entry.error());
  for (const auto& path : entry->paths)
    if (auto gone = delete_item(entry->service.get(), path); !gone) return gone;
  return {};
}

}  // namespace velto::signin
