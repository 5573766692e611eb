#pragma once
// Permission vocabulary of the platform operations and the resolved table against which the bridge checks
// every "plugin:<plugin>|<command>" call of a page.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/json.h"
#include "trellis/result.h"

namespace trellis {

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<std::string> description;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
    bool operator==(const Permission&) const = default;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // bare identifiers inside the manifest, "manifest:set" across
    bool operator==(const PermissionSet&) const = default;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<Json> global_scope_schema;
    bool operator==(const PermissionManifest&) const = default;
};

using PermissionManifests = std::map<std::string, PermissionManifest>;

enum class ExecutionContext { Local, Remote };

// A window-label glob: "*" matches any run of characters, "?" one character, everything else itself.
class WindowPattern {
  public:
    static Result<WindowPattern> compile(std::string_view glob);
    bool matches(std::string_view label) const;
    const std::string& text() const { return glob_; }
    bool operator==(const WindowPattern&) const = default;

  private:
    std::string glob_;
};

struct PermissionGrant {
    ExecutionContext context = ExecutionContext::Local;
    std::vector<WindowPattern> windows;
    std::vector<WindowPattern> webviews;
    std::optional<Json> scope;
    bool operator==(const PermissionGrant&) const = default;
};

struct PermissionTable {
    std::map<std::string, std::vector<PermissionGrant>> allowed;  // key "plugin:<plugin>|<command>"
    std::map<std::string, std::vector<PermissionGrant>> denied;
    std::map<std::string, Json> command_scopes;
    std::map<std::string, Json> global_scopes;
    bool operator==(const PermissionTable&) const = default;
};

// A manifest in which every command has two permissions: "allow-" + command allows it and "deny-" + command
// denies it, with each "_" of the command written "-". The default set holds the given members in their
// order.
PermissionManifest command_manifest(const std::vector<std::string_view>& commands,
                                    const std::vector<std::string_view>& default_members);

// Expands permissions and sets named "<manifest>:<identifier>" through the manifests into a table in which
// every command they allow or deny is keyed "plugin:<plugin>|<command>" with the one given grant. The plugin
// is the manifest name without a leading "core:". Fails on a name that no manifest defines.
Result<PermissionTable> resolve_permissions(const PermissionManifests& manifests,
                                            const std::vector<std::string>& granted,
                                            const PermissionGrant& grant);

// True when some grant of the key admits a call from this window and context and no denial matches it.
bool permission_admits(const PermissionTable& table, std::string_view key, std::string_view window_label,
                       ExecutionContext context);

}  // namespace trellis
