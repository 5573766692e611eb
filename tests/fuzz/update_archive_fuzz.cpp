// Taking the executable out of an update archive (.tar.gz, or a plain tar): its content within the size
// bound, or a refusal that names the archive or the member.
#include "fuzz_support.h"
#include "update_archive.h"

namespace {

constexpr std::string_view kMember = "bin/kavrino-widget";
constexpr std::size_t kMaxSize = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto executable = trellis::executable_from_archive(fuzz::text_of(data, size), kMember, kMaxSize);
    if (executable) {
        fuzz::require(executable->size() <= kMaxSize, "the member stays within its bound");
        return 0;
    }
    fuzz::require(executable.error().text.starts_with("the update archive") ||
                      executable.error().text.starts_with(kMember),
                  "a refusal names the archive or the member");
    return 0;
}
