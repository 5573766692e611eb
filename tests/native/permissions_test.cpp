// The permission data the configuration carries: the manifests of the platform's operations, the table that
// their expansion through the widget's grants yields for the window "main", and the check against that table.
#include "trellis/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "configuration.h"

namespace {

using trellis::ExecutionContext;

// Built once, on the first call, as a function-local static; every test reads the same
// configuration.
const trellis::AppConfiguration& configuration() {
    static const auto built = kavrino::build_configuration(kavrino::embedded_assets());
    return built;
}

// Splits on any run of whitespace; for example, "a  b c" gives {"a", "b", "c"}, and empty text
// gives no words.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Collects the keys in the map's own iteration order, which the tests compare against lists that
// are in a fixed order.
template <class Map>
std::vector<std::string> keys_of(const Map& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map)
        keys.push_back(key);
    return keys;
}

// Turns a command name into the form used in permission identifiers; for example, "emit_to"
// becomes "emit-to".
std::string dashed(std::string command) {
    std::ranges::replace(command, '_', '-');
    return command;
}

// Written out independently of the manifests: the page's whole reach into the platform.
const std::vector<std::string> kGrantedKeys = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|trellis_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|hide",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_always_on_top",
    "plugin:window|set_size",
    "plugin:window|set_theme",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
};

// The count and the sort check on the list itself run first, so an edit to the list fails clearly
// here. std::string compares by char_traits, which orders by byte. The 102 keys are the 98 command
// permissions in the default sets (107 members less the 9 core set references), less process exit,
// plus five window commands that core:window's default set lacks: hide, set_always_on_top,
// set_size, set_theme and start_dragging.
TEST(PermissionTable, HoldsExactlyTheGrantedKeysInByteOrder) {
    ASSERT_EQ(kGrantedKeys.size(), 102u);
    ASSERT_TRUE(std::ranges::is_sorted(kGrantedKeys));
    const auto& table = configuration().permission_table;
    EXPECT_EQ(keys_of(table.allowed), kGrantedKeys);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    EXPECT_TRUE(table.global_scopes.empty());
}

// Each key holds exactly one grant: local pages only, exactly the window "main", no webview
// restriction and no scope.
TEST(PermissionTable, EveryEntryIsOneLocalGrantForMainWithoutScope) {
    for (const auto& [key, grants] : configuration().permission_table.allowed) {
        ASSERT_EQ(grants.size(), 1u) << key;
        const auto& grant = grants.front();
        EXPECT_EQ(grant.context, ExecutionContext::Local) << key;
        ASSERT_EQ(grant.windows.size(), 1u) << key;
        EXPECT_EQ(grant.windows.front().text(), "main") << key;
        EXPECT_TRUE(grant.webviews.empty()) << key;
        EXPECT_FALSE(grant.scope) << key;
    }
}

// Refused cases include process exit, which process's default set lists but the grants omit, and
// commands that are never granted. "plugin:core:window|hide" shows that keys use the manifest name
// without "core:". "main2" and "" show that the window name must match exactly, neither as a
// prefix nor as an empty match. Remote shows that context is checked too.
TEST(PermissionTable, AdmitsOnlyGrantedCallsOfTheLocalMainWindow) {
    struct Case {
        const char* key;
        const char* window;
        ExecutionContext context;
        bool admitted;
    };
    const Case cases[] = {
        {"plugin:window|set_size", "main", ExecutionContext::Local, true},
        {"plugin:window|hide", "main", ExecutionContext::Local, true},
        {"plugin:process|restart", "main", ExecutionContext::Local, true},
        {"plugin:app|trellis_version", "main", ExecutionContext::Local, true},
        {"plugin:process|exit", "main", ExecutionContext::Local, false},
        {"plugin:app|exit", "main", ExecutionContext::Local, false},
        {"plugin:window|set_position", "main", ExecutionContext::Local, false},
        {"plugin:webview|create_webview", "main", ExecutionContext::Local, false},
        {"plugin:core:window|hide", "main", ExecutionContext::Local, false},
        {"plugin:window|hide", "settings", ExecutionContext::Local, false},
        {"plugin:window|hide", "main2", ExecutionContext::Local, false},
        {"plugin:window|hide", "", ExecutionContext::Local, false},
        {"plugin:window|hide", "main", ExecutionContext::Remote, false},
    };
    // The key and window go into the message, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(trellis::permission_admits(configuration().permission_table, c.key, c.window, c.context),
                  c.admitted)
            << c.key << " from " << c.window;
}

// Runs the same three checks on all 102 granted keys, not just a sample.
TEST(PermissionTable, RefusesEveryKeyToAnotherWindowAndToRemotePages) {
    const auto& table = configuration().permission_table;
    for (const auto& key : kGrantedKeys) {
        EXPECT_TRUE(trellis::permission_admits(table, key, "main", ExecutionContext::Local)) << key;
        EXPECT_FALSE(trellis::permission_admits(table, key, "other", ExecutionContext::Local)) << key;
        EXPECT_FALSE(trellis::permission_admits(table, key, "main", ExecutionContext::Remote)) << key;
    }
}

// Per manifest: number of commands, then its default set in stored order.
struct ManifestShape {
    // The manifest's key in permission_manifests.
    std::string name;
    // The number of distinct commands that its permissions allow or deny.
    std::size_t commands;
    // The default set's identifiers, separated by spaces, in stored order.
    std::string default_set;
};

// The rows are in the order keys_of yields the manifests, so the first check fixes their names and
// their order. "core" has no commands; its default set lists the other core manifests' default
// sets. Several default sets cover fewer commands than their manifest: core:app lists 8 of 16,
// core:webview 4 of 18 and core:window 28 of 79.
const ManifestShape kManifestShapes[] = {
    {"core", 0,
     "core:path:default core:event:default core:window:default core:webview:default core:app:default "
     "core:image:default core:resources:default core:menu:default core:tray:default"},
    {"core:app", 16,
     "allow-version allow-name allow-trellis-version allow-identifier allow-bundle-type "
     "allow-register-listener allow-remove-listener allow-supports-multiple-windows"},
    {"core:event", 4, "allow-listen allow-unlisten allow-emit allow-emit-to"},
    {"core:image", 5, "allow-new allow-from-bytes allow-from-path allow-rgba allow-size"},
    {"core:menu", 22,
     "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at allow-items allow-get "
     "allow-popup allow-create-default allow-set-as-app-menu allow-set-as-window-menu allow-text "
     "allow-set-text allow-is-enabled allow-set-enabled allow-set-accelerator "
     "allow-set-as-windows-menu-for-nsapp allow-set-as-help-menu-for-nsapp allow-is-checked "
     "allow-set-checked allow-set-icon"},
    {"core:path", 8,
     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname allow-extname "
     "allow-basename allow-is-absolute"},
    {"core:resources", 1, "allow-close"},
    {"core:tray", 12,
     "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu allow-set-tooltip "
     "allow-set-title allow-set-visible allow-set-temp-dir-path allow-set-icon-as-template "
     "allow-set-icon-with-as-template allow-set-show-menu-on-left-click"},
    {"core:webview", 18,
     "allow-get-all-webviews allow-webview-position allow-webview-size allow-internal-toggle-devtools"},
    {"core:window", 79,
     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position allow-inner-size "
     "allow-outer-size allow-is-fullscreen allow-is-minimized allow-is-maximized allow-is-focused "
     "allow-is-decorated allow-is-resizable allow-is-maximizable allow-is-minimizable allow-is-closable "
     "allow-is-visible allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
     "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
     "allow-is-always-on-top allow-activity-name allow-scene-identifier allow-internal-toggle-maximize"},
    {"process", 2, "allow-exit allow-restart"},
    {"updater", 4, "allow-check allow-download allow-install allow-download-and-install"},
};

// The set merges allow and deny lists, so a command with both an allow and a deny permission
// counts once. Twice the commands means exactly one allow and one deny per command. The totals are
// 171 = 16+4+5+22+8+1+12+18+79+2+4 commands, 342 = 2 × 171 permissions, and 107 default members.
TEST(PermissionManifests, HaveTheirCommandsPermissionsAndDefaultSets) {
    const auto& manifests = configuration().permission_manifests;
    std::vector<std::string> expected_names;
    for (const auto& shape : kManifestShapes)
        expected_names.push_back(shape.name);
    ASSERT_EQ(keys_of(manifests), expected_names);
    std::size_t commands = 0, permissions = 0, members = 0;
    for (const auto& shape : kManifestShapes) {
        const auto& manifest = manifests.at(shape.name);
        std::set<std::string> manifest_commands;
        for (const auto& [identifier, permission] : manifest.permissions) {
            manifest_commands.insert(permission.commands_allow.begin(), permission.commands_allow.end());
            manifest_commands.insert(permission.commands_deny.begin(), permission.commands_deny.end());
        }
        EXPECT_EQ(manifest_commands.size(), shape.commands) << shape.name;
        EXPECT_EQ(manifest.permissions.size(), 2 * shape.commands) << shape.name;
        // The presence check comes before the fields below dereference default_set.
        ASSERT_TRUE(manifest.default_set) << shape.name;
        EXPECT_EQ(manifest.default_set->identifier, "default") << shape.name;
        EXPECT_EQ(manifest.default_set->description, "") << shape.name;
        EXPECT_EQ(manifest.default_set->permissions, words(shape.default_set)) << shape.name;
        EXPECT_TRUE(manifest.permission_sets.empty()) << shape.name;
        EXPECT_FALSE(manifest.global_scope_schema) << shape.name;
        commands += manifest_commands.size();
        permissions += manifest.permissions.size();
        members += manifest.default_set->permissions.size();
    }
    EXPECT_EQ(commands, 171u);
    EXPECT_EQ(permissions, 342u);
    EXPECT_EQ(members, 107u);
}

// The identifier must equal its map key, and its prefix picks which list holds the command; any
// identifier not starting with "allow-" is read as a deny. For example,
// "deny-download-and-install" needs commands_deny = {"download_and_install"}, which dashed turns
// back into the identifier's tail, and an empty commands_allow.
TEST(PermissionManifests, EveryPermissionAllowsOrDeniesExactlyTheCommandItIsNamedAfter) {
    for (const auto& [name, manifest] : configuration().permission_manifests) {
        for (const auto& [identifier, p] : manifest.permissions) {
            EXPECT_EQ(p.identifier, identifier);
            const bool allows = identifier.starts_with("allow-");
            const auto& named = allows ? p.commands_allow : p.commands_deny;
            const auto& other = allows ? p.commands_deny : p.commands_allow;
            ASSERT_EQ(named.size(), 1u) << name << " " << identifier;
            EXPECT_EQ((allows ? "allow-" : "deny-") + dashed(named.front()), identifier) << name;
            EXPECT_TRUE(other.empty()) << name << " " << identifier;
            // No permission carries a description, a scope, platforms or a version.
            EXPECT_FALSE(p.description || p.scope_allow || p.scope_deny || p.platforms || p.version)
                << name << " " << identifier;
        }
    }
    struct Case {
        const char* manifest;
        const char* identifier;
        const char* allowed;
        const char* denied;
    };
    // Each spot case has several underscores, so a conversion that replaced only one of them would
    // not match. A null entry means that list must be empty.
    const Case cases[] = {
        {"core:event", "allow-emit-to", "emit_to", nullptr},
        {"core:menu", "allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp", nullptr},
        {"core:app", "allow-trellis-version", "trellis_version", nullptr},
        {"updater", "deny-download-and-install", nullptr, "download_and_install"},
    };
    for (const auto& c : cases) {
        const auto& p = configuration().permission_manifests.at(c.manifest).permissions.at(c.identifier);
        // A null name maps to an empty list, and any other name to a list holding just that name.
        const auto expect = [](const char* command) {
            return command ? std::vector<std::string>{command} : std::vector<std::string>{};
        };
        EXPECT_EQ(p.commands_allow, expect(c.allowed)) << c.identifier;
        EXPECT_EQ(p.commands_deny, expect(c.denied)) << c.identifier;
    }
}

}  // namespace
