// Resolving permission names into the table that admits calls: nested sets, denials, and names that resolve
// to nothing.
#include <gtest/gtest.h>

#include "trellis/permissions.h"

namespace {

using trellis::ExecutionContext;

// A small vocabulary with denials, named sets that refer to each other, a command reached twice, and names
// that resolve to nothing.
trellis::PermissionManifests sample_manifests() {
    auto tools = trellis::command_manifest({"open_door", "close"}, {"allow-open-door", "basic"});
    tools.permission_sets["basic"] = {"basic", "", {"allow-close", "default", "deny-close"}};
    tools.permissions["allow-doors"].identifier = "allow-doors";
    tools.permissions["allow-doors"].commands_allow = {"open_door", "close"};
    return {{"core:tools", tools}, {"core", trellis::command_manifest({}, {"core:tools:default"})}};
}

trellis::PermissionGrant grant_for(std::string_view window) {
    trellis::PermissionGrant grant;
    grant.windows = {*trellis::WindowPattern::compile(window)};
    return grant;
}

TEST(ResolvePermissions, ExpandsNestedSetsOnceAndKeepsDenials) {
    const auto table = trellis::resolve_permissions(
        sample_manifests(), {"core:default", "core:tools:allow-doors"}, grant_for("w"));
    ASSERT_TRUE(table) << table.error().text;
    const auto one_grant = std::vector{grant_for("w")};
    const decltype(table->allowed) expected_allowed = {{"plugin:tools|close", one_grant},
                                                       {"plugin:tools|open_door", one_grant}};
    const decltype(table->denied) expected_denied = {{"plugin:tools|close", one_grant}};
    EXPECT_EQ(table->allowed, expected_allowed);
    EXPECT_EQ(table->denied, expected_denied);
    EXPECT_TRUE(trellis::permission_admits(*table, "plugin:tools|open_door", "w", ExecutionContext::Local));
    EXPECT_FALSE(trellis::permission_admits(*table, "plugin:tools|close", "w", ExecutionContext::Local));
}

TEST(ResolvePermissions, FailsOnNamesThatResolveToNothing) {
    for (const char* name :
         {"core:tools:allow-fly", "core:garden:default", "allow-close", "tools:default", ""}) {
        const auto table = trellis::resolve_permissions(sample_manifests(), {name}, grant_for("w"));
        EXPECT_FALSE(table) << name;
    }
}

}  // namespace
