/*
 * Turns the compile-time name, version text and identifier into the shell's identity and package
 * records.
 */
#include "identity.h"

#include <stdexcept>

namespace kavrino {

trellis::AppIdentity app_identity() {
    return {std::string(PRODUCT_NAME), std::string(VERSION_TEXT), std::string(APP_IDENTIFIER)};
}

trellis::PackageInformation package_information() {
    // A parse failure is turned into a runtime_error carrying the parser's own text.
    auto version = trellis::parse_semver(VERSION_TEXT);
    if (!version)
        throw std::runtime_error(version.error().text);
    return {std::string(PRODUCT_NAME), *version, "", "", "kavrino-widget"};
}

}  // namespace kavrino
