#include "permission_table.h"

#include <stdexcept>

namespace kavrino {
namespace {

// The shell's default operations, five window changes, the updater, and the process's restart: after an
// update the page restarts the widget, but nothing granted lets it end the process.
std::vector<std::string> granted_permissions() {
    return {"core:default",
            "core:window:allow-hide",
            "core:window:allow-set-size",
            "core:window:allow-set-always-on-top",
            "core:window:allow-set-theme",
            "core:window:allow-start-dragging",
            "updater:default",
            "process:allow-restart"};
}

// Only the widget's own page, served locally in the window "main", gets these operations.
trellis::PermissionGrant main_window_grant() {
    auto main_window = trellis::WindowPattern::compile("main");
    if (!main_window)
        throw std::runtime_error(main_window.error().text);
    trellis::PermissionGrant grant;
    grant.context = trellis::ExecutionContext::Local;
    grant.windows = {*main_window};
    return grant;
}

}  // namespace

trellis::PermissionTable permission_table(const trellis::PermissionManifests& manifests) {
    auto table = trellis::resolve_permissions(manifests, granted_permissions(), main_window_grant());
    if (!table)
        throw std::runtime_error(table.error().text);
    return std::move(*table);
}

}  // namespace kavrino
