/*
 * Builds the update plugin's JSON object from constants in kavrino/build_settings.h.
 */
#include "updater_settings.h"

#include "kavrino/build_settings.h"

namespace kavrino {

trellis::Json updater_settings() {
    trellis::Json s = trellis::Json::object();
    // The endpoint list holds exactly one address.
    s["endpoints"] = trellis::Json::array({std::string(UPDATE_MANIFEST_URL)});
    s["pubkey"] = std::string(UPDATE_PUBKEY);
    s["windows"] = trellis::Json{{"installMode", "passive"}};
    return s;
}

}  // namespace kavrino
