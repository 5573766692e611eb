#include "host_following_tray.h"

#include <utility>

#include "status_icon_tray.h"
#include "status_notifier_item.h"

namespace trellis::gtk {

HostFollowingTray::HostFollowingTray(GtkApp& app, TrayIconSettings settings)
    : app_(app), settings_(std::move(settings)), watch_([this](bool hosted) { follow(hosted); }) {}

HostFollowingTray::~HostFollowingTray() {
    if (fallback_source_)
        g_source_remove(fallback_source_);
}

Status HostFollowingTray::show_title(std::optional<std::string> title) {
    settings_.title = title;
    return icon_ ? icon_->set_title(std::move(title)) : Status{};
}

Status HostFollowingTray::show_tooltip(std::optional<std::string> tooltip) {
    settings_.tooltip = tooltip;
    return icon_ ? icon_->set_tooltip(std::move(tooltip)) : Status{};
}

void HostFollowingTray::follow(bool hosted) {
    if (hosted && backend_ != Backend::StatusNotifierItem)
        use_status_notifier_item();
    else if (!hosted && backend_ != Backend::XEmbed)
        use_xembed();
}

void HostFollowingTray::use_status_notifier_item() {
    // A failure of the icon being replaced is no longer news.
    if (fallback_source_)
        g_source_remove(std::exchange(fallback_source_, 0));
    // The old icon goes first: the process has room for one item on the bus.
    icon_.reset();
    auto item = StatusNotifierItemTray::create(app_, settings_, [this] {
        // Replacing the item from inside its own bus callback would pull it from under its caller.
        if (!fallback_source_)
            fallback_source_ = g_idle_add(on_item_failed, this);
    });
    if (!item) {
        use_xembed();
        return;
    }
    icon_ = std::move(*item);
    backend_ = Backend::StatusNotifierItem;
}

void HostFollowingTray::use_xembed() {
    icon_.reset();
    icon_ = std::make_unique<StatusIconTray>(app_, settings_);
    backend_ = Backend::XEmbed;
}

gboolean HostFollowingTray::on_item_failed(gpointer self) {
    auto* tray = static_cast<HostFollowingTray*>(self);
    tray->fallback_source_ = 0;
    if (tray->backend_ == Backend::StatusNotifierItem)
        tray->use_xembed();
    return G_SOURCE_REMOVE;
}

}  // namespace trellis::gtk
