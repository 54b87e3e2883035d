/*
 * Picks the proxy for a request, or none, from settings held in a ProxyEnv. proxyFor settles local
 * hosts first, then takes the value for the scheme, then walks the noProxy list, and only then
 * turns the value into a URL. proxyURL and proxyKey share parseProxy, so they agree on which
 * values are readable.
 */
#include "net/proxy.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "net/ip.h"
#include "text/ascii.h"
#include "url/url.h"

namespace inkfold::net {

namespace {

std::string envFirst(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so the lower-case name still gets its turn.
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits "host:port" / "[v6]:port" into its parts; false when there is no
// port or the host part is empty. A bare IPv6 address has no port.
bool splitHostPort(std::string_view entry, std::string& host, std::string& port) {
  std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos || !allDigits(entry.substr(colon + 1))) return false;
  std::string_view h = entry.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string_view::npos) {
    // Catches bare IPv6: for "fd00::1" the last colon is followed by digits, but "fd00:" before it
    // still holds a colon.
    return false;
  }
  if (h.empty()) return false;
  host = h;
  port = entry.substr(colon + 1);
  return true;
}

bool portMatches(const std::string& want, int port) { return want.empty() || want == std::to_string(port); }

// True when one NO_PROXY entry exempts host:port.
bool entryMatches(std::string_view entry, const std::string& host, const std::optional<IP>& hostIP, int port) {
  if (auto prefix = parsePrefix(entry)) return hostIP && prefix->contains(*hostIP);
  std::string phost, pport;
  if (!splitHostPort(entry, phost, pport)) phost = entry;
  if (auto ip = parseIP(phost)) return hostIP && *ip == *hostIP && portMatches(pport, port);
  if (phost.empty()) return false;
  // "*.star.test" turns into ".star.test", which then behaves like any entry with a leading dot.
  if (phost.rfind("*.", 0) == 0) phost.erase(0, 1);
  bool matchSelf = phost.front() != '.';
  // With the dot in front, "skip.test" matches "a.skip.test" but not "notskip.test"; the bare name
  // is compared separately below.
  if (matchSelf) phost.insert(0, ".");
  bool hit = (host.size() > phost.size() && host.compare(host.size() - phost.size(), phost.size(), phost) == 0) ||
             (matchSelf && host == std::string_view(phost).substr(1));
  return hit && portMatches(pport, port);
}

bool exempt(std::string_view noProxy, const std::string& host, int port) {
  std::optional<IP> hostIP = parseIP(host);
  std::size_t start = 0;
  // The last entry sets start to size + 1, which ends the loop; an empty list yields one empty
  // entry and is skipped.
  while (start <= noProxy.size()) {
    std::size_t comma = noProxy.find(',', start);
    if (comma == std::string_view::npos) comma = noProxy.size();
    std::string entry = text::lowerAscii(text::trimHttpSpace(noProxy.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entryMatches(entry, host, hostIP, port)) return true;
  }
  return false;
}

std::optional<url::URL> parseProxy(std::string_view value) {
  auto u = url::Parse(value);
  // A parse without a host is not enough: in "proxy.test:3128" the part before the colon can be
  // taken for a scheme.
  if (u && u->host && !u->host->empty()) return *u;
  u = url::Parse("http://" + std::string(value));
  if (u && u->host && !u->host->empty()) return *u;
  return std::nullopt;
}

}  // namespace

ProxyEnv ProxyEnv::FromEnvironment() {
  ProxyEnv env;
  env.httpProxy = envFirst("HTTP_PROXY", "http_proxy");
  env.httpsProxy = envFirst("HTTPS_PROXY", "https_proxy");
  env.noProxy = envFirst("NO_PROXY", "no_proxy");
  env.cgi = std::getenv("REQUEST_METHOD") != nullptr;
  return env;
}

std::string proxyFor(const ProxyEnv& env, std::string_view scheme, std::string_view host, int port) {
  // Entries are lowered in exempt too, so names compare without regard to case.
  std::string h = text::lowerAscii(host);
  if (h.empty() || h == "localhost") return "";
  if (auto ip = parseIP(h)) {
    bool loopback = ip->isV4() ? ip->bytes[12] == 127 : *ip == *parseIP("::1");
    if (loopback) return "";
  }
  std::string value;
  if (scheme == "https") {
    value = env.httpsProxy;
  } else if (scheme == "http" && !env.cgi) {
    value = env.httpProxy;
  }
  if (value.empty() || exempt(env.noProxy, h, port)) return "";
  return proxyURL(value);
}

std::string proxyURL(std::string_view value) {
  auto u = parseProxy(value);
  return u ? u->Href() : "";
}

std::string proxyKey(std::string_view value) {
  auto u = parseProxy(value);
  if (!u) return "";
  int port = 80;
  if (u->port) {
    port = *u->port;
  } else if (u->scheme == "https") {
    port = 443;
  } else if (u->scheme == "socks5" || u->scheme == "socks5h") {
    port = 1080;
  }
  return joinHostPort(u->Hostname(), port);
}

std::string joinHostPort(std::string_view host, int port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  return out + ":" + std::to_string(port);
}

}  // namespace inkfold::net
