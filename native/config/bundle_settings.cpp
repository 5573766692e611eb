/*
 * Fixed build and bundle settings: the source directory of the web files and the packaged icons.
 */
#include "bundle_settings.h"

namespace kavrino {

trellis::BuildSettings build_settings() {
    return {"../src"};
}

trellis::BundleSettings bundle_settings() {
    trellis::BundleSettings b;
    b.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
               "icons/icon.ico"};
    b.minimum_system_version = "10.13";
    // Six numbers handed unchanged to the shell's dmg settings.
    b.dmg = {660, 400, 180, 170, 480, 170};
    return b;
}

}  // namespace kavrino
