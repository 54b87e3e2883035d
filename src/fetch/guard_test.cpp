#include "fetch/guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/testing/servers.h"

namespace inkfold::fetch {
namespace {

using net::testing::ForwardProxy;
using net::testing::HttpServer;

net::IP ip(const char* text) {
  auto parsed = net::parseIP(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(net::IP{});
}

net::Request get(const std::string& text) {
  net::Request req;
  req.url = *url::Parse(text);
  return req;
}

// A resolver for tests: a fixed table, no DNS query.
net::Resolver tableResolver(std::map<std::string, std::vector<std::string>> table) {
  // The lambda owns the table, so the resolver can outlive this call. A name listed with no
  // addresses succeeds with an empty answer, while an unlisted name fails.
  return [table = std::move(table)](const core::Context&,
                                    const std::string& host) -> core::Result<std::vector<std::string>> {
    auto it = table.find(host);
    if (it == table.end())
      return core::fail(core::makeError<net::ResolveError>(host, "lookup " + host + ": no such host"));
    return it->second;
  };
}

TEST(Guard, IsPublic) {
  struct Case {
    const char* addr;
    bool isPublic;
  } cases[] = {
      {"127.0.0.1", false}, {"::1", false}, {"10.1.2.3", false}, {"172.31.0.1", false}, {"192.168.0.1", false},
      {"169.254.1.1", false}, {"fe80::1", false}, {"fd00::1", false}, {"100.64.0.1", false}, {"192.0.0.8", false},
      {"198.19.0.1", false}, {"240.0.0.1", false}, {"255.255.255.255", false}, {"0.0.0.0", false}, {"::", false},
      {"224.0.0.1", false}, {"ff02::1", false}, {"0.1.2.3", false},
      {"8.8.8.8", true}, {"2001:4860::8888", true}, {"172.32.0.1", true}, {"100.128.0.1", true},
      {"198.20.0.1", true}, {"192.0.1.1", true},
      // Site-local, deprecated but still routed inside some networks.
      {"fec0::1", false}, {"feff:ffff::1", false},
      // IPv6 forms that carry an IPv4 address are judged by that address.
      {"::ffff:127.0.0.1", false}, {"::ffff:8.8.8.8", true},                  // IPv4-mapped
      {"::127.0.0.1", false}, {"::10.9.8.7", false}, {"::8.8.8.8", true},     // IPv4-compatible
      {"::ffff:0:127.0.0.1", false}, {"::ffff:0:192.168.1.1", false}, {"::ffff:0:8.8.8.8", true},  // SIIT
      {"64:ff9b::7f00:1", false}, {"64:ff9b::169.254.169.254", false}, {"64:ff9b::808:808", true},  // NAT64
      {"64:ff9b:1::7f00:1", false}, {"64:ff9b:1:abcd::10.0.0.1", false}, {"64:ff9b:1::808:808", true},
      {"64:ff9b:2::7f00:1", true},                                            // outside both NAT64 prefixes
      {"2002:7f00:1::", false}, {"2002:c0a8:101::1", false}, {"2002:808:808::1", true},  // 6to4
      // Teredo: server 8.8.8.8 in bits 32-63, the client inverted in the last 32 bits.
      {"2001:0:808:808::80ff:fffe", false},   // client 127.0.0.1
      {"2001:0:808:808::f5ff:fffe", false},   // client 10.0.0.1
      {"2001:0:a00:1::f7f7:f7f7", false},     // server 10.0.0.1, client 8.8.8.8
      {"2001:0:808:808::f7f7:f7f7", true},    // both 8.8.8.8
      {"2001:1:808:808::80ff:fffe", true},    // not Teredo: 2001:1::/32
  };
  for (const auto& c : cases) EXPECT_EQ(isPublic(ip(c.addr)), c.isPublic) << c.addr;
  // Pins the count, so a prefix added or dropped fails here even when no address above falls in
  // it.
  EXPECT_EQ(specialPrefixes().size(), 5u);
}

TEST(Guard, IsLocal) {
  core::Context ctx;
  // One refused address among several makes a name local, and so does an answer that is not
  // numeric. An empty answer does not, nor does a failed lookup. 2001:db8::1 counts as public
  // because none of the guard's prefixes holds it.
  auto resolve = tableResolver({{"mixed.test", {"93.184.216.34", "10.0.0.7"}},
                                {"public.test", {"93.184.216.34", "2001:db8::1"}},
                                {"loopback.test", {"127.0.0.1"}},
                                {"junk.test", {"93.184.216.34", "not-an-address"}},
                                {"empty.test", {}}});
  // A policy that also admits loopback at port 8080, as a test stands in for a public server.
  DialPolicy admit8080 = [](const net::IP& addr, int port) { return isPublic(addr) || port == 8080; };
  struct Case {
    const char* host;
    int port;
    // Expected under publicOnly and under admit8080. For loopback.test the two differ at port 8080
    // but not at 80, which shows that the port reaches the policy.
    bool local, localAt8080;
  } cases[] = {
      {"127.0.0.1", 8080, true, false},     {"[::1]", 8080, true, false},       {"fe80::1%eth0", 80, true, true},
      {"8.8.8.8", 80, false, false},        {"mixed.test", 80, true, true},     {"public.test", 443, false, false},
      {"loopback.test", 8080, true, false}, {"loopback.test", 80, true, true},  {"junk.test", 8080, true, true},
      {"empty.test", 80, false, false},     {"nowhere.test", 80, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
    EXPECT_EQ(IsLocal(ctx, c.host, c.port, resolve, publicOnly), c.local);
    EXPECT_EQ(IsLocal(ctx, c.host, c.port, resolve, admit8080), c.localAt8080);
  }
}

TEST(Guard, GuardedDial) {
  // An empty error lets the connection go ahead. The proxy, last of the four fields, decides
  // before the address is even parsed.
  auto dial = guardedDial();
  // The proxy a hop goes through passes, though its address is private...
  EXPECT_FALSE(dial({"10.0.0.5:3128", "10.0.0.5", 3128, "http://10.0.0.5:3128/"}));
  // ...but the same host and port dialled directly is checked like any other.
  core::Error direct = dial({"10.0.0.5:3128", "10.0.0.5", 3128, ""});
  ASSERT_TRUE(direct);
  EXPECT_NE(core::as<BlockedError>(direct), nullptr);
  EXPECT_FALSE(dial({"example.com:80", "93.184.216.34", 80, ""}));
  // The mapped form is judged as the IPv4 address it carries and reported without the ::ffff:
  // prefix.
  core::Error blocked = dial({"example.com:80", "::ffff:192.168.1.9", 80, ""});
  ASSERT_TRUE(blocked);
  ASSERT_NE(core::as<BlockedError>(blocked), nullptr);
  EXPECT_EQ(blocked.message(), "connection to 192.168.1.9 refused: it is a local or private address");
  EXPECT_EQ(core::as<BlockedError>(blocked)->Addr().String(), "192.168.1.9");
  // Refused as well, but with the parse error, since there was no address to judge.
  core::Error junk = dial({"example.com:80", "not-an-ip", 80, ""});
  ASSERT_TRUE(junk);
  EXPECT_EQ(core::as<BlockedError>(junk), nullptr);
}

class GuardedClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.server().Get("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("hello " + req.get_header_value("Host"), "text/plain");
    });
  }
  // Even an empty env counts as given, which keeps newClient from reading the environment. The
  // empty table makes every lookup fail until a test replaces it.
  net::ClientOptions options(net::ProxyEnv env = {}) {
    net::ClientOptions o;
    o.timeout = std::chrono::seconds(10);
    o.proxy = std::move(env);
    o.resolver = tableResolver({});
    return o;
  }
  HttpServer http_;
};

TEST_F(GuardedClientTest, LiftedGuardReachesLoopbackGuardedDoesNot) {
  auto open = newClient(Hosts::kAllowLocal, options());
  auto resp = open->Do(core::Context(), get(http_.url()));
  ASSERT_TRUE(resp) << resp.error().message();

  auto guarded = newClient(Hosts::kPublicOnly, options());
  auto refused = guarded->Do(core::Context(), get(http_.url()));
  ASSERT_FALSE(refused);
  const auto* blocked = core::as<BlockedError>(refused.error());
  ASSERT_NE(blocked, nullptr) << refused.error().message();
  EXPECT_EQ(blocked->Addr().String(), "127.0.0.1");
}

TEST_F(GuardedClientTest, RefusedAddressIsSkippedForTheNextOne) {
  // Only 127.0.0.1 is admitted; the name's first address, ::1, is refused.
  net::ClientOptions o = options();
  o.resolver = tableResolver({{"mixed.test", {"::1", "127.0.0.1"}}, {"private.test", {"::1"}}});
  // This policy takes the place of publicOnly, so IPv4 loopback passes. mixed.test gets past its
  // refused first address; private.test has no second one, so the refusal becomes the result.
  auto client = newClient(Hosts::kPublicOnly, o, [](const net::IP& addr, int) { return addr.String() == "127.0.0.1"; });
  auto resp = client->Do(core::Context(), get("http://mixed.test:" + std::to_string(http_.port()) + "/"));
  auto refused = client->Do(core::Context(), get("http://private.test:" + std::to_string(http_.port()) + "/"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->body, "hello mixed.test:" + std::to_string(http_.port()));
  ASSERT_FALSE(refused);
  const auto* blocked = core::as<BlockedError>(refused.error());
  ASSERT_NE(blocked, nullptr) << refused.error().message();
  EXPECT_EQ(blocked->Addr().String(), "::1");
}

// Only the proxy that a hop goes through by the client's own choice
// (NO_PROXY, the variable for the scheme, the CGI rule) is exempt; its host
// and port reached directly, by the address or by a redirect, are refused
// like any other local address.
TEST_F(GuardedClientTest, OnlyTheProxyAHopUsesIsExempt) {
  ForwardProxy proxy(http_.port());
  // The name matters: a numeric loopback URL is never proxied, so the proxy's own address can go
  // through the proxy only when written this way.
  const std::string byName = "http://proxy.test:" + std::to_string(proxy.port());
  // The request for this path arrives through the proxy, but the redirect's loopback target is
  // dialled directly. The proxy therefore sees one request, and the guard refuses the second hop.
  http_.server().Get("/jump", [&proxy](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(proxy.address() + "/x", 302);
  });
  struct Case {
    const char* name;
    // In order: HTTP_PROXY, HTTPS_PROXY, NO_PROXY, and whether the CGI rule applies, under which
    // HTTP_PROXY is disregarded.
    net::ProxyEnv env;
    std::string url;
    bool allowed;
    std::size_t proxied;  // requests the proxy received
  } cases[] = {
      {"through the proxy", {byName, "", "", false}, "http://article.test/", true, 1},
      {"the proxy's own address through it", {byName, "", "", false}, byName + "/", true, 1},
      {"NO_PROXY=*", {byName, "", "*", false}, byName + "/", false, 0},
      {"NO_PROXY names the host", {byName, "", "proxy.test", false}, byName + "/", false, 0},
      {"HTTPS_PROXY only, an http address", {"", byName, "", false}, byName + "/", false, 0},
      {"HTTP_PROXY under CGI", {byName, "", "", true}, byName + "/", false, 0},
      {"a redirect to the proxy's address", {proxy.address(), "", "", false}, "http://article.test/jump", false, 1},
  };
  // The cases share one proxy whose list of requests keeps growing, so each case counts only what
  // it added.
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::ClientOptions o = options(c.env);
    // article.test is not listed, so a direct connection to it would fail in the lookup; it is
    // reached only by way of the proxy.
    o.resolver = tableResolver({{"proxy.test", {"127.0.0.1"}}});
    auto resp = newClient(Hosts::kPublicOnly, o)->Do(core::Context(), get(c.url));
    EXPECT_EQ(proxy.requests().size() - before, c.proxied);
    before = proxy.requests().size();
    if (c.allowed) {
      EXPECT_TRUE(resp) << resp.error().message();
      continue;
    }
    ASSERT_FALSE(resp) << resp->status;
    const auto* blocked = core::as<BlockedError>(resp.error());
    ASSERT_NE(blocked, nullptr) << resp.error().message();
    EXPECT_EQ(blocked->Addr().String(), "127.0.0.1");
  }
}

TEST_F(GuardedClientTest, LoopbackProxyIsExemptWhileTargetsAreGuarded) {
  ForwardProxy proxy(http_.port());
  setenv("HTTP_PROXY", proxy.address().c_str(), 1);
  net::ClientOptions o = options();
  o.proxy.reset();  // read the environment like the program does
  auto client = newClient(Hosts::kPublicOnly, o);
  // newClient has read the variable by now, so removing it leaves this client as it is and keeps
  // the setting out of later tests.
  unsetenv("HTTP_PROXY");

  auto viaProxy = client->Do(core::Context(), get("http://article.test/"));
  ASSERT_TRUE(viaProxy) << viaProxy.error().message();
  EXPECT_EQ(viaProxy->body, "hello article.test");
  EXPECT_EQ(proxy.requests().size(), 1u);

  // Loopback targets are never proxied, so this one is dialled and refused.
  auto direct = client->Do(core::Context(), get(http_.url()));
  ASSERT_FALSE(direct);
  EXPECT_NE(core::as<BlockedError>(direct.error()), nullptr) << direct.error().message();
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace inkfold::fetch
