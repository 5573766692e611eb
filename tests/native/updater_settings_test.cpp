// The update plugin's settings in the widget's configuration: the one https manifest address, the signing
// key and the Windows install mode, and nothing else; the plugin accepts them.
#include <gtest/gtest.h>

#include "configuration.h"
#include "kavrino/build_settings.h"
#include "updater.h"

namespace {

using trellis::Json;

// The configuration built from the embedded assets must hold exactly one plugin entry, "updater",
// equal to this exact JSON, so any extra key fails. The plugin's own parser must then accept it,
// keeping the single https address ending in /latest.json.
TEST(UpdaterSettings, AreTheManifestAddressTheKeyAndTheWindowsInstallModeOnly) {
    const auto config = kavrino::build_configuration(kavrino::embedded_assets());
    ASSERT_EQ(config.plugin_settings.size(), 1u);
    const Json& settings = config.plugin_settings.at("updater");
    EXPECT_EQ(settings, (Json{{"endpoints", {std::string(kavrino::UPDATE_MANIFEST_URL)}},
                              {"pubkey", std::string(kavrino::UPDATE_PUBKEY)},
                              {"windows", {{"installMode", "passive"}}}}));
    EXPECT_TRUE(kavrino::UPDATE_MANIFEST_URL.starts_with("https://"));
    EXPECT_TRUE(kavrino::UPDATE_MANIFEST_URL.ends_with("/latest.json"));
    const auto updater = trellis::updater_config(settings, "", "/opt/kavrino/bin/kavrino-widget");
    ASSERT_TRUE(updater) << updater.error().text;
    EXPECT_EQ(updater->endpoint, kavrino::UPDATE_MANIFEST_URL);
}

// Each case pairs settings with the exact error expected. The real key is reused, so only the
// field under test is wrong. The last pubkey is valid base64 but not a minisign key file.
TEST(UpdaterSettings, ThePluginRefusesSettingsItCannotWorkWith) {
    const Json key =
        kavrino::build_configuration(kavrino::embedded_assets()).plugin_settings.at("updater")["pubkey"];
    const std::vector<std::pair<Json, std::string>> cases = {
        {nullptr, "the updater needs its settings"},
        {{{"pubkey", key}}, "\"endpoints\" must hold exactly one address"},
        {{{"endpoints", {"https://a/latest.json", "https://b/latest.json"}}, {"pubkey", key}},
         "\"endpoints\" must hold exactly one address"},
        {{{"endpoints", {"https://a/latest.json"}}},
         "\"pubkey\": \"pubkey\" must be the base64 text of a minisign "
         "public-key file"},
        {{{"endpoints", {"https://a/latest.json"}}, {"pubkey", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"}},
         "\"pubkey\": not a minisign public key: the key line is missing"},
    };
    for (const auto& [settings, expected] : cases) {
        const auto updater = trellis::updater_config(settings, "", "/opt/kavrino/bin/kavrino-widget");
        // An accepted setting is turned into the text "accepted", so it fails against the expected
        // error and is printed with the settings that caused it.
        EXPECT_EQ(updater ? "accepted" : updater.error().text, expected) << settings.dump();
    }
}

}  // namespace
