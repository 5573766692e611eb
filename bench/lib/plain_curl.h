#pragma once
// The baseline of the HTTP benchmarks: the same GET as the command api sends, done with plain libcurl and a
// fresh handle (so a fresh connection) for each request, as each exchange of the widget has.
#include <string>

namespace bench {

struct PlainCurlTimes {
    double median_ms = 0;
    int failures = 0;  // requests that did not end with status 200
};

// `calls` sequential requests with the service's headers and the given token.
PlainCurlTimes time_plain_curl_gets(const std::string& url, const std::string& token, int calls);

}  // namespace bench
