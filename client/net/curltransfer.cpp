/*
 * Sets the options shared by every transfer on a libcurl handle the caller owns; it performs
 * nothing itself, so running and cleaning up the handle stay with the caller.
 */
#include "net/curltransfer.h"

namespace qv::net {

void SetWebTransfer(CURL* h, const std::string& url, long connectMs, long maxRedirs)
{
    // libcurl copies string options, so `url` need not outlive this call.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, maxRedirs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
}

} // namespace qv::net
