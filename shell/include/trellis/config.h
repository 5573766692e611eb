#pragma once
// The application's configuration record: everything the shell needs to create the windows, serve the page,
// check the page's calls and initialise its plugins. Built once at start and read-only afterwards.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/assets.h"
#include "trellis/json.h"
#include "trellis/permissions.h"
#include "trellis/semver.h"

namespace trellis {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
    bool operator==(const AppIdentity&) const = default;
};

enum class Theme { Light, Dark };

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct ThemeColors {
    Rgb light;
    Rgb dark;
    bool operator==(const ThemeColors&) const = default;
};

struct EffectSettings {
    std::vector<std::string> effects;
    std::string state;
    std::optional<double> radius;
    std::optional<std::string> color;
    bool interactive = false;
    bool operator==(const EffectSettings&) const = default;
};

// Sizes in logical pixels. Fields left at their initialisers are the shell's defaults.
struct WindowSettings {
    std::string label = "main";
    std::string url = "index.html";
    bool create = true;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool decorations = true;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<Theme> theme;
    std::optional<EffectSettings> window_effects;
    // The page's own background under each theme. A transparent window that the screen cannot show through
    // (no compositing manager) is filled with it; without it, with black, as such pixels show.
    std::optional<ThemeColors> page_background;
    bool operator==(const WindowSettings&) const = default;
};

enum class PagePattern { Direct, Isolated };

struct SecuritySettings {
    std::string content_security_policy;
    std::optional<std::string> development_policy;
    std::map<std::string, std::string> extra_headers;
    std::vector<std::string> extra_capabilities;
    bool csp_modification_off = false;
    bool local_file_scheme_enabled = false;
    std::vector<std::string> local_file_scope;
    PagePattern page_pattern = PagePattern::Direct;
    bool lock_prototype = false;
    bool operator==(const SecuritySettings&) const = default;
};

struct BuildSettings {
    std::string frontend_dist;
    bool operator==(const BuildSettings&) const = default;
};

struct DmgLayout {
    std::uint32_t window_width = 0;
    std::uint32_t window_height = 0;
    std::int32_t app_x = 0, app_y = 0;
    std::int32_t applications_x = 0, applications_y = 0;
    bool operator==(const DmgLayout&) const = default;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::string minimum_system_version;
    DmgLayout dmg;
    bool operator==(const BundleSettings&) const = default;
};

// 32-bit RGBA, rows top to bottom, alpha not premultiplied; the pixels are static data referenced in place.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
    bool operator==(const Image& o) const {
        return width == o.width && height == o.height && rgba.data() == o.rgba.data() &&
               rgba.size() == o.rgba.size();
    }
};

struct PackageInformation {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
    bool operator==(const PackageInformation&) const = default;
};

// A script that the shell runs in every page at document start, before the page's own scripts.
struct PageScript {
    std::string_view name;
    std::string_view source;
    bool operator==(const PageScript&) const = default;
};

struct AppConfiguration {
    AppIdentity identity;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    bool global_api = false;
    bool mac_private_api = false;
    bool gtk_application_id = false;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, Json> plugin_settings;
    PackageInformation package_info;
    PermissionManifests permission_manifests;
    PermissionTable permission_table;
    std::optional<Image> default_window_icon;
    AssetTable asset_source;
    std::vector<PageScript> global_api_scripts;
    bool operator==(const AppConfiguration&) const = default;
};

}  // namespace trellis
