// What the asset scheme answers for the widget's own configuration: the page with its completed policy,
// proper content types, and a bare not-found for anything that is not exactly a key.
#include "asset_scheme.h"

#include <gtest/gtest.h>

#include "configuration.h"

namespace {

// Built once through a function-local static and shared by every test in this file.
const trellis::AppConfiguration& config() {
    static const auto c = kavrino::build_configuration(kavrino::embedded_assets());
    return c;
}

TEST(AssetScheme, PageCarriesTheCompletedPolicy) {
    const auto answer = trellis::gtk::answer_asset_request(config(), "localhost", "/index.html");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "text/html; charset=utf-8");
    // The hash comes from the configuration's own page hashes, so the expected policy is its fixed
    // sources followed by that script hash.
    const auto hash = config().asset_source.page_csp_hashes("/index.html").at(0).text;
    EXPECT_EQ(
        answer.csp,
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' " +
            std::string(hash));
}

TEST(AssetScheme, FilesHaveTheirContentTypesAndNoPolicy) {
    // The SVG type carries no charset, unlike the two text types.
    for (const auto& [path, type] :
         std::vector<std::pair<std::string, std::string>>{{"/app.js", "text/javascript; charset=utf-8"},
                                                          {"/styles.css", "text/css; charset=utf-8"},
                                                          {"/logo_fendal_dark.svg", "image/svg+xml"}}) {
        const auto answer = trellis::gtk::answer_asset_request(config(), "localhost", path);
        EXPECT_EQ(answer.status, 200) << path;
        EXPECT_EQ(answer.content_type, type) << path;
        // Only the page gets a policy; other files answer with an empty one.
        EXPECT_TRUE(answer.csp.empty()) << path;
        EXPECT_FALSE(answer.body.empty()) << path;
    }
}

TEST(AssetScheme, AnythingButAKeyIsNotFound) {
    // No normalisation is done: a missing or doubled slash, a trailing slash, a dot segment, a
    // percent escape, the root, an unknown path, another host or an empty host all miss.
    for (const auto& [host, path] :
         std::vector<std::pair<std::string, std::string>>{{"localhost", "index.html"},
                                                          {"localhost", "/index.html/"},
                                                          {"localhost", "/../index.html"},
                                                          {"localhost", "/%69ndex.html"},
                                                          {"localhost", "//index.html"},
                                                          {"localhost", "/"},
                                                          {"localhost", "/etc/passwd"},
                                                          {"elsewhere", "/index.html"},
                                                          {"", "/index.html"}}) {
        const auto answer = trellis::gtk::answer_asset_request(config(), host, path);
        EXPECT_EQ(answer.status, 404) << host << path;
        // Every miss answers the same bare "not found" body with no policy.
        EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "not found");
        EXPECT_TRUE(answer.csp.empty());
    }
}

}  // namespace
