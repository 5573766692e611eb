#include "keyring_prompt.h"

// Plain GDBus rather than libsecret's unlock and collection calls: libsecret bounds the calls and the user's
// answer with one cancellable, so a time limit for a store that hangs would also cut short a user who takes
// their time.
#include <memory>

namespace kavrino {
namespace {

constexpr const char* PROMPT_INTERFACE = "org.freedesktop.Secret.Prompt";
// The path of "no prompt": the service did what it was asked without asking the user.
constexpr const char* NO_PROMPT = "/";

using VariantPtr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// How the wait for the user's answer ended; written by the signal handlers on the waiting thread. The first
// that arrives counts.
enum class Answer { Awaited, Accepted, Dismissed, ServiceLeft };

void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer answer_data) {
    auto* answer = static_cast<Answer*>(answer_data);
    gboolean dismissed = TRUE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
        g_variant_get_child(parameters, 0, "b", &dismissed);
    if (*answer == Answer::Awaited)
        *answer = dismissed ? Answer::Dismissed : Answer::Accepted;
}

// The service that holds the prompt left the bus (it ended, or another took its name): nobody will answer,
// and the user said nothing.
void on_service_gone(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     gpointer answer_data) {
    auto* answer = static_cast<Answer*>(answer_data);
    if (*answer == Answer::Awaited)
        *answer = Answer::ServiceLeft;
}

// The signals of one prompt, delivered to a main context of the waiting thread's own while this lives.
class PromptSignals {
  public:
    PromptSignals(GDBusConnection* connection, const char* service_name, const char* prompt_path)
        : connection_(connection), context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        completed_ = g_dbus_connection_signal_subscribe(connection_, nullptr, PROMPT_INTERFACE, "Completed",
                                                        prompt_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        on_completed, &answer_, nullptr);
        owner_changed_ =
            g_dbus_connection_signal_subscribe(connection_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                               "NameOwnerChanged", "/org/freedesktop/DBus", service_name,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_service_gone, &answer_, nullptr);
    }

    ~PromptSignals() {
        g_dbus_connection_signal_unsubscribe(connection_, completed_);
        g_dbus_connection_signal_unsubscribe(connection_, owner_changed_);
        // Deliveries already queued still name `answer_`, which lives until they are done.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    PromptSignals(const PromptSignals&) = delete;  // the subscriptions hold on to `answer_`
    PromptSignals& operator=(const PromptSignals&) = delete;

    // Returns once the user answered, however long that takes, or once the service left the bus.
    Answer wait_for_answer() {
        while (answer_ == Answer::Awaited)
            g_main_context_iteration(context_, TRUE);
        return answer_;
    }

  private:
    GDBusConnection* connection_;
    GMainContext* context_;
    Answer answer_ = Answer::Awaited;
    guint completed_ = 0;
    guint owner_changed_ = 0;
};

GVariant* call(GDBusProxy* service, const char* object_path, const char* interface, const char* method,
               GVariant* arguments, const char* reply_type, std::chrono::milliseconds limit, GError** error) {
    return g_dbus_connection_call_sync(g_dbus_proxy_get_connection(service), g_dbus_proxy_get_name(service),
                                       object_path, interface, method, arguments, G_VARIANT_TYPE(reply_type),
                                       G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(limit.count()), nullptr,
                                       error);
}

// Calls a method of the service whose reply ends with the path of a prompt, then shows that prompt, if any,
// and waits for the user's answer.
bool call_with_prompt(GDBusProxy* service, const char* method, GVariant* arguments, const char* reply_type,
                      std::chrono::milliseconds call_limit, GError** error) {
    VariantPtr reply(
        call(service, g_dbus_proxy_get_object_path(service), g_dbus_proxy_get_interface_name(service), method,
             arguments, reply_type, call_limit, error),
        g_variant_unref);
    if (!reply)
        return false;
    const gchar* prompt_path = nullptr;
    g_variant_get_child(reply.get(), g_variant_n_children(reply.get()) - 1, "&o", &prompt_path);
    if (g_str_equal(prompt_path, NO_PROMPT))
        return true;

    // Listening starts before the prompt is shown, so that no answer can come before it.
    PromptSignals signals(g_dbus_proxy_get_connection(service), g_dbus_proxy_get_name(service), prompt_path);
    // The window-id is left empty: the widget's window is no parent of the system's prompt.
    VariantPtr shown(call(service, prompt_path, PROMPT_INTERFACE, "Prompt", g_variant_new("(s)", ""), "()",
                          call_limit, error),
                     g_variant_unref);
    if (!shown)
        return false;
    const Answer answer = signals.wait_for_answer();
    if (answer == Answer::ServiceLeft)
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                            "the keyring left the bus before its prompt was answered");
    return answer == Answer::Accepted;
}

}  // namespace

bool unlock_with_prompt(GDBusProxy* service, const char* object_path, std::chrono::milliseconds call_limit,
                        GError** error) {
    const gchar* objects[] = {object_path, nullptr};
    return call_with_prompt(service, "Unlock", g_variant_new("(^ao)", objects), "(aoo)", call_limit, error);
}

bool create_collection_with_prompt(GDBusProxy* service, const char* label, const char* alias,
                                   std::chrono::milliseconds call_limit, GError** error) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(label));
    return call_with_prompt(service, "CreateCollection", g_variant_new("(a{sv}s)", &properties, alias),
                            "(oo)", call_limit, error);
}

}  // namespace kavrino
