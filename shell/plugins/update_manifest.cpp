/*
 * Turns the manifest's JSON into an UpdateManifest for one platform. object_member and text_member
 * look up a member and build their error text from `where`, the quoted path to it.
 * parse_update_manifest reads the top-level members, then the platform's entry and its url and
 * signature, and parses the version last.
 */
#include "update_manifest.h"

#include "trellis/json.h"

namespace trellis {
namespace {

std::string quoted(std::string_view name) {
    std::string text("\"");
    return text.append(name).append("\"");
}

// The object under `name`; `where` names it in the error text.
Result<const Json*> object_member(const Json& object, std::string_view name, const std::string& where) {
    // A missing member and a member of the wrong type get distinct texts.
    const auto it = object.find(name);
    if (it == object.end())
        return fail("the update manifest has no " + where);
    if (!it->is_object())
        return fail("the update manifest's " + where + " is not an object");
    // The pointer points into `object` and stays valid only while that Json lives.
    return &*it;
}

Result<std::string> text_member(const Json& object, std::string_view name, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end())
        return fail("the update manifest has no " + where);
    if (!it->is_string())
        return fail("the update manifest's " + where + " is not a text");
    return it->get<std::string>();
}

}  // namespace

// Chosen when compiling; any other architecture does not build.
std::string_view update_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "updates are published for x86_64 and aarch64 only"
#endif
}

Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view platform) {
    const auto json = parse_json(text);
    if (!json)
        return fail("the update manifest is not JSON: " + json.error().text);
    if (!json->is_object())
        return fail("the update manifest is not a JSON object");
    // All four members are looked up first, then reported in the order version, notes, pub_date,
    // platforms. A manifest missing both notes and platforms therefore fails naming "notes".
    const auto version_text = text_member(*json, "version", quoted("version"));
    const auto notes = text_member(*json, "notes", quoted("notes"));
    const auto pub_date = text_member(*json, "pub_date", quoted("pub_date"));
    const auto platforms = object_member(*json, "platforms", quoted("platforms"));
    for (const auto* member : {&version_text, &notes, &pub_date})
        if (!*member)
            return fail(member->error());
    if (!platforms)
        return fail(platforms.error());
    // For "linux-x86_64" this is "platforms" entry "linux-x86_64". A missing url then reads: the
    // update manifest has no "url" of the "platforms" entry "linux-x86_64".
    const std::string entry_name = quoted("platforms") + " entry " + quoted(platform);
    const auto entry = object_member(**platforms, platform, entry_name);
    if (!entry)
        return fail(entry.error());
    const auto url = text_member(**entry, "url", quoted("url") + " of the " + entry_name);
    const auto signature = text_member(**entry, "signature", quoted("signature") + " of the " + entry_name);
    for (const auto* member : {&url, &signature})
        if (!*member)
            return fail(member->error());
    // Parsed only after every member is present, so errors in the manifest's shape are reported
    // before a bad version.
    auto version = parse_semver(*version_text);
    if (!version)
        return fail("the update manifest's \"version\" is not a semantic version: " + version.error().text);
    return UpdateManifest{std::move(*version), *notes, *pub_date, *url, *signature};
}

}  // namespace trellis
