// Proxy settings from the environment and the proxy choice for one request.
// The rules are the program's own, not curl's: the client hands curl the
// chosen proxy per request and switches curl's environment reading off.
#pragma once

#include <string>
#include <string_view>

namespace inkfold::net {

struct ProxyEnv {
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy
  bool cgi = false;        // REQUEST_METHOD is set: HTTP_PROXY is not used

  // Reads the variables now, upper case first, then lower case.
  static ProxyEnv FromEnvironment();
};

// The proxy address (a URL text curl accepts) for a request to
// scheme://host:port, or "" for a direct connection. host is ASCII, IPv6
// without brackets. localhost and loopback addresses are never proxied;
// noProxy entries may be "*", IP addresses, CIDR prefixes and domain names
// ("example.com" matches it and its subdomains, ".example.com" and
// "*.example.com" only subdomains), each optionally with ":port".
std::string proxyFor(const ProxyEnv& env, std::string_view scheme, std::string_view host, int port);

// A proxy value read as a URL: as given when it parses with a host, else with
// "http://" put in front; "" when neither parses.
std::string proxyURL(std::string_view value);

// The host-and-port text a proxy value names, the way the client dials it:
// "host:port" or "[v6]:port"; without a port 443 for https, 1080 for socks5 and
// socks5h, 80 otherwise. "" when the value cannot be read.
std::string proxyKey(std::string_view value);

// "host:port", or "[host]:port" when host holds a colon.
std::string joinHostPort(std::string_view host, int port);

}  // namespace inkfold::net
