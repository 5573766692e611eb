#pragma once
// Direct access to the token's keyring item, bypassing the widget's store: for planting data the widget would
// never write and for counting items. Test-only; secrets planted here are fake.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "child_process.h"

namespace keyring {

inline const SecretSchema* generic_schema() {
    // The schema secret-tool uses: items found by their attributes only.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

inline GHashTable* token_attributes() {
    return secret_attributes_build(generic_schema(), "service", "cz.fendal.kavrino-widget", "account",
                                   "api-key", nullptr);
}

// Stores raw bytes as the token item's secret, the way another program might.
inline bool plant_secret(std::string_view bytes) {
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GHashTable* attributes = token_attributes();
    const bool stored =
        secret_password_storev_binary_sync(generic_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                           "planted by a test", value, nullptr, nullptr);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    return stored;
}

// Items with the token's service and account, in every collection.
inline int count_token_items() {
    GHashTable* attributes = token_attributes();
    GList* items = secret_service_search_sync(nullptr, generic_schema(), attributes, SECRET_SEARCH_ALL,
                                              nullptr, nullptr);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return count;
}

// What secret-tool, the desktop's command-line client, finds for the token's service and account.
inline std::string lookup_with_secret_tool() {
    return testing_support::run_program(
               {"secret-tool", "lookup", "service", "cz.fendal.kavrino-widget", "account", "api-key"},
               {.capture_output = true, .limit = std::chrono::seconds(30)})
        .output;
}

inline SecretCollection* default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    g_object_unref(service);
    return collection;
}

// Unlocks the default collection with the keyring's password and no prompt, as the desktop's keyring manager
// may (through gnome-keyring's own interface for it): the widget has no part in it.
inline bool unlock_default_collection_elsewhere() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* session = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    GVariant* unlocked = nullptr;
    if (session) {
        const gchar* session_path = nullptr;
        g_variant_get(session, "(v&o)", nullptr, &session_path);
        GVariant* password = g_variant_new(
            "(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "pw", 2, 1), "text/plain");
        unlocked = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/aliases/default", password), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        g_variant_unref(session);
    }
    if (unlocked)
        g_variant_unref(unlocked);
    g_object_unref(bus);
    return unlocked != nullptr;
}

inline bool lock_default_collection() {
    SecretCollection* collection = default_collection();
    if (!collection)
        return false;
    GList* objects = g_list_append(nullptr, collection);
    const bool locked = secret_service_lock_sync(nullptr, objects, nullptr, nullptr, nullptr) > 0;
    g_list_free(objects);
    g_object_unref(collection);
    return locked;
}

// Adds one more item with the token's service and account to the default collection, beside any there, as
// another program (or an older version of the widget) might.
inline bool add_item(std::string_view bytes) {
    SecretCollection* collection = default_collection();
    if (!collection)
        return false;
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GHashTable* attributes = token_attributes();
    SecretItem* item = secret_item_create_sync(collection, generic_schema(), attributes, "added by a test",
                                               value, SECRET_ITEM_CREATE_NONE, nullptr, nullptr);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(collection);
    if (item)
        g_object_unref(item);
    return item != nullptr;
}

// Removes the default collection with everything in it, as on a new login without a keyring.
inline bool delete_default_collection() {
    SecretCollection* collection = default_collection();
    if (!collection)
        return false;
    const bool deleted = secret_collection_delete_sync(collection, nullptr, nullptr);
    g_object_unref(collection);
    return deleted;
}

// Asks the bus itself about the owner of a name; null when the call fails.
inline GVariant* ask_bus_about(const char* name, const char* method, const char* reply_type) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_variant_new("(s)", name), G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

constexpr const char* kSecretService = "org.freedesktop.secrets";
// gnome-keyring's prompts for the user: gcr's prompter, which the bus starts on demand.
constexpr const char* kPrompter = "org.gnome.keyring.SystemPrompter";

inline bool secret_service_running() {
    GVariant* reply = ask_bus_about(kSecretService, "NameHasOwner", "(b)");
    gboolean running = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &running);
        g_variant_unref(reply);
    }
    return running;
}

// The process that owns the name; 0 when none does.
inline pid_t owner_pid(const char* name) {
    GVariant* reply = ask_bus_about(name, "GetConnectionUnixProcessID", "(u)");
    guint32 pid = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
    }
    return static_cast<pid_t>(pid);
}

// The keyring's prompts cannot be shown from now on: the bus starts gcr's prompter without a display, and the
// keyring takes each prompt as dismissed at once, as when the user dismisses it.
inline bool prompts_cannot_show() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariantBuilder environment;
    g_variant_builder_init(&environment, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&environment, "{ss}", "DISPLAY", "");
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                  g_variant_new("(a{ss})", &environment), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (reply)
        g_variant_unref(reply);
    return reply != nullptr && owner_pid(kPrompter) == 0;
}

inline pid_t secret_service_pid() {
    return owner_pid(kSecretService);
}

inline bool wait_until_running(bool running) {
    for (int i = 0; i < 100; ++i) {
        if (secret_service_running() == running)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Has the bus start the Secret Service, as it does for the first call to it, and returns once it runs.
inline bool start_secret_service() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
        g_variant_new("(su)", kSecretService, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    g_object_unref(bus);
    if (reply)
        g_variant_unref(reply);
    return reply != nullptr && secret_service_running();
}

// The process's state letter as the kernel reports it ('T' once stopped).
inline char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end_of_name = line.rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= line.size() ? '?' : line[end_of_name + 2];
}

// Stops the test session's Secret Service where it stands (SIGSTOP), as a store that hangs: it keeps its name
// on the bus, and calls to it wait. It goes on (SIGCONT) on resume(), or when this goes out of scope.
class StoppedKeyring {
  public:
    StoppedKeyring() : daemon_(secret_service_pid()) {
        if (daemon_ <= 0 || kill(daemon_, SIGSTOP) != 0)
            return;
        for (int i = 0; i < 100 && process_state(daemon_) != 'T'; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stopped_ = process_state(daemon_) == 'T';
    }
    ~StoppedKeyring() { resume(); }
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;

    bool stopped() const { return stopped_; }
    void resume() {
        if (daemon_ > 0)
            kill(daemon_, SIGCONT);
        daemon_ = 0;
        stopped_ = false;
    }

  private:
    pid_t daemon_;
    bool stopped_ = false;
};

// Sees every message on the session bus, as dbus-monitor does, and keeps each one as it went over the wire.
class BusMonitor {
  public:
    BusMonitor() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!connection_)
            return;
        g_dbus_connection_add_filter(connection_, &BusMonitor::keep, this, nullptr);
        const gchar* no_rules[] = {nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", g_variant_new("(^asu)", no_rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        started_ = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
    }
    ~BusMonitor() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    bool started() const { return started_; }

    // How many calls of the method (interface and member, as "org.freedesktop.Secret.Service.Unlock") went
    // over the bus so far.
    int calls(const std::string& method) {
        std::lock_guard lock(mutex_);
        const auto found = calls_.find(method);
        return found == calls_.end() ? 0 : found->second;
    }

    // Whether any message so far held these bytes.
    bool saw(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        return wire_.find(bytes) != std::string::npos;
    }

    // Returns once the monitor has seen every message that the bus passed on before this call (at most 5 s).
    void wait_for_earlier_messages() {
        const std::string marker = "kavrino.test.marker" + std::to_string(++markers_);
        GVariant* reply = ask_bus_about(marker.c_str(), "NameHasOwner", "(b)");
        if (reply)
            g_variant_unref(reply);
        for (int i = 0; i < 500 && !saw(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!saw(marker))
            ADD_FAILURE() << "the bus monitor did not see a call of its own to the bus within 5 s";
    }

  private:
    static GDBusMessage* keep(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
        gsize size = 0;
        guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
        if (blob) {
            auto* monitor = static_cast<BusMonitor*>(self);
            std::lock_guard lock(monitor->mutex_);
            monitor->wire_.append(reinterpret_cast<const char*>(blob), size);
        }
        g_free(blob);
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            auto* monitor = static_cast<BusMonitor*>(self);
            const char* interface = g_dbus_message_get_interface(message);
            const char* member = g_dbus_message_get_member(message);
            std::lock_guard lock(monitor->mutex_);
            ++monitor->calls_[std::string(interface ? interface : "") + "." + (member ? member : "")];
        }
        // The calls between others are not for this connection to answer (a monitor must not send).
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* connection_ = nullptr;
    bool started_ = false;
    int markers_ = 0;
    std::mutex mutex_;
    std::string wire_;                  // guarded by mutex_
    std::map<std::string, int> calls_;  // guarded by mutex_
};

// Stops the test session's gnome-keyring and starts a new one on the same keyring files, as after a crash or
// a new login; the new one is stopped again when this goes out of scope.
class RestartedKeyring {
  public:
    RestartedKeyring() {
        const pid_t old_daemon = secret_service_pid();
        if (old_daemon <= 0 || kill(old_daemon, SIGTERM) != 0 || !wait_until_running(false))
            return;
        int password[2];
        if (pipe(password) != 0)
            return;
        daemon_ = fork();
        if (daemon_ == 0) {
            dup2(password[0], STDIN_FILENO);
            close(password[0]);
            close(password[1]);
            execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
                   "--components=secrets", nullptr);
            _exit(127);
        }
        close(password[0]);
        const bool sent = write(password[1], "pw", 2) == 2;
        close(password[1]);
        started_ = sent && wait_until_running(true);
    }
    ~RestartedKeyring() {
        if (daemon_ <= 0)
            return;
        kill(daemon_, SIGTERM);
        testing_support::wait_for_exit(daemon_, "the restarted gnome-keyring-daemon",
                                       std::chrono::seconds(10));
    }
    RestartedKeyring(const RestartedKeyring&) = delete;
    RestartedKeyring& operator=(const RestartedKeyring&) = delete;

    bool started() const { return started_; }

  private:
    pid_t daemon_ = -1;
    bool started_ = false;
};

}  // namespace keyring
