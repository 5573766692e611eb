#include "token_store.h"

// The D-Bus path functions reach the item without a proxy object per collection and item: the token is read
// before every request, with two calls to the store. Between operations only libsecret's connection to the
// store and its encrypted session stay open; the item is looked up afresh every time.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <memory>

namespace kavrino {
namespace {

constexpr const char* SERVICE = "cz.fendal.kavrino-widget";
constexpr const char* ACCOUNT = "api-key";
// The Secret Service requires a label; it is what keyring managers show for the item.
constexpr const char* LABEL = "Kavrino widget access token";

constexpr std::string_view NO_ACCESS = "Couldn't access platform secure storage: ";
constexpr std::string_view STORE_FAILURE = "Platform secure storage failure: ";
constexpr std::string_view DISMISSED = "Couldn't access platform secure storage: the request was dismissed";

// Owners of what GLib and libsecret hand out, each released by its own function.
template <auto release>
struct Release {
    template <class T>
    void operator()(T* p) const {
        release(p);
    }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, Release<g_object_unref>>;
using ErrorPtr = std::unique_ptr<GError, Release<g_error_free>>;
using ValuePtr = std::unique_ptr<SecretValue, Release<secret_value_unref>>;
using TablePtr = std::unique_ptr<GHashTable, Release<g_hash_table_unref>>;
using TextPtr = std::unique_ptr<gchar, Release<g_free>>;
using TextListPtr = std::unique_ptr<gchar*, Release<g_strfreev>>;
using VariantPtr = std::unique_ptr<GVariant, Release<g_variant_unref>>;

// Items are matched by service and account alone, so an item that another tool wrote for them counts too.
SecretSchema make_key_schema() {
    SecretSchema schema{};
    schema.name = "cz.fendal.kavrino-widget.AccessToken";
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

const SecretSchema* key_schema() {
    static const SecretSchema schema = make_key_schema();
    return &schema;
}

TablePtr key_attributes() {
    return TablePtr(secret_attributes_build(key_schema(), "service", SERVICE, "account", ACCOUNT, nullptr));
}

// The store could not be reached at all, or it refused: no bus, no Secret Service on it, a locked
// collection, a denied call.
bool is_access_failure(const GError& error) {
    if (error.domain == G_IO_ERROR)  // the connection to the bus broke
        return true;
    if (error.domain == SECRET_ERROR)
        return error.code == SECRET_ERROR_IS_LOCKED;
    if (error.domain != G_DBUS_ERROR)
        return false;
    switch (error.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return true;
        default:
            return false;
    }
}

// The store's own words, without GDBus's "GDBus.Error:<name>: " in front of them.
std::string store_message(ErrorPtr error) {
    g_dbus_error_strip_remote_error(error.get());
    return error->message;
}

// A call may also fail without an error, when the user dismisses the store's prompt.
trellis::Error failure_text(GError* error) {
    if (!error)
        return {std::string(DISMISSED), trellis::ErrorKind::Dismissed};
    const std::string_view kind = is_access_failure(*error) ? NO_ACCESS : STORE_FAILURE;
    return {std::string(kind) + store_message(ErrorPtr(error))};
}

// Where a write or a delete finds the token, afresh every time.
struct KeyLocation {
    std::string collection;  // the default collection; empty when the store has none
    std::string item;        // the token's item in it; empty when there is none
};

bool is_inside(std::string_view item_path, std::string_view collection_path) {
    return item_path.starts_with(collection_path) &&
           item_path.substr(collection_path.size()).starts_with('/');
}

std::string first_inside(gchar** item_paths, std::string_view collection_path) {
    for (gchar** path = item_paths; path && *path; ++path)
        if (is_inside(*path, collection_path))
            return *path;
    return {};
}

trellis::Result<KeyLocation> locate_key(SecretService* service) {
    GError* error = nullptr;
    TextPtr collection(
        secret_service_read_alias_dbus_path_sync(service, SECRET_COLLECTION_DEFAULT, nullptr, &error));
    if (error)
        return trellis::fail(failure_text(error));
    if (!collection)
        return KeyLocation{};
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    if (!secret_service_search_for_dbus_paths_sync(service, key_schema(), key_attributes().get(), nullptr,
                                                   &unlocked, &locked, &error))
        return trellis::fail(failure_text(error));
    const TextListPtr unlocked_paths(unlocked), locked_paths(locked);
    KeyLocation location{.collection = collection.get(), .item = first_inside(unlocked, collection.get())};
    if (location.item.empty())
        location.item = first_inside(locked, collection.get());
    return location;
}

// The token: a non-empty UTF-8 text, byte for byte.
std::optional<std::string> token_text(SecretValue* value) {
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    if (length == 0 || !g_utf8_validate_len(data, length, nullptr))
        return std::nullopt;
    return std::string(data, length);
}

// The Secret Service gives each alias an object path of its own, so a read searches the default collection
// directly instead of asking for the alias first.
constexpr const char* DEFAULT_COLLECTION_PATH = "/org/freedesktop/secrets/aliases/default";
constexpr const char* COLLECTION_INTERFACE = "org.freedesktop.Secret.Collection";

bool names_no_object(const GError& error) {
    return (error.domain == G_DBUS_ERROR &&
            (error.code == G_DBUS_ERROR_UNKNOWN_METHOD || error.code == G_DBUS_ERROR_UNKNOWN_OBJECT)) ||
           (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_NO_SUCH_OBJECT);
}

// The token's item in the default collection; nothing when there is none, or no default collection.
trellis::Result<std::optional<std::string>> find_in_default_collection(SecretService* service) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", SERVICE);
    g_variant_builder_add(&attributes, "{ss}", "account", ACCOUNT);
    GDBusProxy* proxy = G_DBUS_PROXY(service);
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), DEFAULT_COLLECTION_PATH,
        COLLECTION_INTERFACE, "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(ao)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
    if (!reply && names_no_object(*error)) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!reply)
        return trellis::fail(failure_text(error));
    VariantPtr paths(g_variant_get_child_value(reply.get(), 0));
    if (g_variant_n_children(paths.get()) == 0)
        return std::nullopt;
    VariantPtr first(g_variant_get_child_value(paths.get(), 0));
    return std::string(g_variant_get_string(first.get(), nullptr));
}

// Two calls to the store: the search, and the secret.
trellis::Result<std::optional<std::string>> read_token(SecretService* service) {
    auto item = find_in_default_collection(service);
    if (!item || !*item)
        return item;
    const gchar* paths[] = {(*item)->c_str(), nullptr};
    GError* error = nullptr;
    TablePtr secrets(secret_service_get_secrets_for_dbus_paths_sync(service, paths, nullptr, &error));
    if (!secrets)
        return trellis::fail(failure_text(error));
    // The store leaves a locked item out of its answer, so a locked item reads as no token: unlocking would
    // put a password prompt in front of every request.
    auto* value = static_cast<SecretValue*>(g_hash_table_lookup(secrets.get(), paths[0]));
    return value ? token_text(value) : std::nullopt;
}

// The default collection; the store sets one up, as it does for any application (it may ask the user), when
// there is none yet.
trellis::Result<ObjectPtr<SecretCollection>> open_collection(SecretService* service,
                                                             const KeyLocation& location) {
    GError* error = nullptr;
    ObjectPtr<SecretCollection> collection(
        location.collection.empty()
            ? secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                            SECRET_COLLECTION_CREATE_NONE, nullptr, &error)
            : secret_collection_new_for_dbus_path_sync(service, location.collection.c_str(),
                                                       SECRET_COLLECTION_NONE, nullptr, &error));
    if (!collection)
        return trellis::fail(failure_text(error));
    return collection;
}

bool replace_secret(SecretService* service, const std::string& item_path, SecretValue* value,
                    GError** error) {
    ObjectPtr<SecretItem> item(
        secret_item_new_for_dbus_path_sync(service, item_path.c_str(), SECRET_ITEM_NONE, nullptr, error));
    return item && secret_item_set_secret_sync(item.get(), value, nullptr, error);
}

// Without a schema the item carries exactly the two attributes, nothing added by libsecret.
bool create_item(SecretCollection* collection, SecretValue* value, GError** error) {
    ObjectPtr<SecretItem> item(secret_item_create_sync(collection, nullptr, key_attributes().get(), LABEL,
                                                       value, SECRET_ITEM_CREATE_NONE, nullptr, error));
    return item != nullptr;
}

trellis::Status write_token(SecretService* service, std::string_view token) {
    auto location = locate_key(service);
    if (!location)
        return trellis::fail(std::move(location.error()));
    ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
    GError* error = nullptr;
    bool written = false;
    if (!location->item.empty()) {
        written = replace_secret(service, location->item, value.get(), &error);
    } else {
        auto collection = open_collection(service, *location);
        if (!collection)
            return trellis::fail(std::move(collection.error()));
        written = create_item(collection->get(), value.get(), &error);
    }
    if (!written)
        return trellis::fail(failure_text(error));
    return {};
}

trellis::Status delete_token(SecretService* service) {
    auto location = locate_key(service);
    if (!location)
        return trellis::fail(std::move(location.error()));
    if (location->item.empty())
        return trellis::fail(std::string(NO_ENTRY_TEXT), trellis::ErrorKind::NotFound);
    GError* error = nullptr;
    if (!secret_service_delete_item_dbus_path_sync(service, location->item.c_str(), nullptr, &error))
        return trellis::fail(failure_text(error));
    return {};
}

trellis::Result<ObjectPtr<SecretService>> shared_service() {
    GError* error = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    // Whatever stops the connection (no session bus, one that cannot be started), the store is out of reach.
    if (!service)
        return trellis::fail(std::string(NO_ACCESS) + store_message(ErrorPtr(error)));
    return service;
}

// An answer of the store itself, which a new connection would not change (and a dismissed prompt must not
// come back).
bool is_final(const trellis::Error& failure) {
    return failure.kind == trellis::ErrorKind::NotFound || failure.kind == trellis::ErrorKind::Dismissed;
}

// Runs one operation on libsecret's shared connection to the store. That connection keeps pointing at a store
// that has since been restarted, so after a failure it is dropped and the operation runs once more on a new
// one.
template <class Operation>
auto on_store(Operation operation) -> decltype(operation(nullptr)) {
    for (int attempt = 0;; ++attempt) {
        auto service = shared_service();
        if (!service)
            return trellis::fail(std::move(service.error()));
        auto result = operation(service->get());
        if (result || attempt == 1 || is_final(result.error()))
            return result;
        secret_service_disconnect();
    }
}

}  // namespace

KeyEntry key_entry() {
    return KeyEntry();
}

trellis::Status KeyEntry::write(std::string_view token) const {
    return on_store([token](SecretService* service) { return write_token(service, token); });
}

trellis::Status KeyEntry::remove() const {
    return on_store(delete_token);
}

std::optional<std::string> get_key() {
    return on_store(read_token).value_or(std::nullopt);
}

}  // namespace kavrino
