#pragma once
// The options every transfer of the program sets on its libcurl handle.
#include <curl/curl.h>
#include <string>

namespace qv::net {

// The address; http and https only, for redirects too, followed up to `maxRedirs`; no signals (transfers run
// on worker threads); the connect time-out.
void SetWebTransfer(CURL* h, const std::string& url, long connectMs, long maxRedirs);

} // namespace qv::net
