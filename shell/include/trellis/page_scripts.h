#pragma once
// The scripts that build the page's global API object, in the order the page must run them: the API bundle,
// then the process plugin's and the update plugin's additions.
#include <vector>

#include "trellis/config.h"

namespace trellis {

std::vector<PageScript> global_api_scripts();

}  // namespace trellis
