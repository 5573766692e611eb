/*
 * Builds a permission manifest for a list of commands: every command gets one allow- and one deny-
 * permission that names just that command, and the default set lists the given members.
 */
#include <algorithm>

#include "trellis/permissions.h"

namespace trellis {
namespace {

std::string permission_identifier(std::string_view prefix, std::string_view command) {
    auto identifier = std::string(prefix) + std::string(command);
    // Underscores become dashes, so "set_title" gives "allow-set-title"; two commands that differ
    // only there end up with the same identifier.
    std::ranges::replace(identifier, '_', '-');
    return identifier;
}

}  // namespace

PermissionManifest command_manifest(const std::vector<std::string_view>& commands,
                                    const std::vector<std::string_view>& default_members) {
    PermissionManifest manifest;
    manifest.default_set = PermissionSet{"default", "", {default_members.begin(), default_members.end()}};
    for (const auto command : commands) {
        Permission allow, deny;
        allow.identifier = permission_identifier("allow-", command);
        allow.commands_allow = {std::string(command)};
        deny.identifier = permission_identifier("deny-", command);
        deny.commands_deny = {std::string(command)};
        // emplace leaves an existing entry alone, so when two commands map to one identifier the
        // first command's permission is the one kept.
        manifest.permissions.emplace(allow.identifier, std::move(allow));
        manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    return manifest;
}

}  // namespace trellis
