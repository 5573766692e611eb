#pragma once
// Reading the members of a command's argument object. A failure is the text with which the command rejects:
// "invalid args `<member>` for command `<command>`: <reason>".
#include <optional>
#include <string>
#include <string_view>

#include "trellis/app.h"
#include "trellis/json.h"
#include "trellis/result.h"

namespace kavrino {

// A required member holding a JSON string, taken unchanged. The value is moved out of the call's payload.
trellis::Result<std::string> read_text(trellis::CommandCall& call, std::string_view member);

// An optional member of any JSON type; absent or null means not given. The value is moved out of the call's
// payload.
trellis::Result<std::optional<trellis::Json>> read_optional_json(trellis::CommandCall& call,
                                                                 std::string_view member);

}  // namespace kavrino
