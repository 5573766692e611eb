#pragma once
#include "trellis/permissions.h"

namespace kavrino {

// The platform operations the page of the window "main" may call: the widget's grants expanded through the
// manifests. Throws when a grant names nothing the manifests define.
trellis::PermissionTable permission_table(const trellis::PermissionManifests& manifests);

}  // namespace kavrino
