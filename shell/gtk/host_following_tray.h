#pragma once
// The tray icon as the desktop can show it: a StatusNotifierItem while the session bus has a
// StatusNotifierWatcher with a registered host, an XEmbed icon otherwise. It follows the desktop when a
// panel comes or goes, carrying the current title and tooltip over.
#include <memory>

#include "status_notifier_host_watch.h"
#include "trellis/tray.h"

namespace trellis::gtk {

class GtkApp;

class HostFollowingTray final : public TrayIcon {
  public:
    enum class Backend { None, StatusNotifierItem, XEmbed };

    // Shows nothing until the session bus has said which backend fits, a moment after the loop runs.
    HostFollowingTray(GtkApp& app, TrayIconSettings settings);
    ~HostFollowingTray() override;
    HostFollowingTray(const HostFollowingTray&) = delete;
    HostFollowingTray& operator=(const HostFollowingTray&) = delete;

    std::string_view id() const override { return settings_.id; }

    Backend backend() const { return backend_; }
    // The icon that shows now, if any.
    TrayIcon* current() const { return icon_.get(); }

  protected:
    Status show_title(std::optional<std::string> title) override;
    Status show_tooltip(std::optional<std::string> tooltip) override;

  private:
    void follow(bool hosted);
    void use_status_notifier_item();
    void use_xembed();
    static gboolean on_item_failed(gpointer self);

    GtkApp& app_;
    TrayIconSettings settings_;  // with the current title and tooltip
    std::unique_ptr<TrayIcon> icon_;
    Backend backend_ = Backend::None;
    guint fallback_source_ = 0;
    StatusNotifierHostWatch watch_;
};

}  // namespace trellis::gtk
