#pragma once
// The HTTP I/O thread: it drives every transfer of the process through one curl multi handle, so that
// waiting for the network holds no thread of the runtime.
#include <curl/curl.h>

#include "trellis/async.h"

namespace trellis {

// Sets up curl's global state and starts the I/O thread, once; both live for the rest of the process. Call
// it before any other curl function.
void start_http_io();

// Runs the prepared transfer on the I/O thread and completes on the calling task's executor with curl's
// result. The handle must stay alive and untouched until then.
Task<CURLcode> perform_transfer(CURL* easy);

}  // namespace trellis
