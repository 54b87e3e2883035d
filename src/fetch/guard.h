// The address guard: answers whether a host is local or private, and makes
// the HTTP client whose every connection is checked against such addresses
// (unless the guard is lifted). Only the connection to the proxy a request
// actually goes through is exempt. How requests are made, and which proxy a
// request uses, are left to net::Client.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "net/client.h"
#include "net/ip.h"
#include "net/resolve.h"

namespace inkfold::fetch {

// A connection refused because its address is local or private.
class BlockedError : public core::ErrorNode {
 public:
  // addr as it was about to be dialled; IPv4-mapped addresses show as IPv4.
  explicit BlockedError(net::IP addr);
  const net::IP& Addr() const { return addr_; }

 private:
  net::IP addr_;
};

// The IPv4 prefixes that never count as public besides the standard
// classes: 0.0.0.0/8, 100.64.0.0/10, 192.0.0.0/24, 198.18.0.0/15, 240.0.0.0/4.
const std::vector<net::Prefix>& specialPrefixes();

// True for a global unicast address that is neither private, site-local
// (fec0::/10) nor in specialPrefixes. IPv6 forms that embed an IPv4 address
// are judged by it: IPv4-mapped (::ffff:a.b.c.d), IPv4-compatible
// (::a.b.c.d), SIIT (::ffff:0:a.b.c.d), NAT64 (64:ff9b::/96 and
// 64:ff9b:1::/48, the last 32 bits), 6to4 (2002::/16) and Teredo
// (2001::/32: both its server and its client address must be public).
bool isPublic(const net::IP& addr);

// Which numeric addresses may be dialled directly, and at which ports, while
// the guard is on.
using DialPolicy = std::function<bool(const net::IP& addr, int port)>;

// The program's dial policy: isPublic(addr), whatever the port.
bool publicOnly(const net::IP& addr, int port);

// True when host (a name or an IP literal, a zone allowed, no brackets, no
// port) is or resolves to any address that allow refuses at port. A name
// that does not resolve, or whose lookup ctx stops, is not local; an answer
// that is not a numeric address is. Names are resolved through resolve, or
// the system resolver when it is empty.
bool IsLocal(const core::Context& ctx, std::string_view host, int port, const net::Resolver& resolve,
             const DialPolicy& allow);

// The check of every numeric address before connecting: the connection to
// the proxy the client chose for the hop (DialInfo::proxy set) passes; a
// direct connection is left to allow, whatever its host and port (a proxy's
// own included), and a refusal is a BlockedError (a malformed address fails
// with its parse error).
net::DialCheck guardedDial(DialPolicy allow = publicOnly);

// Which hosts a client may reach directly: only public ones (the address
// guard is on), or local and private ones too (the guard is off, -LOCAL).
enum class Hosts { kPublicOnly, kAllowLocal };

// The program's HTTP client: 60 s per request, 30 s connect, 30 s TCP
// keep-alive, 100 idle connections for 90 s, proxies from the environment
// read now, guarded by guardedDial(allow) unless hosts is kAllowLocal. The
// second form starts from base (time-outs, resolver; its proxy settings, when
// given, replace the environment's).
std::shared_ptr<net::Client> newClient(Hosts hosts);
std::shared_ptr<net::Client> newClient(Hosts hosts, net::ClientOptions base, DialPolicy allow = publicOnly);

}  // namespace inkfold::fetch
