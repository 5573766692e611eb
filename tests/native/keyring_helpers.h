#pragma once
// Direct access to the token's keyring item, bypassing the widget's store: for planting data the widget would
// never write and for counting items. Test-only; secrets planted here are fake.
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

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
    std::string found;
    FILE* tool = popen("secret-tool lookup service cz.fendal.kavrino-widget account api-key", "r");
    if (!tool)
        return found;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, tool)) > 0;)
        found.append(buffer, n);
    pclose(tool);
    return found;
}

inline bool lock_default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    g_object_unref(service);
    if (!collection)
        return false;
    GList* objects = g_list_append(nullptr, collection);
    const bool locked = secret_service_lock_sync(nullptr, objects, nullptr, nullptr, nullptr) > 0;
    g_list_free(objects);
    g_object_unref(collection);
    return locked;
}

// Asks the bus itself about the owner of the Secret Service name; null when the call fails.
inline GVariant* ask_bus_about_secret_service(const char* method, const char* reply_type) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

inline bool secret_service_running() {
    GVariant* reply = ask_bus_about_secret_service("NameHasOwner", "(b)");
    gboolean running = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &running);
        g_variant_unref(reply);
    }
    return running;
}

inline pid_t secret_service_pid() {
    GVariant* reply = ask_bus_about_secret_service("GetConnectionUnixProcessID", "(u)");
    guint32 pid = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
    }
    return static_cast<pid_t>(pid);
}

inline bool wait_until_running(bool running) {
    for (int i = 0; i < 100; ++i) {
        if (secret_service_running() == running)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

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
        waitpid(daemon_, nullptr, 0);
    }
    RestartedKeyring(const RestartedKeyring&) = delete;
    RestartedKeyring& operator=(const RestartedKeyring&) = delete;

    bool started() const { return started_; }

  private:
    pid_t daemon_ = -1;
    bool started_ = false;
};

}  // namespace keyring
