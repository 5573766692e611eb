/*
 * Times sequential plain-libcurl GETs as the baseline of the HTTP benchmarks. time_plain_curl_gets
 * builds the header list once, calls plain_curl_get for each request with a fresh easy handle, and
 * frees the list after the last request. It returns the median duration in milliseconds and the
 * number of requests that did not end with status 200.
 */
#include "plain_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "kavrino/build_settings.h"

namespace bench {
namespace {

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

bool plain_curl_get(const std::string& url, curl_slist* headers) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    long status = 0;
    const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_easy_cleanup(curl);
    return ok;
}

}  // namespace

PlainCurlTimes time_plain_curl_gets(const std::string& url, const std::string& token, int calls) {
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, ("X-Api-Client-Id: " + std::string(kavrino::API_CLIENT_ID)).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    PlainCurlTimes times;
    std::vector<double> samples;
    // With calls at zero or below, no sample is taken and the median is 0.
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!plain_curl_get(url, headers))
            ++times.failures;
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    curl_slist_free_all(headers);
    std::ranges::sort(samples);
    // The upper middle value is used: 5 samples give index 2, and 4 samples give index 2 as well.
    times.median_ms = samples.empty() ? 0 : samples[samples.size() / 2];
    return times;
}

}  // namespace bench
