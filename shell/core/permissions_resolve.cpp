/*
 * Resolves granted permission names into a table of allowed and denied command keys. Each name is
 * "manifest:identifier": GrantExpansion finds the manifest, then a set or permission with that
 * identifier, recurses through set members and writes each permission's commands into the table
 * with the grant. resolve_permissions expands the names in order, and on the first failure it
 * returns only the error and drops the partial table.
 */
#include <set>

#include "trellis/permissions.h"

namespace trellis {
namespace {

struct QualifiedName {
    std::string_view manifest;
    std::string_view identifier;
};

// Manifest names contain colons themselves ("core:window"), identifiers never do.
Result<QualifiedName> split_qualified(std::string_view name) {
    // rfind takes the last colon, so "core:window:allow-close" splits into manifest "core:window"
    // and identifier "allow-close".
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos)
        return fail("permission " + std::string(name) + " names no manifest");
    // Both views point into name, so the caller's string must outlive the result.
    return QualifiedName{name.substr(0, colon), name.substr(colon + 1)};
}

std::string_view plugin_name(std::string_view manifest_name) {
    constexpr std::string_view core_prefix = "core:";
    // "core:window" becomes "window"; any other manifest name is used whole as the plugin.
    if (manifest_name.starts_with(core_prefix))
        manifest_name.remove_prefix(core_prefix.size());
    return manifest_name;
}

std::string command_key(std::string_view plugin, std::string_view command) {
    // Plugin "window" with command "close" gives "plugin:window|close", the form of the page's
    // platform-operation calls.
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

const PermissionSet* find_set(const PermissionManifest& manifest, std::string_view identifier) {
    // The default set is checked first, so an entry of permission_sets with the same identifier is
    // never reached.
    if (manifest.default_set && manifest.default_set->identifier == identifier)
        return &*manifest.default_set;
    const auto it = manifest.permission_sets.find(std::string(identifier));
    return it == manifest.permission_sets.end() ? nullptr : &it->second;
}

const Permission* find_permission(const PermissionManifest& manifest, std::string_view identifier) {
    const auto it = manifest.permissions.find(std::string(identifier));
    return it == manifest.permissions.end() ? nullptr : &it->second;
}

class GrantExpansion {
  public:
    GrantExpansion(const PermissionManifests& manifests, const PermissionGrant& grant)
        : manifests_(manifests), grant_(grant) {}

    // Each name is expanded once, which ends cycles of sets. A command that two permissions allow still gets
    // one grant: its entry is assigned, not appended to.
    Status expand(const std::string& qualified_name) {
        // A name already seen returns success at once, even while its first expansion is still
        // running further up the stack.
        if (!expanded_.insert(qualified_name).second)
            return {};
        const auto name = split_qualified(qualified_name);
        if (!name)
            return fail(name.error());
        const auto manifest = manifests_.find(std::string(name->manifest));
        if (manifest == manifests_.end())
            return fail("permission " + qualified_name + " names an unknown manifest");
        // Sets are looked up before permissions, so a set and a permission that share an
        // identifier resolve to the set.
        if (const auto* set = find_set(manifest->second, name->identifier))
            return expand_members(manifest->first, *set);
        if (const auto* permission = find_permission(manifest->second, name->identifier)) {
            enter(plugin_name(manifest->first), *permission);
            return {};
        }
        return fail("unknown permission " + qualified_name);
    }

    PermissionTable take_table() { return std::move(table_); }

  private:
    // Members without a colon name a permission or set of the set's own manifest.
    Status expand_members(const std::string& manifest_name, const PermissionSet& set) {
        for (const auto& member : set.permissions) {
            // In manifest "core:window", member "allow-close" becomes "core:window:allow-close"; a
            // member with a colon is taken as already qualified.
            const auto status = expand(member.contains(':') ? member : manifest_name + ":" + member);
            if (!status)
                return status;
        }
        return {};
    }

    void enter(std::string_view plugin, const Permission& permission) {
        for (const auto& command : permission.commands_allow)
            table_.allowed[command_key(plugin, command)] = {grant_};
        for (const auto& command : permission.commands_deny)
            table_.denied[command_key(plugin, command)] = {grant_};
    }

    const PermissionManifests& manifests_;
    const PermissionGrant& grant_;
    std::set<std::string> expanded_;
    PermissionTable table_;
};

}  // namespace

Result<PermissionTable> resolve_permissions(const PermissionManifests& manifests,
                                            const std::vector<std::string>& granted,
                                            const PermissionGrant& grant) {
    GrantExpansion expansion(manifests, grant);
    for (const auto& name : granted) {
        const auto status = expansion.expand(name);
        if (!status)
            return fail(status.error());
    }
    // The table is moved out, leaving the expansion's own table empty.
    return expansion.take_table();
}

}  // namespace trellis
