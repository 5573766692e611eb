#include "open_url_command.h"

#include "browser_launch.h"
#include "command_args.h"
#include "kavrino/build_settings.h"

namespace kavrino {
namespace {

// A byte comparison on the raw text: nothing is parsed or normalised that a browser might read differently.
bool is_service_address(std::string_view url) {
    return url.starts_with(SERVICE_URL) && url.substr(SERVICE_URL.size()).starts_with('/');
}

}  // namespace

trellis::Result<trellis::Json> open_url(trellis::CommandCall& call) {
    auto url = read_text(call, "url");
    if (!url)
        return trellis::fail(std::move(url.error()));
    if (!is_service_address(*url))
        return trellis::fail("nepovolena adresa");
    if (auto opened = open_in_browser(*url); !opened)
        return trellis::fail(std::move(opened.error()));
    return nullptr;
}

}  // namespace kavrino
