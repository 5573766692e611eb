#pragma once
// The end of the process after an unrecoverable error.
#include <string>
#include <string_view>

namespace trellis {

// Writes the message as one line on standard error and ends the process at once with status 101. Nothing is
// unwound or cleaned up: the state that led here cannot be trusted to clean up after itself.
[[noreturn]] void exit_fatally(std::string_view message);

// The message of the exception being handled: its what(), or "unknown error" for anything else.
std::string current_exception_text();

}  // namespace trellis
