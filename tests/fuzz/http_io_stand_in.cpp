// The fuzz targets judge replies and URLs on bytes and never send. This stands in for the HTTP I/O thread,
// which needs std::move_only_function, missing from the C++ library that the fuzz build uses.
#include <curl/curl.h>

#include "http_io.h"

namespace trellis {

void start_http_io() {
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)started;
}

Task<CURLcode> perform_transfer(CURL*) {
    co_return CURLE_COULDNT_CONNECT;
}

}  // namespace trellis
