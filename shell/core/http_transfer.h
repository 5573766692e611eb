#pragma once
// One request and its reply on the wire, without following redirects.
#include <curl/curl.h>

#include <string>

#include "trellis/async.h"
#include "trellis/http.h"

namespace trellis {

struct TransferOutcome {
    CURLcode result = CURLE_OK;
    bool head_arrived = false;  // the head of a final (not 1xx) reply was received
    long status = 0;
    std::string body;              // what arrived of it, complete only when result is CURLE_OK
    bool body_over_limit = false;  // the body grew past the limit and the transfer was ended
    std::string redirect_url;      // "Location" of a 3xx reply resolved against the request's URL, or empty
};

// Sends `request` (its URL normalised, its method and headers checked) over the connections of `share`.
Task<TransferOutcome> transfer(CURLSH* share, HttpRequest request, HttpLimits limits, HttpTrust trust);

}  // namespace trellis
