#pragma once
#include <string_view>

#include "trellis/config.h"

namespace kavrino {

inline constexpr std::string_view PRODUCT_NAME = "Kavrino widget";
inline constexpr std::string_view VERSION_TEXT = "0.1.0";
inline constexpr std::string_view APP_IDENTIFIER = "cz.fendal.kavrino-widget";

trellis::AppIdentity app_identity();
// Throws when the version text is no semantic version: a broken build must not start.
trellis::PackageInformation package_information();

}  // namespace kavrino
