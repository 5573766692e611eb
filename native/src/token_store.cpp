#include "token_store.h"

// The token is read before every request, with two D-Bus calls of our own (a search of the default
// collection, then the secret) on libsecret's connection to the store and in the session that libsecret keeps
// with it, encrypted wherever the store offers that; no proxy object per collection and item. Between
// operations only that connection and session stay open; the item is looked up afresh every time.
// Writes and removals change the item with libsecret's collection and item objects. A locked keyring is
// unlocked with the store's prompt (keyring_prompt.h), shared as keyring_unlock.h says.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "keyring_prompt.h"
#include "keyring_unlock.h"

namespace kavrino {
namespace {

constexpr const char* SERVICE = "cz.fendal.kavrino-widget";
constexpr const char* ACCOUNT = "api-key";
// The Secret Service requires a label; it is what keyring managers show for the item.
constexpr const char* LABEL = "Kavrino widget access token";

constexpr std::string_view NO_ACCESS = "Couldn't access platform secure storage: ";
constexpr std::string_view STORE_FAILURE = "Platform secure storage failure: ";
constexpr std::string_view DISMISSED = "Couldn't access platform secure storage: the request was dismissed";
constexpr std::string_view NO_COLLECTION =
    "Couldn't access platform secure storage: there is no default keyring";
// What a call that ran out of time reads as: GDBus's words for it, in English whatever the user's language.
constexpr std::string_view TIMED_OUT = "Timeout was reached";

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

// The store's own words, without GDBus's "GDBus.Error:<name>: " in front of them. A call that ran out of time
// reads the same whichever limit ended it, and in every language: GDBus's own (the calls that may show a
// prompt), whose text GLib translates, or a stretch's deadline, which cancels its calls (only deadlines do).
std::string store_message(ErrorPtr error) {
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return std::string(TIMED_OUT);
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

// Each stretch of calls between the prompts, of a read as of a write or a removal, must be done by then: a
// read then gives no token, and a change fails. A store that hangs (stopped, or stuck on something else)
// would otherwise hold each call for D-Bus's own limit of 25 s. The user's answer to a prompt is not such a
// call: it has no limit.
constexpr auto STORE_TIME_LIMIT = std::chrono::milliseconds(2500);

// Cancels the calls of one stretch once its time is up.
class StoreDeadline {
  public:
    explicit StoreDeadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), watchdog_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!stretch_ended_.wait_for(lock, limit, [this] { return ended_; }))
                  g_cancellable_cancel(cancellable_.get());
          }) {}

    ~StoreDeadline() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        stretch_ended_.notify_one();
        watchdog_.join();
    }

    StoreDeadline(const StoreDeadline&) = delete;  // the watchdog holds on to this object
    StoreDeadline& operator=(const StoreDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }

  private:
    ObjectPtr<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable stretch_ended_;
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

// Runs one stretch of calls on libsecret's shared connection to the store, all of them within
// STORE_TIME_LIMIT. That connection keeps pointing at a store that has since been restarted, so after a
// failure it is dropped and the stretch runs once more on a new one, unless its time is up.
template <class Calls>
auto in_time(Calls calls) -> decltype(calls(nullptr, nullptr)) {
    const StoreDeadline deadline(STORE_TIME_LIMIT);
    for (int attempt = 0;; ++attempt) {
        auto service = shared_service(deadline.cancellable());
        if (!service)
            return trellis::fail(std::move(service.error()));
        auto result = calls(service->get(), deadline.cancellable());
        if (result || attempt == 1 || is_final(result.error()) ||
            g_cancellable_is_cancelled(deadline.cancellable()))
            return result;
        secret_service_disconnect();
    }
}

// libsecret's connection to the store, made within STORE_TIME_LIMIT when there is none yet.
trellis::Result<ObjectPtr<SecretService>> connection_in_time() {
    const StoreDeadline deadline(STORE_TIME_LIMIT);
    return shared_service(deadline.cancellable());
}

// One call that may wait for the user's answer to the store's prompt (keyring_prompt.h). It does not run
// again on a new connection: a prompt that ended without the user's answer (the store left the bus) is asked
// again by the next read or change, not by this one.
template <class Prompted>
trellis::Status with_prompt(Prompted prompted) {
    auto service = connection_in_time();
    if (!service)
        return trellis::fail(std::move(service.error()));
    GError* error = nullptr;
    if (!prompted(G_DBUS_PROXY(service->get()), &error))
        return trellis::fail(failure_text(error));
    return {};
}

// Unlocks the default collection, which holds every item of the token.
trellis::Status unlock_collection() {
    return with_prompt([](GDBusProxy* service, GError** error) {
        return unlock_with_prompt(service, DEFAULT_COLLECTION_PATH, STORE_TIME_LIMIT, error);
    });
}

// Sets up the default collection, as the store does for any application that has none yet: the store asks
// the user for the new keyring's password.
trellis::Status create_default_collection() {
    return with_prompt([](GDBusProxy* service, GError** error) {
        return create_collection_with_prompt(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                             STORE_TIME_LIMIT, error);
    });
}

// One per process, like the keyring it unlocks; never destroyed, as the store's threads may still wait on it
// at exit.
KeyringUnlock& keyring_unlock() {
    static auto* unlock = new KeyringUnlock();
    return *unlock;
}

trellis::Status unlock_for_change() {
    return keyring_unlock().unlock_for_change(unlock_collection);
}

trellis::Status delete_items(SecretService* service, std::span<const std::string> items,
                             GCancellable* cancellable) {
    for (const auto& item : items) {
        GError* error = nullptr;
        if (!secret_service_delete_item_dbus_path_sync(service, item.c_str(), cancellable, &error))
            return trellis::fail(failure_text(error));
    }
    return {};
}

bool replace_secret(SecretService* service, const std::string& item_path, SecretValue* value,
                    GCancellable* cancellable, GError** error) {
    ObjectPtr<SecretItem> item(
        secret_item_new_for_dbus_path_sync(service, item_path.c_str(), SECRET_ITEM_NONE, cancellable, error));
    return item && secret_item_set_secret_sync(item.get(), value, cancellable, error);
}

// A new item in the default collection; NO_COLLECTION, of the kind NotFound, when there is none. Without a
// schema the item carries exactly the two attributes, nothing added by libsecret.
trellis::Status create_item(SecretService* service, SecretValue* value, GCancellable* cancellable) {
    GError* error = nullptr;
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
    if (!collection && !error)
        return trellis::fail(std::string(NO_COLLECTION), trellis::ErrorKind::NotFound);
    if (!collection)
        return trellis::fail(failure_text(error));
    ObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), nullptr, key_attributes().get(),
                                                       LABEL, value, SECRET_ITEM_CREATE_NONE, cancellable,
                                                       &error));
    if (!item)
        return trellis::fail(failure_text(error));
    return {};
}

// Leaves exactly one item, the one that reads take, holding the token. The others go first: should that fail,
// the token that reads find stays as it was.
trellis::Status store_token(SecretService* service, std::string_view token, GCancellable* cancellable) {
    auto items = find_items(service, cancellable);
    if (!items)
        return trellis::fail(std::move(items.error()));
    ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
    if (items->empty())
        return create_item(service, value.get(), cancellable);
    if (auto others = delete_items(service, std::span(*items).subspan(1), cancellable); !others)
        return others;
    GError* error = nullptr;
    if (!replace_secret(service, items->front(), value.get(), cancellable, &error))
        return trellis::fail(failure_text(error));
    return {};
}

// The token goes in once the keyring is unlocked; the default collection is set up first when there is none.
trellis::Status write_token(std::string_view token) {
    if (auto unlocked = unlock_for_change(); !unlocked)
        return unlocked;
    const auto store = [token](SecretService* service, GCancellable* cancellable) {
        return store_token(service, token, cancellable);
    };
    auto stored = in_time(store);
    if (stored || stored.error().kind != trellis::ErrorKind::NotFound)
        return stored;
    if (auto created = create_default_collection(); !created)
        return created;
    return in_time(store);
}

// Every item of the token in the default collection goes, so that no read finds one afterwards. Only when
// there is one does the keyring have to be unlocked: signing out of a widget that holds no token asks
// nothing.
trellis::Status delete_token() {
    auto items = in_time(find_items);
    if (!items)
        return trellis::fail(std::move(items.error()));
    if (items->empty())
        return trellis::fail(std::string(NO_ENTRY_TEXT), trellis::ErrorKind::NotFound);
    if (auto unlocked = unlock_for_change(); !unlocked)
        return unlocked;
    return in_time([&items](SecretService* service, GCancellable* cancellable) {
        return delete_items(service, *items, cancellable);
    });
}

// One look-up; nothing found when it fails or runs out of time.
template <class LookUp>
Lookup look_up_in_time(LookUp look_up) {
    return in_time(look_up).value_or(Lookup{});
}

}  // namespace

KeyEntry key_entry() {
    return KeyEntry();
}

trellis::Status KeyEntry::write(std::string_view token) const {
    auto written = write_token(token);
    if (written)
        keyring_unlock().signed_in();
    return written;
}

trellis::Status KeyEntry::remove() const {
    return delete_token();
}

std::optional<std::string> get_key() {
    const Lookup found = look_up_in_time(read_token);
    if (!found.locked_item)
        return found.token;
    const auto read_unlocked = [&item = *found.locked_item] {
        return look_up_in_time([&item](SecretService* service, GCancellable* cancellable) {
                   return read_secret(service, item, cancellable);
               })
            .token;
    };
    return keyring_unlock().read_unlocked(unlock_collection, read_unlocked);
}

}  // namespace kavrino
