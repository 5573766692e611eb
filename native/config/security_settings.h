/*
 * Declares the builder of the page's security settings.
 */
#pragma once
#include "trellis/config.h"

namespace kavrino {

trellis::SecuritySettings security_settings();

}  // namespace kavrino
