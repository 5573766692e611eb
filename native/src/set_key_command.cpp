/*
 * Signs the user in: the typed key is trimmed, checked for the token prefix, tried against the
 * service's current-user request, and stored only after that request succeeds, whose reply becomes
 * the result.
 */
#include "set_key_command.h"

#include "command_args.h"
#include "kavrino/build_settings.h"
#include "key_changes.h"
#include "trellis/text.h"

namespace kavrino {
namespace {

std::string prefix_text() {
    return "Klic musi zacinat " + std::string(TOKEN_PREFIX) + ". Starsi klic je potreba v Kavrino resetovat.";
}

// Pasted keys often carry spaces or a line break; those are not part of the key.
std::string trimmed_key(std::string typed) {
    return std::string(trellis::trim_white_space(trellis::decode_utf8_lossy(std::move(typed))));
}

}  // namespace

trellis::Task<trellis::Result<trellis::Json>> set_key(trellis::CommandCall& call, RestService service) {
    auto typed = read_text(call, "key");
    if (!typed)
        co_return trellis::fail(std::move(typed.error()));
    const std::string key = trimmed_key(std::move(*typed));
    // Checked after trimming, so a pasted key with a leading space or line break still passes.
    if (!key.starts_with(TOKEN_PREFIX))
        co_return trellis::fail(prefix_text());
    auto user = co_await rest_call(key, "GET", "/api/users/current", std::nullopt, std::move(service));
    // Only an Unauthorized reply is reworded as a bad key; other failures pass through unchanged.
    if (!user)
        co_return user.error().kind == trellis::ErrorKind::Unauthorized
            ? trellis::fail("Klic nefunguje. Zkontroluj ho v Kavrino.")
            : trellis::fail(std::move(user.error()));
    // Storing comes last, so a refused key or failed request leaves the stored token as it was.
    if (auto stored = co_await store_key(key); !stored)
        co_return trellis::fail(std::move(stored.error()));
    co_return std::move(*user);
}

}  // namespace kavrino
