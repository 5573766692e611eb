#include "activation_address.h"

#include <glib.h>

#include <string_view>
#include <system_error>

#include "identity.h"

namespace kavrino {
namespace {

// Long enough that two directories never meet by chance, short enough to read in a bus listing.
constexpr std::size_t kDirectoryDigits = 16;

}  // namespace

std::string activation_bus_name(const std::filesystem::path& data_dir) {
    // One directory reached by two paths (a link, a trailing slash) is still one widget's.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(data_dir, error);
    if (error)
        canonical = data_dir;
    g_autofree char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, canonical.c_str(), -1);
    // A bus name's element holds letters, digits, '_' and '-', and begins with no digit.
    return std::string(APP_IDENTIFIER) + ".data_" +
           std::string(std::string_view(digest).substr(0, kDirectoryDigits));
}

}  // namespace kavrino
