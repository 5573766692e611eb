// The JSON reader: every input ends in one value or in a text that names the failure and its place, and
// what it accepts reads back unchanged from the writer's text.
#include "fuzz_support.h"
#include "trellis/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = trellis::parse_json(fuzz::text_of(data, size));
    if (!value) {
        fuzz::require(fuzz::names_a_place(value.error().text), "a failure names what and where");
        return 0;
    }
    const std::string written = trellis::to_compact_json(*value);
    const auto reread = trellis::parse_json(written);
    fuzz::require(reread && *reread == *value, "the writer's text reads back as the same value");
    fuzz::require(trellis::to_compact_json(*reread) == written, "writing is stable");
    fuzz::require(trellis::invalid_type_text(*value, "a string").starts_with("invalid type: "),
                  "a type mismatch names the value");
    return 0;
}
