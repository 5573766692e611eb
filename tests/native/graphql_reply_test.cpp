// How a GraphQL reply becomes the page's answer: its data, or one error text.
#include "graphql_reply.h"

#include <gtest/gtest.h>

#include "attempt_judgement.h"
#include "result_text.h"

namespace {

using testing_support::describe;
using testing_support::failure;
using trellis::Json;

// Only the first error decides. Its message is used whenever it is a string, even an empty one;
// any other shape falls back to one fixed text. The unauthorized failure is chosen when
// UNAUTHORIZED appears anywhere inside extensions.code, whether that is a string, an array element
// or an object key, and the match is case-sensitive. The same word elsewhere in the error counts
// for nothing. A later error, even an unauthorized one, is ignored.
TEST(GraphqlReply, TheFirstErrorDecides) {
    struct Case {
        const char* reply;
        trellis::Result<Json> expected;
    };
    const Case cases[] = {
        {R"({"errors":[{"message":"Pin not found"}],"data":{"pins":[]}})", failure("Pin not found")},
        {R"({"errors":[{"message":""}]})", failure("")},
        {R"({"errors":[{"message":5}]})", failure("chyba GraphQL")},
        {R"({"errors":[{}]})", failure("chyba GraphQL")},
        {R"({"errors":["boom"]})", failure("chyba GraphQL")},
        {R"({"errors":[null]})", failure("chyba GraphQL")},
        {R"({"errors":[{"message":"x","extensions":{"code":"UNAUTHORIZED"}}]})",
         failure(kavrino::unauthorized())},
        {R"({"errors":[{"message":"x","extensions":{"code":"NOT_UNAUTHORIZED_AT_ALL"}}]})",
         failure(kavrino::unauthorized())},
        {R"({"errors":[{"message":"x","extensions":{"code":["FORBIDDEN","UNAUTHORIZED"]}}]})",
         failure(kavrino::unauthorized())},
        {R"({"errors":[{"message":"x","extensions":{"code":{"UNAUTHORIZED":1}}}]})",
         failure(kavrino::unauthorized())},
        {R"({"errors":[{"message":"x","extensions":{"code":"unauthorized"}}]})", failure("x")},
        {R"({"errors":[{"message":"x","extensions":{"status":"UNAUTHORIZED"}}]})", failure("x")},
        {R"({"errors":[{"message":"x","extensions":["UNAUTHORIZED"]}]})", failure("x")},
        {R"({"errors":[{"message":"x","UNAUTHORIZED":true}]})", failure("x")},
        {R"({"errors":[{"message":"first"},{"message":"second","extensions":{"code":"UNAUTHORIZED"}}]})",
         failure("first")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(describe(kavrino::graphql_result(Json::parse(c.reply))), describe(c.expected));
    }
}

// errors decide only when they form a non-empty array. An empty array, an object, a string or null
// leave the answer to data, which is returned as it is, of any type. A missing data key, or a top
// level that is null, an array or a string, all give null.
TEST(GraphqlReply, WithoutErrorsTheDataOrNull) {
    struct Case {
        const char* reply;
        Json expected;
    };
    const Case cases[] = {
        {R"({"errors":[],"data":{"pins":[1,2]}})", Json{{"pins", {1, 2}}}},
        {R"({"errors":{"message":"x"},"data":"text"})", Json("text")},
        {R"({"errors":"x","data":3})", Json(3)},
        {R"({"errors":null})", Json(nullptr)},
        {R"({"data":null})", Json(nullptr)},
        {R"({"other":1})", Json(nullptr)},
        {"null", Json(nullptr)},
        {R"([{"data":1}])", Json(nullptr)},
        {R"("data")", Json(nullptr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(describe(kavrino::graphql_result(Json::parse(c.reply))), describe(c.expected));
    }
}

}  // namespace
