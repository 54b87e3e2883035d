/*
 * Exercises header storage, address and proxy rules, host lookup and the HTTP client against
 * servers started inside the test process. The client tests share one shape: set up a server,
 * build a Client from testOptions with at most a few fields changed, send a request made by get,
 * then check the response or look inside the returned error. Failures before a usable response
 * come back as the error of Do, while a transfer that breaks off after the head leaves a response
 * whose bodyError is set. Names under .test are answered by a resolver hook or handed to a proxy,
 * so they need no real DNS entry.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/format.h"
#include "net/client.h"
#include "net/ip.h"
#include "net/proxy.h"
#include "net/testing/servers.h"

namespace inkfold::net {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;
using testing::RawServer;

// Uses EXPECT because the ASSERT macros need a function returning void. A bad URL therefore marks
// the test as failed and the test carries on with an empty one.
url::URL mustParse(const std::string& text) {
  auto u = url::Parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::URL{};
}

Request get(const std::string& text, std::int64_t maxBytes = -1) {
  Request req;
  req.url = mustParse(text);
  req.maxBytes = maxBytes;
  return req;
}

// Options for tests: no proxies from the environment, short time-outs.
ClientOptions testOptions() {
  ClientOptions o;
  o.proxy = ProxyEnv{};
  // Has to stay above the waits of the tests that end a transfer some other way: 3 s in the
  // cancellation test and about 5 s of trickling in the low-speed test. With a smaller value the
  // overall time-out could end those requests first, and the low-speed test would still pass,
  // since it only asks for timeout().
  o.timeout = 10s;
  o.connectTimeout = 5s;
  return o;
}

// Gives null when the error carries no TransportError, so tests assert on the pointer before they
// read through it.
const TransportError* transportOf(const core::Error& err) { return core::as<TransportError>(err); }

TEST(Headers, NamesIgnoreCaseAndRepeat) {
  Headers h;
  h.Add("Set-Cookie", "a=1");
  h.Add("set-cookie", "b=2");
  h.Add("Content-Type", "text/html");
  // Get returns the first value added under a name, whatever the case of either spelling; Values
  // returns them all in the order they were added.
  EXPECT_EQ(h.Get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_FALSE(h.Has("Location"));
  // A missing header reads as an empty string, so Has is what tells it apart from one that is
  // present but empty.
  EXPECT_EQ(h.Get("Location"), "");
  // Set drops both earlier values, although they were added under two other spellings.
  h.Set("SET-cookie", "c=3");
  EXPECT_EQ(h.Values("set-cookie"), (std::vector<std::string>{"c=3"}));
}

TEST(IP, ParseAndPrefixes) {
  struct Case {
    const char* prefix;
    const char* ip;
    bool in;
  } cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"172.16.0.0/12", "172.31.0.1", true},
      {"172.16.0.0/12", "172.32.0.1", false},
      {"100.64.0.0/10", "100.127.0.1", true},
      {"100.64.0.0/10", "100.128.0.1", false},
      {"fc00::/7", "fd00::1", true},
      {"fc00::/7", "fe00::1", false},
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},
      {"0.0.0.0/0", "::1", false},
      {"::/0", "8.8.8.8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.ip);
    auto p = parsePrefix(c.prefix);
    auto ip = parseIP(c.ip);
    // Both must parse before the dereferences below; a typing slip in the table then fails here,
    // under the trace of its row.
    ASSERT_TRUE(p && ip);
    EXPECT_EQ(p->contains(*ip), c.in);
  }
  EXPECT_EQ(parseIP("::ffff:127.0.0.1")->String(), "127.0.0.1");
  EXPECT_EQ(parseIP("2001:db8:0:0:0:0:0:1")->String(), "2001:db8::1");
  // Near misses: too few or too many parts, a leading zero, URL brackets, a zone suffix and a host
  // name.
  for (const char* bad : {"", "1.2.3", "01.2.3.4", "1.2.3.4.5", "[::1]", "fe80::1%eth0", "example.com"}) {
    EXPECT_FALSE(parseIP(bad)) << bad;
  }
  // 33 is over the IPv4 limit of 32, though it would be a valid IPv6 length; the next line lacks
  // the slash altogether.
  EXPECT_FALSE(parsePrefix("10.0.0.0/33"));
  EXPECT_FALSE(parsePrefix("10.0.0.0"));
}

// Covers each form of noProxy entry in one list, whose spaces after the commas must be trimmed. An
// empty want stands for a direct connection. A plain name such as skip.test also covers
// a.skip.test, whereas .sub.test and *.star.test leave sub.test and star.test themselves proxied.
// The entry with port 8080 exempts that port alone, so port 80 on the same host still goes through
// the proxy.
TEST(Proxy, ChoiceFollowsEnvironmentRules) {
  ProxyEnv env;
  env.httpProxy = "proxy.test:3128";
  env.httpsProxy = "https://secure.test";
  env.noProxy = "skip.test, .sub.test, *.star.test, 10.0.0.0/8, 192.168.1.1, ported.test:8080";
  struct Case {
    const char* scheme;
    const char* host;
    int port;
    const char* want;
  } cases[] = {
      {"http", "example.com", 80, "http://proxy.test:3128/"},
      {"https", "example.com", 443, "https://secure.test/"},
      {"http", "localhost", 80, ""},
      {"http", "127.0.0.1", 80, ""},
      {"http", "::1", 80, ""},
      {"http", "skip.test", 80, ""},
      {"http", "a.skip.test", 80, ""},
      {"http", "sub.test", 80, "http://proxy.test:3128/"},
      {"http", "x.sub.test", 80, ""},
      {"http", "star.test", 80, "http://proxy.test:3128/"},
      {"http", "x.star.test", 80, ""},
      {"http", "10.2.3.4", 80, ""},
      {"http", "192.168.1.1", 80, ""},
      {"http", "192.168.1.2", 80, "http://proxy.test:3128/"},
      {"http", "ported.test", 8080, ""},
      {"http", "ported.test", 80, "http://proxy.test:3128/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + "://" + c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(proxyFor(env, c.scheme, c.host, c.port), c.want);
  }
  // Under CGI the plain HTTP proxy is ignored, but the HTTPS one stays in force until the "*"
  // entry below exempts every host.
  env.cgi = true;
  EXPECT_EQ(proxyFor(env, "http", "example.com", 80), "");
  EXPECT_EQ(proxyFor(env, "https", "example.com", 443), "https://secure.test/");
  env.noProxy = "*";
  EXPECT_EQ(proxyFor(env, "https", "example.com", 443), "");
}

// Different spellings of one proxy must give the same key, with the scheme's default port filled
// in and IPv6 brackets kept. Values without a scheme are read as http, and "[bad" fails both with
// and without the added scheme.
TEST(Proxy, Keys) {
  struct Case {
    const char* value;
    const char* key;
  } cases[] = {
      {"http://proxy.test:3128", "proxy.test:3128"},
      {"proxy.test:3128", "proxy.test:3128"},
      {"10.0.0.5:8080", "10.0.0.5:8080"},
      {"https://proxy.test", "proxy.test:443"},
      {"http://proxy.test", "proxy.test:80"},
      {"socks5://proxy.test", "proxy.test:1080"},
      {"socks5h://proxy.test", "proxy.test:1080"},
      {"http://[fd00::1]:3128", "[fd00::1]:3128"},
      {"[fd00::1]:3128", "[fd00::1]:3128"},
      {"[bad", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proxyKey(c.value), c.key) << c.value;
}

TEST(LookupHost, LocalNamesAndCancellation) {
  // localhost comes from the hosts file: no query leaves the machine.
  auto addrs = lookupHost(core::Context(), "localhost");
  ASSERT_TRUE(addrs) << addrs.error().message();
  bool loopback = false;
  // Either family will do, since the hosts file decides which loopback addresses localhost has.
  for (const auto& a : *addrs) loopback = loopback || a == "127.0.0.1" || a == "::1";
  EXPECT_TRUE(loopback);
  core::Context stopped;
  // Cancelled before the call, so lookupHost returns from its first check and starts no lookup
  // thread.
  stopped.Cancel();
  auto none = lookupHost(stopped, "localhost");
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::is(none.error(), core::Canceled));
}

TEST(StatusText, StandardPhrases) {
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(429), "Too Many Requests");
  EXPECT_EQ(StatusText(503), "Service Unavailable");
  // A code without a standard phrase gives an empty string rather than an error.
  EXPECT_EQ(StatusText(599), "");
}

// GoogleTest builds a new fixture for each TEST_F, so every test gets its own server and routes
// added in one are not seen by another.
class ClientTest : public ::testing::Test {
 protected:
  HttpServer http_;
};

// Takes two hops to cover both kinds of Location: "/next" is an absolute path, and "final?x=1" is
// resolved against /next to give /final?x=1. The agent header is echoed by the last handler, which
// proves that it survived both redirects.
TEST_F(ClientTest, FollowsRedirectsCarryingHeaders) {
  http_.server().Get("/start", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/next", 302); });
  http_.server().Get("/next",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("final?x=1", 301); });
  http_.server().Get("/final", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen-Agent", req.get_header_value("User-Agent"));
    res.set_header("X-Multi", "one");
    // Goes to the header map directly to send a second line of the same name; the client must keep
    // both.
    res.headers.emplace("X-Multi", "two");
    res.set_content("hello", "text/plain");
  });
  Client client(testOptions());
  Request req = get(http_.url("/start"));
  req.headers.Add("User-Agent", "inkfold-test");
  auto resp = client.Do(core::Context(), req);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "hello");
  EXPECT_EQ(resp->url.Href(), http_.url("/final?x=1"));
  EXPECT_EQ(resp->headers.Get("x-seen-agent"), "inkfold-test");
  EXPECT_EQ(resp->headers.Values("X-Multi").size(), 2u);
}

// /hop/n redirects n times before it answers. /hop/10 uses up exactly the ten allowed and
// succeeds. /hop/11 has followed ten when it reaches /hop/1, whose redirect would be the eleventh,
// so the error names /hop/1 and not the URL first asked for.
TEST_F(ClientTest, RedirectLimit) {
  http_.server().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("done", "text/plain");
    } else {
      res.set_redirect("/hop/" + std::to_string(n - 1), 302);
    }
  });
  http_.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  Client client(testOptions());
  auto ten = client.Do(core::Context(), get(http_.url("/hop/10")));
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(ten->body, "done");
  for (const char* path : {"/hop/11", "/loop"}) {
    auto loop = client.Do(core::Context(), get(http_.url(path)));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().message(),
              "GET " + http_.url(path == std::string("/loop") ? "/loop" : "/hop/1") + ": stopped after 10 redirects");
  }
}

// A body of exactly the cap is complete; one byte more sets overLimit, and Do still succeeds. The
// body then holds cap + 1 bytes, so a caller that wants no more than the cap has to cut it.
TEST_F(ClientTest, BodyCapCountsDecompressedBytes) {
  const std::int64_t cap = 1000;
  http_.server().Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'a'), "application/octet-stream");
  });
  Client client(testOptions());
  auto exact = client.Do(core::Context(), get(http_.url("/size/1000"), cap));
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->overLimit);
  EXPECT_EQ(exact->body.size(), 1000u);
  auto over = client.Do(core::Context(), get(http_.url("/size/1001"), cap));
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->overLimit);
  EXPECT_EQ(over->body.size(), 1001u);

  // 16 MB of zeros in about 16 KB of gzip: stopped after cap + 1 bytes.
  std::string bomb = testing::gzip(std::string(16 << 20, '\0'));
  RawServer raw([&](int fd) {
    testing::readRequestHead(fd);
    // Content-Length gives the compressed size, far below the 1 MiB cap, so only counting the
    // inflated bytes can trip the limit.
    testing::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
    close(fd);
  });
  auto inflated = client.Do(core::Context(), get(raw.url(), 1 << 20));
  ASSERT_TRUE(inflated) << inflated.error().message();
  EXPECT_TRUE(inflated->overLimit);
  EXPECT_EQ(inflated->body.size(), (1u << 20) + 1);
}

// By default the text of a 404 is left out of the response while its status is reported; kAlways
// asks for the body whatever the status.
TEST_F(ClientTest, BodyPolicy) {
  http_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  Client client(testOptions());
  auto skipped = client.Do(core::Context(), get(http_.url("/missing")));
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->status, 404);
  EXPECT_EQ(skipped->body, "");
  Request always = get(http_.url("/missing"));
  always.body = BodyPolicy::kAlways;
  auto read = client.Do(core::Context(), always);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "not here");
}

TEST(Client, RefusedPort) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The bind above asked for port 0, so the kernel picked a free one; this reads back which.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);  // bound, never listened: the port refuses
  Client client(testOptions());
  auto resp = client.Do(core::Context(), get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(resp);
  const TransportError* te = transportOf(resp.error());
  ASSERT_NE(te, nullptr);
  EXPECT_TRUE(te->refused());
  EXPECT_EQ(te->osErrno(), ECONNREFUSED);
  EXPECT_EQ(te->host(), "127.0.0.1");
  EXPECT_FALSE(te->timeout());
}

TEST_F(ClientTest, ResolverSeamPinsAndFails) {
  http_.server().Get("/", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Host"), "text/plain");
  });
  std::vector<std::string> asked;
  ClientOptions o = testOptions();
  o.resolver = [&](const core::Context&, const std::string& host) -> core::Result<std::vector<std::string>> {
    asked.push_back(host);
    if (host == "site.test") return std::vector<std::string>{"127.0.0.1"};
    return core::fail(core::makeError<ResolveError>(host, "lookup " + host + ": no such host"));
  };
  Client client(o);
  auto ok = client.Do(core::Context(), get("http://site.test:" + std::to_string(http_.port()) + "/"));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->body, "site.test:" + std::to_string(http_.port()));

  auto bad = client.Do(core::Context(), get("http://nowhere.test/"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "GET http://nowhere.test/: Could not resolve host: nowhere.test");
  const ResolveError* re = core::as<ResolveError>(bad.error());
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->name(), "nowhere.test");
  // One question for each request, in order, with the bare host and no port.
  EXPECT_EQ(asked, (std::vector<std::string>{"site.test", "nowhere.test"}));
}

TEST_F(ClientTest, DialCheckSeesEveryAddressAndRefusalIsTheCause) {
  http_.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  const core::Error refused = core::newError("not this one");
  std::vector<DialInfo> seen;
  ClientOptions o = testOptions();
  o.dialCheck = [&](const DialInfo& d) {
    seen.push_back(d);
    // An empty Error lets the connection go ahead; any other stops it and must be found again in
    // the error from Do.
    return d.address == "127.0.0.1" ? refused : core::Error();
  };
  Client client(o);
  auto resp = client.Do(core::Context(), get(http_.url()));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(core::is(resp.error(), refused));
  // The refused address is tried once: the client does not dial it again.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "127.0.0.1:" + std::to_string(http_.port()));
  EXPECT_EQ(seen[0].port, http_.port());
}

// Cancels from a second thread while Do is blocked on a server that never answers. The 3 s bound
// lies well under the 10 s time-out, so a pass means the cancellation itself ended the wait.
TEST(Client, StoppedContextEndsHungRequest) {
  testing::HungServer hung;
  Client client(testOptions());
  core::Context ctx;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto resp = client.Do(ctx, get(hung.url()));
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT, since a failing ASSERT returns from the test and destroying a
  // thread that is still joinable ends the program.
  stopper.join();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(core::is(resp.error(), core::Canceled));
  EXPECT_LT(took, 3s);
}

TEST(Client, OverallTimeout) {
  testing::HungServer hung;
  ClientOptions o = testOptions();
  // Much shorter than the 5 s allowed for connecting, so it is the overall limit that fires.
  o.timeout = 200ms;
  Client client(o);
  auto resp = client.Do(core::Context(), get(hung.url()));
  ASSERT_FALSE(resp);
  const TransportError* te = transportOf(resp.error());
  ASSERT_NE(te, nullptr);
  EXPECT_TRUE(te->timeout());
}

// Answers with `sent` at once, then `data` a byte every 100 ms until it is all
// sent or the client hangs up.
void drip(int fd, const std::string& sent, const std::string& data) {
  testing::readRequestHead(fd);
  bool open = testing::writeAll(fd, sent);
  for (std::size_t i = 0; open && i < data.size(); ++i) {
    open = testing::writeAll(fd, data.substr(i, 1));
    pollfd p{fd, POLLIN, 0};
    char byte;
    // The poll both sets the pace and watches for a hang-up: it waits 100 ms when the client is
    // quiet and returns early when there is something to read. A recv of 0 then means the client
    // closed, and the loop stops.
    if (open && poll(&p, 1, 100) != 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) open = false;
  }
  close(fd);
}

// Without the check each of these would arrive whole in about five seconds,
// well within the overall time-out.
TEST(Client, LowSpeedLimitEndsATricklingTransfer) {
  // At about ten bytes a second, the first case needs 39 bytes of head plus 10 of body, and the
  // second 50 bytes of body, both close to five seconds and far below the 1024 bytes a second
  // asked for.
  auto head = [](int length) { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n"; };
  struct Case {
    const char* name;
    std::string sent, dripped;
  } cases[] = {
      {"the head trickles", "", head(10) + std::string(10, 'x')},
      {"the body trickles", head(50), std::string(50, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer raw([&c](int fd) { drip(fd, c.sent, c.dripped); });
    Client client(testOptions());
    Request req = get(raw.url());
    req.lowSpeedBytes = 1024;
    req.lowSpeedTime = 1s;
    auto resp = client.Do(core::Context(), req);
    // A head that never completes fails Do itself, while a stalled body leaves a response with
    // bodyError set; either way the error must be a time-out.
    core::Error err = resp ? resp->bodyError : resp.error();
    ASSERT_TRUE(err) << "the transfer came through";
    const TransportError* te = transportOf(err);
    ASSERT_NE(te, nullptr) << err.message();
    EXPECT_TRUE(te->timeout()) << err.message();
  }
}

// The server promises 1000 bytes and closes after 100. Do must still hand over the status and the
// 100 bytes, with the break reported only in bodyError.
TEST(Client, ServerClosingMidBodyIsABodyError) {
  RawServer raw([](int fd) {
    testing::readRequestHead(fd);
    testing::writeAll(
        fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
    close(fd);
  });
  Client client(testOptions());
  auto resp = client.Do(core::Context(), get(raw.url()));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  ASSERT_TRUE(resp->bodyError);
  EXPECT_EQ(resp->body.size(), 100u);
  ASSERT_NE(transportOf(resp->bodyError), nullptr);
}

// The same kind of request is sent by two clients: with the default trust settings the self-signed
// certificate is refused, and with that certificate given as caFile it is accepted.
TEST(Client, Tls) {
  HttpServer tls(HttpServer::Tls::kSelfSigned);
  tls.server().Get("/",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  Client untrusting(testOptions());
  auto bad = untrusting.Do(core::Context(), get(tls.url()));
  ASSERT_FALSE(bad);
  const TransportError* te = transportOf(bad.error());
  ASSERT_NE(te, nullptr);
  EXPECT_TRUE(te->certificate()) << bad.error().message();

  ClientOptions o = testOptions();
  o.caFile = tls.certFile();
  Client trusting(o);
  auto good = trusting.Do(core::Context(), get(tls.url()));
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->body, "secure");
}

// The resolver fails every lookup, so success shows that article.test was left for the proxy to
// deal with. The proxy sees the full URL in the request line, and dialCheck is told the proxy's
// address, not the target's.
TEST_F(ClientTest, ProxyIsDialledInsteadOfTarget) {
  http_.server().Get("/via", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("proxied " + req.get_header_value("Host"), "text/plain");
  });
  testing::ForwardProxy proxy(http_.port());
  std::vector<std::string> targets;
  ClientOptions o = testOptions();
  o.proxy = ProxyEnv{proxy.address(), "", "", false};
  o.dialCheck = [&](const DialInfo& d) {
    targets.push_back(d.target);
    return core::Error();
  };
  o.resolver = [](const core::Context&, const std::string& host) -> core::Result<std::vector<std::string>> {
    return core::fail(core::makeError<ResolveError>(host, "no lookups in this test"));
  };
  Client client(o);
  auto resp = client.Do(core::Context(), get("http://article.test/via"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->body, "proxied article.test");
  EXPECT_EQ(proxy.requests(), (std::vector<std::string>{"GET http://article.test/via HTTP/1.1"}));
  EXPECT_EQ(targets, (std::vector<std::string>{"127.0.0.1:" + std::to_string(proxy.port())}));
}

// One client serves eight threads at once. Each request asks for its own number, t * 10 + i with i
// below 5, so a response delivered to the wrong thread would not match and the count would fall
// short of 8 * 5 = 40.
TEST_F(ClientTest, SharedByConcurrentTasks) {
  // The server's small worker pool would otherwise wait on idle keep-alive connections.
  http_.server().set_keep_alive_max_count(1);
  http_.server().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1], "text/plain");
  });
  Client client(testOptions());
  std::atomic<int> good{0};
  std::vector<std::thread> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::string n = std::to_string(t * 10 + i);
        auto resp = client.Do(core::Context(), get(http_.url("/n/" + n)));
        if (resp && resp->body == n) good++;
      }
    });
  }
  for (auto& t : tasks) t.join();
  EXPECT_EQ(good.load(), 40);
}

TEST(Client, RefusesOtherSchemesAndBadHeaders) {
  Client client(testOptions());
  auto ftp = client.Do(core::Context(), get("ftp://127.0.0.1/x"));
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().message(), "GET ftp://127.0.0.1/x: unsupported protocol scheme \"ftp\"");
  Request req = get("http://127.0.0.1:1/");
  // Sent as it stands, this value would end its line and add a second header, so the request has
  // to be refused with an error about the field.
  req.headers.Add("X-Bad", "a\r\nInjected: 1");
  auto bad = client.Do(core::Context(), req);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("invalid header field"), std::string::npos);
}

}  // namespace
}  // namespace inkfold::net
