// Whether a redirect target is the same origin decides whether the token goes along.
#include "http_url.h"

#include <gtest/gtest.h>

namespace {

// Each pair is checked in both directions, so same_origin must be symmetric. Host case is ignored
// and an explicit 443 equals the https default, while a different port, host or scheme differs, as
// does a loopback address against a name.
TEST(SameOrigin, NeedsSchemeHostAndPortAlike) {
    struct Case {
        const char* from;
        const char* to;
        bool same;
    };
    const Case cases[] = {
        {"https://kavrino.example/v1/a", "https://kavrino.example/v1/b", true},
        {"https://kavrino.example/v1/a", "https://KAVRINO.example/v1/b", true},
        {"https://kavrino.example/v1/a", "https://kavrino.example:443/v1/b", true},
        {"https://kavrino.example/v1/a", "https://kavrino.example:8443/v1/b", false},
        {"https://kavrino.example/v1/a", "https://other.example/v1/b", false},
        {"https://kavrino.example/v1/a", "http://kavrino.example:443/v1/b", false},
        {"http://127.0.0.1:8080/v1/a", "http://127.0.0.1:8080/v1/b", true},
        {"http://127.0.0.1:8080/v1/a", "http://localhost:8080/v1/b", false},
    };
    for (const auto& c : cases) {
        // The trace names the pair in a failure from either direction.
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(trellis::same_origin(c.from, c.to), c.same);
        EXPECT_EQ(trellis::same_origin(c.to, c.from), c.same);
    }
}

}  // namespace
