/*
 * Runs the fetcher against small servers on loopback and checks what comes back: the page or feed,
 * the exact error text, the number of requests and the pauses between them. The fixture gives each
 * test a fresh fetcher whose name lookups fail and whose pauses are recorded, and handlers count
 * requests by path. Tests then swap the client, the feed predicate or the pause to reach one
 * behaviour, and read the counters once Fetch has returned. The tests outside the fixture check
 * the program's settings, Retry-After parsing and the wording of errors directly.
 */
#include "fetch/fetch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "fetch/guard.h"
#include "fetch/internal.h"
#include "net/testing/servers.h"
#include "text/charset.h"

namespace inkfold::fetch {
namespace {

using namespace std::chrono_literals;
using net::testing::HttpServer;
using net::testing::RawServer;

url::URL parse(const std::string& text) { return *url::Parse(text); }

// Fails every lookup at once, so no test depends on a DNS server. The loopback URLs still work
// because they hold numeric addresses.
net::Resolver noLookups() {
  return [](const core::Context&, const std::string& host) -> core::Result<std::vector<std::string>> {
    return core::fail(core::makeError<net::ResolveError>(host, "lookup " + host + ": no such host"));
  };
}

net::ClientOptions testOptions() {
  net::ClientOptions o;
  // Set but empty: newClient reads the proxy variables of the environment only when this has no
  // value, and a proxy configured on the test machine could otherwise take part.
  o.proxy = net::ProxyEnv{};
  o.timeout = 10s;
  o.resolver = noLookups();
  return o;
}

// The program's fetcher with the guard lifted (the servers are on loopback),
// a 1 ms back-off and pauses recorded instead of waited.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // New supplies settings that the tests count on and that stay in place here: two retries, so
    // three attempts, and the 20 MiB limit.
    fetcher_ = New(Hosts::kAllowLocal);
    fetcher_.Client = newClient(Hosts::kAllowLocal, testOptions());
    fetcher_.Backoff = 1ms;
    // Returning ctx.Err() keeps a canceled context visible to the fetcher although nothing is
    // waited for. Pauses of 30 s and more in the tests below cost no time.
    fetcher_.Sleep = [this](const core::Context& ctx, Pause p) {
      pauses_.push_back(p);
      return ctx.Err();
    };
    auto& s = http_.server();
    // req.path leaves out the query, so /status/429?retry=5 and /status/429?retry=120 share one
    // counter.
    s.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      hits_[req.path]++;
      res.status = std::stoi(req.matches[1]);
      // Retry-After only on the first answer, so the doubling after it shows.
      if (req.has_param("retry") && hits_[req.path] == 1) res.set_header("Retry-After", req.get_param_value("retry"));
      res.set_content("<p>nope</p>", "text/html");
    });
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>Hi</title><p>caf\xc3\xa9</p>", "text/html; charset=utf-8");
    });
    // Sends the request's headers back as name=value lines, typed as HTML so that Fetch accepts
    // them. The four names left out are added by the server library, not sent by the client.
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string out;
      for (const auto& [k, v] : req.headers) {
        if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
          out += k + "=" + v + "\n";
      }
      res.set_content(out, "text/html");
    });
  }

  HttpServer http_;
  Fetcher fetcher_;
  std::vector<Pause> pauses_;
  std::map<std::string, int> hits_;
};

TEST(New, ProgramSettings) {
  Fetcher f = New(Hosts::kPublicOnly);
  EXPECT_NE(f.Client, nullptr);
  EXPECT_EQ(f.UserAgent.size(), 119u);
  EXPECT_EQ(f.MaxBytes, 20971520);
  EXPECT_EQ(f.Retries, 2);
  EXPECT_EQ(f.Backoff, 1s);
}

TEST_F(FetchTest, PageAndItsHeaders) {
  auto page = fetcher_.Fetch(core::Context(), parse(http_.url("/page")));
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->HTML, "<!doctype html><title>Hi</title><p>caf\xc3\xa9</p>");
  EXPECT_EQ(page->ContentType, "text/html; charset=utf-8");
  EXPECT_EQ(page->URL.Href(), http_.url("/page"));

  auto echo = fetcher_.Fetch(core::Context(), parse(http_.url("/echo")));
  ASSERT_TRUE(echo);
  EXPECT_NE(echo->HTML.find("User-Agent=" + fetcher_.UserAgent + "\n"), std::string::npos) << echo->HTML;
  EXPECT_NE(echo->HTML.find("Accept=text/html,application/xhtml+xml;q=0.9,*/*;q=0.5\n"), std::string::npos);
}

// A response the feed test accepts comes back as it was received, whatever
// its type; without the test, or when it says no, only web pages pass.
TEST_F(FetchTest, FeedsComeBackUndecodedOnlyWhenAsked) {
  // The byte e9 is é in ISO-8859-1 but is not valid UTF-8 before a '<'. Decoding would change it,
  // so equality with this string shows that the feed's bytes were left alone.
  const std::string rss = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel>caf\xe9</channel></rss>";
  http_.server().Get("/feed", [&rss](const httplib::Request&, httplib::Response& res) {
    res.set_content(rss, "application/rss+xml");
  });
  const url::URL feed = parse(http_.url("/feed"));
  auto refused = fetcher_.Fetch(core::Context(), feed);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("is not a web page (content type \"application/rss+xml\")"),
            std::string::npos);

  std::vector<std::string> asked;
  fetcher_.IsFeed = [&asked](std::string_view type, std::string_view body) {
    asked.push_back(std::string(type));
    return body.find("<rss>") != std::string_view::npos;
  };
  auto page = fetcher_.Fetch(core::Context(), feed);
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_TRUE(page->Feed);
  EXPECT_EQ(*page->Feed, rss);
  EXPECT_EQ(page->HTML, "");
  EXPECT_EQ(page->ContentType, "application/rss+xml");

  // The predicate is still set and is asked about this ordinary page too; its no sends the page
  // down the usual HTML path, with Feed left unset.
  auto html = fetcher_.Fetch(core::Context(), parse(http_.url("/page")));
  ASSERT_TRUE(html);
  EXPECT_FALSE(html->Feed);
  EXPECT_EQ(html->HTML, "<!doctype html><title>Hi</title><p>caf\xc3\xa9</p>");
  EXPECT_EQ(asked, (std::vector<std::string>{"application/rss+xml", "text/html; charset=utf-8"}));
}

TEST_F(FetchTest, StatusesAndRetries) {
  const std::string check = "; check the address";
  const std::string login = "; the site may need a login or may block automated downloads";
  struct Case {
    int code;
    // Everything after "returned " in the message. Status 599 has no standard reason phrase, so
    // its text ends with the space after the code.
    std::string tail;
    int attempts;
  } cases[] = {
      {404, "404 Not Found" + check, 1},
      {410, "410 Gone" + check, 1},
      {401, "401 Unauthorized" + login, 1},
      {403, "403 Forbidden" + login, 1},
      {429, "429 Too Many Requests; the site is limiting requests, so try again later", 3},
      {503, "503 Service Unavailable", 3},
      {599, "599 ", 3},
      {302, "302 Found", 1},  // a redirect without a Location is an answer, not followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    pauses_.clear();
    std::string path = "/status/" + std::to_string(c.code);
    auto page = fetcher_.Fetch(core::Context(), parse(http_.url(path)));
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), http_.url(path) + " returned " + c.tail);
    const auto* status = core::as<StatusError>(page.error());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Code(), c.code);
    EXPECT_EQ(hits_[path], c.attempts);
    // The back-off starts at 1 ms and doubles. Three attempts have two gaps, so no pause follows
    // the last one.
    if (c.attempts == 3) {
      EXPECT_EQ(pauses_, (std::vector<Pause>{1ms, 2ms}));
    }
  }
}

// Retry-After replaces the first pause and the doubling goes on from there: 5 s gives 10 s next. A
// value above 30 s is cut to 30 s, but the cap does not hold for the doubled pause, so 120 gives
// 30 s and then 60 s. A date or a negative number counts as no value, and the 1 ms back-off
// applies.
TEST_F(FetchTest, RetryAfterSetsThePause) {
  struct Case {
    std::string value;
    std::vector<Pause> pauses;
  } cases[] = {
      {"5", {5s, 10s}},
      {"120", {30s, 60s}},
      {"99999999999999999999999", {30s, 60s}},
      {"Wed,%2021%20Oct%202015%2007:28:00%20GMT", {1ms, 2ms}},
      {"-3", {1ms, 2ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    pauses_.clear();
    // The cases share one path, and the handler sends the header only when the count is 1. Without
    // clearing, each case after the first would get no Retry-After.
    hits_.clear();
    auto page = fetcher_.Fetch(core::Context(), parse(http_.url("/status/429?retry=" + c.value)));
    ASSERT_FALSE(page);
    EXPECT_EQ(pauses_, c.pauses);
  }
}

// Only whole seconds in digits, with spaces around them allowed, give a value; the other texts
// here give 0 s, the same as a plain "0". The parser applies no 30 s cap: 120 stays 120 s and is
// cut later, when the pause is chosen.
TEST(ParseRetryAfter, Values) {
  EXPECT_EQ(parseRetryAfter("0"), 0s);
  EXPECT_EQ(parseRetryAfter("7"), 7s);
  EXPECT_EQ(parseRetryAfter(" 7 "), 7s);
  EXPECT_EQ(parseRetryAfter("120"), 120s);
  // Too large for a 64-bit integer. The exact result is left open; it only has to reach the 30 s
  // cap instead of wrapping to something small or negative.
  EXPECT_GE(parseRetryAfter("123456789012345678901234567890"), 30s);
  for (const char* zero : {"", "-1", "1.5", "soon", "Wed, 21 Oct 2015 07:28:00 GMT", "7s"}) {
    EXPECT_EQ(parseRetryAfter(zero), 0s) << zero;
  }
}

TEST_F(FetchTest, SizeLimit) {
  http_.server().Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    std::string body = "<html>";
    body.resize(std::stoul(req.matches[1]), 'a');
    res.set_content(body, "text/html");
  });
  auto exact = fetcher_.Fetch(core::Context(), parse(http_.url("/size/20971520")));
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->HTML.size(), 20971520u);
  std::string over = http_.url("/size/20971521");
  auto big = fetcher_.Fetch(core::Context(), parse(over));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), over + " is larger than 20 MB");
  EXPECT_TRUE(pauses_.empty());

  // 64 MiB that arrive as about 64 KiB of gzip are refused without being held.
  std::string bomb = net::testing::gzip(std::string(64 << 20, ' '));
  // The declared length is that of the compressed bytes, far below the limit, so the refusal can
  // come only from counting the bytes as they are inflated.
  RawServer raw([&](int fd) {
    // The request is read before the close, because closing a socket with unread input can reset
    // the connection and lose the answer on its way.
    net::testing::readRequestHead(fd);
    net::testing::writeAll(fd,
                           "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
                               std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
    close(fd);
  });
  auto inflated = fetcher_.Fetch(core::Context(), parse(raw.url()));
  ASSERT_FALSE(inflated);
  EXPECT_EQ(inflated.error().message(), raw.url() + " is larger than 20 MB");
}

TEST_F(FetchTest, ContentTypes) {
  // The header names a generic type, so the body decides: its doctype makes it count as HTML, and
  // ContentType reports that finding instead of the header.
  http_.server().Get("/octet", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!DOCTYPE html><html><body>x</body></html>", "application/octet-stream");
  });
  http_.server().Get("/png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\x89PNG\r\n\x1a\n", "image/png");
  });
  // A parameter without "=value" makes the header malformed, and the page is refused although the
  // type before it is text/html.
  http_.server().Get("/badparam", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html></html>", "text/html; charset");
  });
  http_.server().Get("/empty",
                     [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });

  auto octet = fetcher_.Fetch(core::Context(), parse(http_.url("/octet")));
  ASSERT_TRUE(octet) << octet.error().message();
  EXPECT_EQ(octet->ContentType, "text/html; charset=utf-8");

  auto png = fetcher_.Fetch(core::Context(), parse(http_.url("/png")));
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().message(), http_.url("/png") + " is not a web page (content type \"image/png\")");

  auto bad = fetcher_.Fetch(core::Context(), parse(http_.url("/badparam")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), http_.url("/badparam") + " is not a web page (content type \"text/html; charset\")");

  // An empty body passes the type check and fails only when decoded. The message wraps the cause,
  // and core::is still finds ErrEOF in it.
  auto empty = fetcher_.Fetch(core::Context(), parse(http_.url("/empty")));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "decoding " + http_.url("/empty") + ": EOF");
  EXPECT_TRUE(core::is(empty.error(), text::ErrEOF));
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FetchTest, Encodings) {
  // The header names no charset, so the meta tag has to decide. In windows-1251 the bytes cf f0 e8
  // e2 e5 f2 are the six letters of the word expected below.
  http_.server().Get("/cp1251", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><meta charset=\"windows-1251\"></head><body>\xcf\xf0\xe8\xe2\xe5\xf2</body></html>",
                    "text/html");
  });
  http_.server().Get("/utf16", [](const httplib::Request&, httplib::Response& res) {
    std::string body = "\xff\xfe";
    // Braces build a two-character string, the letter and a zero byte, which is its little-endian
    // UTF-16 form. Parentheses would pick the constructor that takes a count.
    for (char c : std::string("<p>caf")) body += std::string{c, '\0'};
    // The length is given because the text holds zero bytes and would otherwise end at the first
    // one: é, <, /, p and > at two bytes each make 10.
    body += std::string("\xe9\0<\0/\0p\0>\0", 10);
    // This charset contradicts the byte order mark ff fe at the start of the body; the mark must
    // win, and it must not show up in the HTML.
    res.set_content(body, "text/html; charset=windows-1252");
  });
  auto cyrillic = fetcher_.Fetch(core::Context(), parse(http_.url("/cp1251")));
  ASSERT_TRUE(cyrillic) << cyrillic.error().message();
  EXPECT_NE(cyrillic->HTML.find("<body>Привет</body>"), std::string::npos) << cyrillic->HTML;
  auto utf16 = fetcher_.Fetch(core::Context(), parse(http_.url("/utf16")));
  ASSERT_TRUE(utf16) << utf16.error().message();
  EXPECT_EQ(utf16->HTML, "<p>café</p>");
}

TEST_F(FetchTest, RedirectLoopStopsAfterTen) {
  http_.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  auto page = fetcher_.Fetch(core::Context(), parse(http_.url("/loop")));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "GET " + http_.url("/loop") + ": stopped after 10 redirects");
}

TEST_F(FetchTest, RedirectToAnotherLoopbackPortIsBlockedAndNotRetried) {
  HttpServer second;
  second.server().Get(
      "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>in</p>", "text/html"); });
  http_.server().Get("/jump", [&](const httplib::Request&, httplib::Response& res) {
    hits_["/jump"]++;
    res.set_redirect(second.url("/"), 302);
  });
  const int admitted = http_.port();
  // Both servers are on loopback, so the policy admits one port to stand for the public site. The
  // redirect opens a new connection to the other port, which is checked like the first and
  // refused.
  fetcher_.Client = newClient(Hosts::kPublicOnly, testOptions(),
                              [admitted](const net::IP& addr, int port) { return isPublic(addr) || port == admitted; });
  auto page = fetcher_.Fetch(core::Context(), parse(http_.url("/jump")));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(),
            "127.0.0.1 is a local or private address (127.0.0.1); inkfold connects to those only with -LOCAL, when "
            "-URL is a local address too");
  EXPECT_NE(core::as<BlockedError>(page.error()), nullptr);
  // The request that led to the refused address is not repeated either.
  EXPECT_EQ(hits_["/jump"], 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FetchTest, RefusedAddressIsAskedForOnce) {
  int lookups = 0;
  net::ClientOptions o = testOptions();
  // The name resolves to loopback, where a server does listen at the requested port, so it is the
  // guard that stops the fetch. The counter would show a second lookup if the refusal were
  // retried.
  o.resolver = [&lookups](const core::Context&, const std::string&) -> core::Result<std::vector<std::string>> {
    ++lookups;
    return std::vector<std::string>{"127.0.0.1"};
  };
  fetcher_.Client = newClient(Hosts::kPublicOnly, o);
  auto page = fetcher_.Fetch(core::Context(), parse("http://inside.test:" + std::to_string(http_.port()) + "/page"));
  ASSERT_FALSE(page);
  EXPECT_NE(core::as<BlockedError>(page.error()), nullptr) << page.error().message();
  EXPECT_EQ(lookups, 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FetchTest, TransportFailuresInWords) {
  // A port that is bound but not listening refuses connections.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind lets the system choose a free one, and getsockname then writes that
  // choice back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string refusedURL = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  HttpServer tls(HttpServer::Tls::kSelfSigned);
  tls.server().Get("/",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("<p></p>", "text/html"); });

  struct Case {
    std::string url;
    std::string message;
  } cases[] = {
      {refusedURL, "127.0.0.1 refused the connection"},
      {tls.url(), "127.0.0.1's security certificate isn't valid, so the connection isn't safe"},
      {"http://nowhere.test/", "can't find the server nowhere.test; check the address and your internet connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    pauses_.clear();
    auto page = fetcher_.Fetch(core::Context(), parse(c.url));
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), c.message);
    EXPECT_NE(core::as<explained>(page.error()), nullptr);
    EXPECT_NE(core::as<net::TransportError>(page.error()), nullptr);
    // The three failures are all retried, an unknown name and a bad certificate too: two pauses
    // for three attempts.
    EXPECT_EQ(pauses_.size(), 2u);
  }
  // Closed only now, because the open socket keeps its port from being given to another program
  // while the cases run.
  close(fd);
}

TEST_F(FetchTest, TimeoutInWords) {
  net::testing::HungServer hung;
  net::ClientOptions o = testOptions();
  o.timeout = 150ms;
  fetcher_.Client = newClient(Hosts::kAllowLocal, o);
  fetcher_.Retries = 0;
  auto page = fetcher_.Fetch(core::Context(), parse(hung.url()));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "127.0.0.1 took too long to respond");
  EXPECT_TRUE(isTimeout(page.error()));
}

TEST_F(FetchTest, ServerClosingMidBodyIsRetriedReadFailure) {
  RawServer raw([](int fd) {
    net::testing::readRequestHead(fd);
    // Promises 500 bytes, sends the six of "<html>" and closes. The headers are complete, so the
    // failure falls in reading the body, and it is retried although a 200 had arrived.
    net::testing::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 500\r\n\r\n<html>");
    close(fd);
  });
  auto page = fetcher_.Fetch(core::Context(), parse(raw.url()));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message().rfind("reading " + raw.url() + ": GET " + raw.url() + ": ", 0), 0u)
      << page.error().message();
  EXPECT_EQ(raw.connections(), 3);
}

TEST_F(FetchTest, CancellationEndsRequestsAndPauses) {
  net::testing::HungServer hung;
  core::Context ctx;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto page = fetcher_.Fetch(ctx, parse(hung.url()));
  // Joined before the first ASSERT: a failed ASSERT leaves the function, and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(page);
  EXPECT_TRUE(core::is(page.error(), core::Canceled));
  // The client's time-out is 10 s, so ending within 5 s shows that the cancellation did it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // The real pause, long enough that only cancellation can end it.
  fetcher_.Sleep = nullptr;
  fetcher_.Backoff = 60s;
  core::Context ctx2;
  std::thread stopper2([&] {
    // Leaves time for the first 503 to arrive, so that the cancellation falls into the pause after
    // it.
    std::this_thread::sleep_for(100ms);
    ctx2.Cancel();
  });
  start = std::chrono::steady_clock::now();
  auto paused = fetcher_.Fetch(ctx2, parse(http_.url("/status/503")));
  stopper2.join();
  ASSERT_FALSE(paused);
  EXPECT_TRUE(core::is(paused.error(), core::Canceled));
  EXPECT_EQ(hits_["/status/503"], 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Explain, OrderAndPassThrough) {
  EXPECT_FALSE(Explain(core::Error()));
  core::Error plain = core::newError("something else");
  EXPECT_EQ(Explain(plain), plain);

  // A refused address whose next address also refused: the guard wins.
  core::Error blocked = core::makeError<BlockedError>(*net::parseIP("10.0.0.1"));
  // The errno says refused while the list of causes holds the guard's error. Judging by errno
  // first would hide the reason the user can act on.
  core::Error both = core::makeError<net::TransportError>(7, ECONNREFUSED, "http://site.test/", "site.test",
                                                          "Couldn't connect to server", std::vector{blocked});
  core::Error worded = Explain(both);
  EXPECT_EQ(worded.message(),
            "site.test is a local or private address (10.0.0.1); inkfold connects to those only with -LOCAL, when "
            "-URL is a local address too");
  EXPECT_TRUE(core::is(worded, both));

  core::Error refused = core::makeError<net::TransportError>(7, ECONNREFUSED, "http://[::1]:81/", "::1", "x");
  EXPECT_EQ(Explain(refused).message(), "::1 refused the connection");
  EXPECT_TRUE(isRefused(refused));
  EXPECT_FALSE(isTimeout(refused));

  // errno is 0 and the host is empty: the time-out is recognised without the one, and without the
  // other the message falls back to "the server".
  core::Error timedOut = core::makeError<net::TransportError>(28, 0, "", "", "Operation timed out");
  EXPECT_EQ(Explain(timedOut).message(), "the server took too long to respond");
  EXPECT_EQ(orServer(""), "the server");
  EXPECT_EQ(orServer("a.test"), "a.test");
}

}  // namespace
}  // namespace inkfold::fetch
