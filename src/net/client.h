// The program's one HTTP client: GET requests over libcurl (HTTP/1.1 and
// HTTP/2, TLS with certificate checks, gzip), redirects followed here so each
// hop gets its own proxy choice and address check, body caps counted on the
// decompressed bytes, and cancellation through core::Context. What to accept
// (statuses, content types, retries) is left to the callers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "net/cookies.h"
#include "net/proxy.h"
#include "net/resolve.h"
#include "url/url.h"

namespace inkfold::net {

namespace detail {
struct Hop;
}

// Header fields in order; names compare without regard to ASCII case and may repeat.
class Headers {
 public:
  void Add(std::string name, std::string value);
  // Replaces every field of that name with one field.
  void Set(std::string name, std::string value);
  // The first value of name, or "" when there is none.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Whether the final response's body is read.
enum class BodyPolicy {
  kAlways,
  kOnSuccess,  // only for statuses 200 to 299; other bodies are dropped unread
};

struct Request {
  url::URL url;                // http or https
  Headers headers;             // sent on every hop; curl adds Host and Accept-Encoding
  std::int64_t maxBytes = -1;  // largest body kept; negative: no cap
  BodyPolicy body = BodyPolicy::kOnSuccess;
  // A hop whose transfer moves fewer than lowSpeedBytes bytes a second for
  // lowSpeedTime ends as a time-out (TransportError::timeout). 0 s: no such check.
  std::int64_t lowSpeedBytes = 0;
  std::chrono::seconds lowSpeedTime{0};
};

struct Response {
  url::URL url;  // the address of the final request, after redirects
  int status = 0;
  Headers headers;  // the final response's fields
  // The decompressed body. When more than maxBytes arrived the transfer was
  // stopped there: overLimit is set and body holds maxBytes + 1 bytes.
  std::string body;
  bool overLimit = false;
  // Set when the transfer failed while the body arrived (a TransportError);
  // body then holds what came before the failure.
  core::Error bodyError;
};

// A failed exchange (or body read), the per-request record of the failure.
// Its message is "GET <url>: <curl's text or the client's own>".
class TransportError : public core::ErrorNode {
 public:
  TransportError(int code, int osErrno, std::string url, std::string host, std::string detail,
                 std::vector<core::Error> causes = {});

  int code() const { return code_; }                 // the CURLcode
  int osErrno() const { return osErrno_; }           // CURLINFO_OS_ERRNO, 0 when none
  const std::string& url() const { return url_; }    // the hop that failed
  const std::string& host() const { return host_; }  // its host name, no brackets
  bool timeout() const;                              // the overall or connect time-out ran out
  bool refused() const;                              // the peer refused the connection (ECONNREFUSED)
  bool certificate() const;                          // the server's certificate failed verification

 private:
  int code_;
  int osErrno_;
  std::string url_;
  std::string host_;
};

// One connection attempt the client is about to make: target is the
// host-and-port text it dials ("host:port", "[v6]:port"; the proxy's when the
// request goes through one), address and port the numeric peer, and proxy
// the proxy URL this hop goes through as proxyFor chose it ("" when the
// connection is direct).
struct DialInfo {
  std::string target;
  std::string address;
  int port = 0;
  std::string proxy;
};

// Returns an empty Error to allow the attempt, or the reason to refuse it.
using DialCheck = std::function<core::Error(const DialInfo&)>;

struct ClientOptions {
  std::chrono::milliseconds timeout{60'000};         // whole request, redirects and body included
  std::chrono::milliseconds connectTimeout{30'000};  // each connect, TLS handshake included
  std::chrono::seconds keepAlive{30};                // TCP keep-alive period
  std::chrono::seconds idleTimeout{90};              // idle connections older than this are not reused
  int maxIdle = 100;                                 // idle connections kept
  int maxRedirects = 10;
  DialCheck dialCheck;  // empty: every address is allowed
  Resolver resolver;    // empty: curl resolves names itself
  // Proxy settings; nullopt: read from the environment when the client is made.
  std::optional<ProxyEnv> proxy;
  std::string caFile;  // trusted certificates (PEM) in place of the system's; empty: the system's
  // Cookies sent with every hop, each hop's own address choosing them (see
  // CookieJar::HeaderFor), merged into a Cookie field of the request; null:
  // no cookies. Cookies servers set are never kept.
  std::shared_ptr<const CookieJar> cookies;
  // The wall clock cookies' expiry is checked against; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> date;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a GET for req.url and follows up to maxRedirects redirects (301,
  // 302, 303, 307, 308 with a Location). Returns the final response once its
  // headers and (per req.body) its body have arrived; a failure while the
  // body arrives is reported in Response::bodyError. Fails with a
  // TransportError for every failure of the exchange: transport (its cause is
  // the DialCheck's error when an address was refused, a ResolveError when a
  // name did not resolve), "stopped after 10 redirects", a bad Location, and
  // cancellation (its cause core::Canceled) as soon as ctx stops.
  // Safe to call from many threads at once.
  core::Result<Response> Do(const core::Context& ctx, const Request& req) const;

  const ClientOptions& options() const { return options_; }
  const ProxyEnv& proxy() const { return proxy_; }

 private:
  struct Pool;
  detail::Hop plan(const url::URL& u, std::chrono::steady_clock::time_point deadline) const;
  ClientOptions options_;
  ProxyEnv proxy_;
  std::unique_ptr<Pool> pool_;
};

// The standard reason phrase of an HTTP status code, "" for codes without one.
std::string StatusText(int code);

// The port a request to u dials (without a proxy): u's own, else 443 for
// https and 80 for any other scheme.
int defaultPort(const url::URL& u);

}  // namespace inkfold::net
