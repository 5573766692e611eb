// The update manifest as the update host sends it: this platform's entry with a semantic version, or a
// text that names what is wrong; the check then compares the version with the running one.
#include "fuzz_support.h"
#include "update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest =
        trellis::parse_update_manifest(fuzz::text_of(data, size), trellis::update_platform());
    if (!manifest) {
        fuzz::require(manifest.error().text.starts_with("the update manifest"),
                      "a refusal names the manifest");
        return 0;
    }
    const auto running = trellis::parse_semver("0.1.0");
    fuzz::require(running.has_value(), "the running version parses");
    const auto order = trellis::compare_precedence(manifest->version, *running);
    fuzz::require(trellis::compare_precedence(*running, manifest->version) == (0 <=> order),
                  "the order is antisymmetric");
    return 0;
}
