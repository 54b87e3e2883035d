#include "fetch/guard.h"

#include <cstdint>

#include "core/format.h"
#include "net/proxy.h"

namespace inkfold::fetch {

namespace {

net::Prefix prefix(std::string_view text) { return *net::parsePrefix(text); }

// Addresses that are not global unicast or are private.
const std::vector<net::Prefix>& nonPublicClasses() {
  static const std::vector<net::Prefix> kClasses = {
      prefix("0.0.0.0/32"), prefix("::/128"),      prefix("255.255.255.255/32"), prefix("127.0.0.0/8"),
      prefix("::1/128"),    prefix("224.0.0.0/4"), prefix("ff00::/8"),           prefix("169.254.0.0/16"),
      prefix("fe80::/10"),  prefix("10.0.0.0/8"),  prefix("172.16.0.0/12"),      prefix("192.168.0.0/16"),
      prefix("fc00::/7"),   prefix("fec0::/10"),
  };
  return kClasses;
}

// An IPv6 form that carries an IPv4 address: where the four bytes sit and
// whether they are stored inverted.
struct Embedding {
  net::Prefix prefix;
  int offset;
  bool inverted;
};

// The IPv6 forms whose traffic goes to, or through, the IPv4 address they
// carry.
const std::vector<Embedding>& embeddings() {
  static const std::vector<Embedding> kEmbeddings = {
      {prefix("::/96"), 12, false},            // IPv4-compatible
      {prefix("::ffff:0:0:0/96"), 12, false},  // SIIT's IPv4-translated
      {prefix("64:ff9b::/96"), 12, false},     // NAT64, the well-known prefix
      {prefix("64:ff9b:1::/48"), 12, false},   // NAT64, the local-use prefix
      {prefix("2002::/16"), 2, false},         // 6to4
      {prefix("2001::/32"), 4, false},         // Teredo: the server
      {prefix("2001::/32"), 12, true},         // Teredo: the client, its bits inverted
  };
  return kEmbeddings;
}

// The IPv4 address that e puts in addr (which e.prefix contains).
net::IP embeddedV4(const net::IP& addr, const Embedding& e) {
  net::IP v4 = *net::parseIP("0.0.0.0");
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = addr.bytes[static_cast<std::size_t>(e.offset + i)];
    v4.bytes[static_cast<std::size_t>(12 + i)] = e.inverted ? static_cast<std::uint8_t>(~b) : b;
  }
  return v4;
}

bool inPrefixes(const net::IP& addr, const std::vector<net::Prefix>& prefixes) {
  for (const auto& p : prefixes) {
    if (p.contains(addr)) return true;
  }
  return false;
}

}  // namespace

BlockedError::BlockedError(net::IP addr)
    : ErrorNode(core::format("connection to %s refused: it is a local or private address", {addr.String()})),
      addr_(addr) {}

const std::vector<net::Prefix>& specialPrefixes() {
  static const std::vector<net::Prefix> kSpecial = {
      prefix("0.0.0.0/8"),     prefix("100.64.0.0/10"), prefix("192.0.0.0/24"),
      prefix("198.18.0.0/15"), prefix("240.0.0.0/4"),
  };
  return kSpecial;
}

bool isPublic(const net::IP& addr) {
  if (inPrefixes(addr, nonPublicClasses()) || inPrefixes(addr, specialPrefixes())) return false;
  // An IPv6 address that carries an IPv4 address is only as public as that
  // address (for Teredo: both the server's and the client's).
  for (const Embedding& e : embeddings()) {
    if (e.prefix.contains(addr) && !isPublic(embeddedV4(addr, e))) return false;
  }
  return true;
}

bool publicOnly(const net::IP& addr, int) { return isPublic(addr); }

bool IsLocal(const core::Context& ctx, std::string_view host, int port, const net::Resolver& resolve,
             const DialPolicy& allow) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string_view literal = host.substr(0, host.find('%'));
  if (auto ip = net::parseIP(literal)) return !allow(*ip, port);
  auto addrs = resolve ? resolve(ctx, std::string(host)) : net::lookupHost(ctx, std::string(host));
  if (!addrs) return false;
  for (const std::string& a : *addrs) {
    auto ip = net::parseIP(std::string_view(a).substr(0, a.find('%')));
    if (!ip || !allow(*ip, port)) return true;
  }
  return false;
}

net::DialCheck guardedDial(DialPolicy allow) {
  return [allow = std::move(allow)](const net::DialInfo& dial) -> core::Error {
    if (!dial.proxy.empty()) return {};
    auto ip = net::parseIP(dial.address);
    if (!ip) return core::errorf("invalid IP address %q", {dial.address});
    if (allow(*ip, dial.port)) return {};
    return core::makeError<BlockedError>(*ip);
  };
}

std::shared_ptr<net::Client> newClient(Hosts hosts) { return newClient(hosts, net::ClientOptions{}); }

std::shared_ptr<net::Client> newClient(Hosts hosts, net::ClientOptions base, DialPolicy allow) {
  if (!base.proxy) base.proxy = net::ProxyEnv::FromEnvironment();
  base.dialCheck = hosts == Hosts::kAllowLocal ? net::DialCheck() : guardedDial(std::move(allow));
  return std::make_shared<net::Client>(std::move(base));
}

}  // namespace inkfold::fetch
