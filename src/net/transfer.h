// One hop of a request over curl's multi interface (internal to the client).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/client.h"

namespace inkfold::net::detail {

struct Hop {
  url::URL url;                   // the address of this hop, http or https
  std::string proxy;              // proxy URL text; "" for a direct connection
  std::string proxyHost;          // the proxy's host name, when there is one
  std::string target;             // host-and-port text of what is dialled
  std::vector<std::string> pins;  // CURLOPT_RESOLVE entries; empty: curl resolves
  std::string cookie;             // the cookie jar's Cookie value for this hop; "" for none
  std::chrono::steady_clock::time_point deadline;
};

// True for a redirect status with a Location the client follows.
bool followable(const Response& resp);

// A TransportError for hop, with the client's own text.
core::Error hopError(const url::URL& hop, int code, std::string detail, std::vector<core::Error> causes = {});

// Runs hop on multi (which the caller has to itself) until the final
// response and its body arrived, the transfer failed or ctx stopped.
core::Result<Response> transfer(const core::Context& ctx, CURLM* multi, CURLSH* share, const ClientOptions& opts,
                                const Request& req, const Hop& hop);

}  // namespace inkfold::net::detail
