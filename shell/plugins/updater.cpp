/*
 * Ties the updater's steps together. updater_config reads the settings into an UpdaterConfig.
 * check_for_update fetches and parses the manifest, and keeps it only when its version is newer.
 * install_update checks that the executable can be replaced, downloads the archive and verifies
 * its minisign signature against the configured key. It then extracts bin/<executable name> and
 * only then hands those bytes to replace_executable.
 */
#include "updater.h"

#include "base64.h"
#include "executable_replace.h"
#include "update_archive.h"
#include "update_download.h"

namespace trellis {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

Result<MinisignKey> key_from_setting(const Json& pubkey) {
    // A pubkey that is not a string gets the same error as text that is not base64.
    const auto file = pubkey.is_string() ? decode_base64(pubkey.get<std::string>()) : std::nullopt;
    if (!file)
        return fail("\"pubkey\" must be the base64 text of a minisign public-key file");
    return parse_minisign_key(text_of(*file));
}

Status verify_archive(std::string_view archive, const std::string& signature_setting,
                      const MinisignKey& key) {
    // The manifest's signature is the base64 of a whole .minisig file's text, so it is decoded and
    // then parsed.
    const auto file = decode_base64(signature_setting);
    if (!file)
        return fail("the update's signature is not base64");
    const auto signature = parse_minisign_signature(text_of(*file));
    if (!signature)
        return fail("the update's signature is unusable: " + signature.error().text);
    // The signature is checked over the archive exactly as downloaded, before anything is
    // unpacked.
    if (auto verified = verify_minisign(archive, key, *signature); !verified)
        return fail("the update's signature is refused: " + verified.error().text);
    return {};
}

}  // namespace

Result<UpdaterConfig> updater_config(const Json& settings, std::string ca_file,
                                     std::filesystem::path executable) {
    if (!settings.is_object())
        return fail("the updater needs its settings");
    const Json endpoints = settings.value("endpoints", Json());
    // Exactly one string is accepted: [] and ["a", "b"] both fail, and so does [3].
    if (!endpoints.is_array() || endpoints.size() != 1 || !endpoints[0].is_string())
        return fail("\"endpoints\" must hold exactly one address");
    auto key = key_from_setting(settings.value("pubkey", Json()));
    if (!key)
        return fail("\"pubkey\": " + key.error().text);
    return UpdaterConfig{endpoints[0].get<std::string>(), *key, std::move(ca_file), std::move(executable)};
}

Task<Result<std::optional<UpdateManifest>>> check_for_update(UpdaterConfig config, SemVer current) {
    const auto text = co_await fetch_update_file(config.endpoint, kMaxManifestBytes, config.ca_file);
    if (!text)
        co_return fail("the update manifest cannot be fetched: " + text.error().text);
    auto manifest = parse_update_manifest(*text, update_platform());
    if (!manifest)
        co_return fail(manifest.error());
    // Equal precedence counts as no update, so a manifest that names the running version offers
    // nothing.
    if (compare_precedence(manifest->version, current) != std::strong_ordering::greater)
        co_return std::nullopt;
    co_return std::move(*manifest);
}

Task<Status> install_update(UpdaterConfig config, UpdateManifest update) {
    // Checked before the download, so an executable that cannot be replaced fails without fetching
    // up to kMaxArchiveBytes.
    if (auto replaceable = check_replaceable(config.executable); !replaceable)
        co_return replaceable;
    const auto archive = co_await fetch_update_file(update.url, kMaxArchiveBytes, config.ca_file);
    if (!archive)
        co_return fail("the update cannot be downloaded: " + archive.error().text);
    if (auto verified = verify_archive(*archive, update.signature, config.key); !verified)
        co_return verified;
    // The member is named after the running file: an executable named kavrino-widget is looked for
    // as "bin/kavrino-widget".
    const std::string member = "bin/" + config.executable.filename().string();
    const auto executable = executable_from_archive(*archive, member, kMaxExecutableBytes);
    if (!executable)
        co_return fail(executable.error());
    // The result is replace_executable's own status.
    co_return replace_executable(config.executable, *executable);
}

}  // namespace trellis
