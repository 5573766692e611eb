#include "token_store.h"

// The token is read before every request, with two D-Bus calls of our own (a search of the default
// collection, then the secret) on libsecret's connection to the store and in the session that libsecret keeps
// with it, encrypted wherever the store offers that; no proxy object per collection and item. Between
// operations only that connection and session stay open; the item is looked up afresh every time.
// A locked keyring is unlocked with the store's prompt (unlock_prompt.h), shared as keyring_unlock.h says.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "keyring_unlock.h"
#include "unlock_prompt.h"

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
using TextListPtr = std::unique_ptr<gchar*, Release<g_strfreev>>;
using VariantPtr = std::unique_ptr<GVariant, Release<g_variant_unref>>;

// The item carries the attributes service and account, and is found by these two alone: an item that another
// tool wrote for them counts too.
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

// The calls of a read that have not finished by then give no token, and a call to unlock that has not been
// answered by then fails. A store that hangs (stopped, or stuck on something else) would otherwise hold each
// call for D-Bus's own limit of 25 s. The user's answer to a prompt is not such a call: it has no limit.
constexpr auto STORE_TIME_LIMIT = std::chrono::milliseconds(2500);

// Cancels the calls of one read once its time is up.
class ReadDeadline {
  public:
    explicit ReadDeadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), watchdog_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!read_ended_.wait_for(lock, limit, [this] { return ended_; }))
                  g_cancellable_cancel(cancellable_.get());
          }) {}

    ~ReadDeadline() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        read_ended_.notify_one();
        watchdog_.join();
    }

    ReadDeadline(const ReadDeadline&) = delete;  // the watchdog holds on to this object
    ReadDeadline& operator=(const ReadDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }

  private:
    ObjectPtr<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable read_ended_;
    bool ended_ = false;    // guarded by mutex_
    std::thread watchdog_;  // last, so that it starts once everything it uses exists
};

// The Secret Service gives each alias an object path of its own, so the token's items are searched in the
// default collection directly, without asking for the alias first.
constexpr const char* DEFAULT_COLLECTION_PATH = "/org/freedesktop/secrets/aliases/default";
constexpr const char* COLLECTION_INTERFACE = "org.freedesktop.Secret.Collection";

bool names_no_object(const GError& error) {
    return (error.domain == G_DBUS_ERROR &&
            (error.code == G_DBUS_ERROR_UNKNOWN_METHOD || error.code == G_DBUS_ERROR_UNKNOWN_OBJECT)) ||
           (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_NO_SUCH_OBJECT);
}

// One call to the Secret Service itself, on libsecret's connection to it.
GVariant* call_service(SecretService* service, const char* object_path, const char* interface,
                       const char* method, GVariant* arguments, const char* reply_type,
                       GCancellable* cancellable, GError** error) {
    GDBusProxy* proxy = G_DBUS_PROXY(service);
    return g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                       object_path, interface, method, arguments, G_VARIANT_TYPE(reply_type),
                                       G_DBUS_CALL_FLAGS_NONE, -1, cancellable, error);
}

// Every item of the token in the default collection, in the order in which the store lists them; none when
// there is no default collection. Another program, or an older version of this one, may have added more
// than one.
trellis::Result<std::vector<std::string>> find_items(SecretService* service, GCancellable* cancellable) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", SERVICE);
    g_variant_builder_add(&attributes, "{ss}", "account", ACCOUNT);
    GError* error = nullptr;
    VariantPtr reply(call_service(service, DEFAULT_COLLECTION_PATH, COLLECTION_INTERFACE, "SearchItems",
                                  g_variant_new("(a{ss})", &attributes), "(ao)", cancellable, &error));
    if (!reply && names_no_object(*error)) {
        g_error_free(error);
        return std::vector<std::string>{};
    }
    if (!reply)
        return trellis::fail(failure_text(error));
    gchar** found = nullptr;
    g_variant_get(reply.get(), "(^ao)", &found);
    const TextListPtr paths(found);
    return std::vector<std::string>(found, found + g_strv_length(found));
}

// What one look-up found: the token, or that the store keeps the item locked.
struct Lookup {
    std::optional<std::string> token;
    std::optional<std::string> locked_item;  // the item, when the store withheld its secret as locked
};

// The token: a non-empty UTF-8 text, byte for byte.
std::optional<std::string> token_text(SecretValue* value) {
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    if (length == 0 || !g_utf8_validate_len(data, length, nullptr))
        return std::nullopt;
    return std::string(data, length);
}

// The item's secret, in libsecret's session with the store. The call is made here rather than by libsecret's
// own read functions, as libsecret 0.20 keeps each of their replies for good.
trellis::Result<Lookup> read_secret(SecretService* service, const std::string& item,
                                    GCancellable* cancellable) {
    GError* error = nullptr;
    if (!secret_service_ensure_session_sync(service, cancellable, &error))
        return trellis::fail(failure_text(error));
    const gchar* items[] = {item.c_str(), nullptr};
    VariantPtr reply(
        call_service(service, g_dbus_proxy_get_object_path(G_DBUS_PROXY(service)),
                     g_dbus_proxy_get_interface_name(G_DBUS_PROXY(service)), "GetSecrets",
                     g_variant_new("(^aoo)", items, secret_service_get_session_dbus_path(service)),
                     "(a{o(oayays)})", cancellable, &error));
    if (!reply)
        return trellis::fail(failure_text(error));
    VariantPtr secrets(g_variant_get_child_value(reply.get(), 0));
    VariantPtr secret(g_variant_lookup_value(secrets.get(), item.c_str(), G_VARIANT_TYPE("(oayays)")));
    // The store leaves a locked item out of its answer.
    if (!secret)
        return Lookup{.token = std::nullopt, .locked_item = item};
    ValuePtr value(secret_service_decode_dbus_secret(service, secret.get()));
    return Lookup{.token = value ? token_text(value.get()) : std::nullopt, .locked_item = std::nullopt};
}

// The secret of the first item, as every read takes the first.
trellis::Result<Lookup> read_token(SecretService* service, GCancellable* cancellable) {
    auto items = find_items(service, cancellable);
    if (!items)
        return trellis::fail(std::move(items.error()));
    if (items->empty())
        return Lookup{};
    return read_secret(service, items->front(), cancellable);
}

// One per process, like the keyring it unlocks; never destroyed, as the store's threads may still wait on it
// at exit.
KeyringUnlock& keyring_unlock() {
    static auto* unlock = new KeyringUnlock();
    return *unlock;
}

// Unlocks the default collection, which holds every item of the token, with the store's prompt when it asks
// for one.
trellis::Status unlock_collection(SecretService* service) {
    GError* error = nullptr;
    if (!unlock_with_prompt(G_DBUS_PROXY(service), DEFAULT_COLLECTION_PATH, STORE_TIME_LIMIT, &error))
        return trellis::fail(failure_text(error));
    return {};
}

trellis::Status unlock_for_change(SecretService* service) {
    return keyring_unlock().unlock_for_change([service] { return unlock_collection(service); });
}

trellis::Status delete_items(SecretService* service, std::span<const std::string> items) {
    for (const auto& item : items) {
        GError* error = nullptr;
        if (!secret_service_delete_item_dbus_path_sync(service, item.c_str(), nullptr, &error))
            return trellis::fail(failure_text(error));
    }
    return {};
}

// The default collection; the store sets one up, as it does for any application (it may ask the user), when
// there is none yet.
trellis::Result<ObjectPtr<SecretCollection>> default_collection(SecretService* service) {
    GError* error = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (!collection && !error)
        collection.reset(secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                       SECRET_COLLECTION_CREATE_NONE, nullptr, &error));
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
trellis::Status create_item(SecretService* service, SecretValue* value) {
    auto collection = default_collection(service);
    if (!collection)
        return trellis::fail(std::move(collection.error()));
    GError* error = nullptr;
    ObjectPtr<SecretItem> item(secret_item_create_sync(collection->get(), nullptr, key_attributes().get(),
                                                       LABEL, value, SECRET_ITEM_CREATE_NONE, nullptr,
                                                       &error));
    if (!item)
        return trellis::fail(failure_text(error));
    return {};
}

// Leaves exactly one item, the one that reads take, holding the token, once the keyring is unlocked. The
// others go first: should that fail, the token that reads find stays as it was.
trellis::Status write_token(SecretService* service, std::string_view token) {
    if (auto unlocked = unlock_for_change(service); !unlocked)
        return unlocked;
    auto items = find_items(service, nullptr);
    if (!items)
        return trellis::fail(std::move(items.error()));
    ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
    if (items->empty())
        return create_item(service, value.get());
    if (auto others = delete_items(service, std::span(*items).subspan(1)); !others)
        return others;
    GError* error = nullptr;
    if (!replace_secret(service, items->front(), value.get(), &error))
        return trellis::fail(failure_text(error));
    return {};
}

// Every item of the token in the default collection goes, so that no read finds one afterwards. Only when
// there is one does the keyring have to be unlocked: signing out of a widget that holds no token asks
// nothing.
trellis::Status delete_token(SecretService* service) {
    auto items = find_items(service, nullptr);
    if (!items)
        return trellis::fail(std::move(items.error()));
    if (items->empty())
        return trellis::fail(std::string(NO_ENTRY_TEXT), trellis::ErrorKind::NotFound);
    if (auto unlocked = unlock_for_change(service); !unlocked)
        return unlocked;
    return delete_items(service, *items);
}

trellis::Result<ObjectPtr<SecretService>> shared_service(GCancellable* cancellable) {
    GError* error = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error));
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
// one, unless the operation was cancelled: its time is then up.
template <class Operation>
auto on_store(Operation operation, GCancellable* cancellable = nullptr) -> decltype(operation(nullptr)) {
    for (int attempt = 0;; ++attempt) {
        auto service = shared_service(cancellable);
        if (!service)
            return trellis::fail(std::move(service.error()));
        auto result = operation(service->get());
        if (result || attempt == 1 || is_final(result.error()) || g_cancellable_is_cancelled(cancellable))
            return result;
        secret_service_disconnect();
    }
}

// One look-up, all its calls within STORE_TIME_LIMIT; nothing found when they are not.
template <class LookUp>
Lookup look_up_in_time(LookUp look_up) {
    const ReadDeadline deadline(STORE_TIME_LIMIT);
    const auto bounded = [&](SecretService* service) { return look_up(service, deadline.cancellable()); };
    return on_store(bounded, deadline.cancellable()).value_or(Lookup{});
}

}  // namespace

KeyEntry key_entry() {
    return KeyEntry();
}

trellis::Status KeyEntry::write(std::string_view token) const {
    auto written = on_store([token](SecretService* service) { return write_token(service, token); });
    if (written)
        keyring_unlock().signed_in();
    return written;
}

trellis::Status KeyEntry::remove() const {
    return on_store(delete_token);
}

std::optional<std::string> get_key() {
    const Lookup found = look_up_in_time(read_token);
    if (!found.locked_item)
        return found.token;
    const auto unlock = [] { return on_store(unlock_collection); };
    const auto read_unlocked = [&item = *found.locked_item] {
        return look_up_in_time([&item](SecretService* service, GCancellable* cancellable) {
                   return read_secret(service, item, cancellable);
               })
            .token;
    };
    return keyring_unlock().read_unlocked(unlock, read_unlocked);
}

}  // namespace kavrino
