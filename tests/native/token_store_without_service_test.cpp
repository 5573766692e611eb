// The token store on a session bus where no Secret Service runs or can be started.
#include <gtest/gtest.h>

#include "command_harness.h"
#include "private_session.h"
#include "token_store.h"

namespace {

// Only this prefix is compared, so whatever text follows it in a failure may vary.
constexpr std::string_view kNoAccess = "Couldn't access platform secure storage: ";

// With no secret store, reads report that no token exists instead of failing, while writing and
// removing fail with the access text.
TEST(TokenStoreWithoutService, ReadsGiveNoTokenAndChangesFailWithTheAccessText) {
    EXPECT_FALSE(kavrino::get_key().has_value());
    EXPECT_EQ(call_command("has_key", trellis::Json::object()), trellis::Json(false));

    const auto written = kavrino::key_entry().write("kvr_pat_fake-token");
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().text.starts_with(kNoAccess)) << written.error().text;

    const auto removed = kavrino::key_entry().remove();
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(removed.error().text.starts_with(kNoAccess)) << removed.error().text;

    const auto cleared = call_command("clear_key", trellis::Json::object());
    ASSERT_FALSE(cleared.has_value());
    // The clear_key command must fail with exactly the text that a direct remove gave, not a
    // rewording of it.
    EXPECT_EQ(cleared.error().text, removed.error().text);
}

}  // namespace

// The tests run inside run_in_private_session with Bus::WithoutSecretStore, and its return value
// becomes the process's exit status.
int main(int argc, char** argv) {
    return run_in_private_session(argc, argv, Bus::WithoutSecretStore);
}
