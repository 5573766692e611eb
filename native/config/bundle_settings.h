/*
 * Declarations of the build and bundle settings builders.
 */
#pragma once
#include "trellis/config.h"

namespace kavrino {

trellis::BuildSettings build_settings();
trellis::BundleSettings bundle_settings();

}  // namespace kavrino
