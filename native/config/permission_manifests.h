#pragma once
#include "trellis/permissions.h"

namespace kavrino {

// The permission vocabulary of every group of platform operations the page could reach: the shell's nine
// groups, the umbrella "core" that gathers their default sets, and the process and updater plugins.
trellis::PermissionManifests permission_manifests();

}  // namespace kavrino
