/*
 * Assembles the widget's whole configuration record from the per-topic builders in this directory,
 * plus the embedded web files it is given. It is filled field by field and returned by value.
 * Several builders throw on a malformed input: package_information and permission_table both do. A
 * broken build therefore fails here, before anything starts.
 */
#include "bundle_settings.h"
#include "configuration.h"
#include "default_icon.h"
#include "identity.h"
#include "permission_manifests.h"
#include "permission_table.h"
#include "security_settings.h"
#include "trellis/page_scripts.h"
#include "updater_settings.h"
#include "window_settings.h"

namespace kavrino {

trellis::AppConfiguration build_configuration(trellis::AssetTable assets) {
    trellis::AppConfiguration c;
    c.identity = app_identity();
    c.windows = {main_window_settings()};
    c.security = security_settings();
    c.global_api = true;
    c.mac_private_api = true;
    c.gtk_application_id = false;
    c.build = build_settings();
    c.bundle = bundle_settings();
    c.plugin_settings["updater"] = updater_settings();
    c.package_info = package_information();
    c.permission_manifests = permission_manifests();
    // Must follow the manifests' assignment one line up: the table is resolved against
    // c.permission_manifests, and it throws if a grant names nothing those manifests define.
    c.permission_table = permission_table(c.permission_manifests);
    c.default_window_icon = default_window_icon();
    // Taken by value and stored as given; the caller decides which asset table the page is served
    // from.
    c.asset_source = assets;
    c.global_api_scripts = trellis::global_api_scripts();
    return c;
}

}  // namespace kavrino
