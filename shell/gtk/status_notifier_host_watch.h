#pragma once
// Whether the desktop hosts StatusNotifierItems: a StatusNotifierWatcher on the session bus that knows a
// registered host. Followed for the life of the watch, so a panel that restarts is noticed.
#include <gio/gio.h>

#include <functional>

namespace trellis::gtk {

class StatusNotifierHostWatch {
  public:
    using Changed = std::function<void(bool hosted)>;

    // `changed` runs on the main loop, first once the bus has answered and again whenever the answer may
    // have changed (it may repeat the last answer). Without a session bus the answer is false.
    explicit StatusNotifierHostWatch(Changed changed);
    ~StatusNotifierHostWatch();
    StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
    StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

  private:
    void ask_watcher();
    void forget_watcher();

    static void on_appeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer self);
    static void on_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant*, gpointer self);
    static void on_answer(GObject* source, GAsyncResult* result, gpointer self);

    Changed changed_;
    guint name_watch_ = 0;
    GDBusConnection* connection_ = nullptr;  // while a watcher is on the bus
    guint host_signals_ = 0;
    GCancellable* cancellable_ = nullptr;
};

}  // namespace trellis::gtk
