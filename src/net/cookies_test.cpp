/*
 * Tests cookie files from text to the wire. The CookieJar tests run tables through Parse and
 * HeaderFor: accepted lines, the exact message for malformed ones, and the header chosen for a URL
 * at the fixed time kNow. The CookieClientTest cases then send real requests through Client to a
 * local server that echoes or demands cookies, so the choice made on each redirect hop shows in
 * the status and body that come back.
 */
#include "net/cookies.h"

#include <gtest/gtest.h>

#include <chrono>

#include "net/client.h"
#include "net/testing/servers.h"

namespace inkfold::net {
namespace {

using namespace std::chrono_literals;

// EXPECT_TRUE reports a bad address but does not stop the test, so an empty URL is returned
// instead of reading a result that holds none.
url::URL mustURL(const std::string& text) {
  auto u = url::Parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::URL{};
}

// 2023-11-14T22:13:20Z
const std::chrono::system_clock::time_point kNow{std::chrono::seconds{1'700'000'000}};

// Flattens a cookie into one line that a table can compare. Flags appear when set, while the
// expiry is printed even when 0: ".shore.test" with the flag FALSE becomes "shore.test sub / 0
// p=q".
std::string describe(const Cookie& c) {
  return c.domain + (c.includeSubdomains ? " sub" : "") + " " + c.path + (c.secure ? " secure" : "") +
         (c.httpOnly ? " httponly" : "") + " " + std::to_string(c.expires) + " " + c.name + "=" + c.value;
}

// The CRLF case depends on the carriage return being cut off before the fields are read; left in
// place, it would end up in the value "1" and be refused as a control byte. The same case ends in
// a tab without a line feed, which must give cookie b an empty value and not a line of six fields.
TEST(CookieJar, ParsesLines) {
  const struct {
    std::string_view name, text;
    std::vector<std::string> want;
  } cases[] = {
      {"empty file", "", {}},
      {"one cookie", "shore.test\tFALSE\t/\tFALSE\t0\tsid\tabc\n", {"shore.test / 0 sid=abc"}},
      {"flags in any case, CRLF, no final line end",
       "Shore.TEST\ttrue\t/docs\tTrue\t1700000001\ta\t1\r\nshore.test\tFALSE\t/\tfalse\t0\tb\t",
       {"shore.test sub /docs secure 1700000001 a=1", "shore.test / 0 b="}},
      {"a leading dot includes subdomains", ".shore.test\tFALSE\t/\tFALSE\t0\tp\tq", {"shore.test sub / 0 p=q"}},
      {"comments and blank lines",
       "# Netscape HTTP Cookie File\n\n   \n#shore.test\tFALSE\t/\tFALSE\t0\tgone\tx\nshore.test\tFALSE\t/\tFALSE\t0\tk\tv",
       {"shore.test / 0 k=v"}},
      {"HttpOnly prefix", "#HttpOnly_.shore.test\tTRUE\t/\tTRUE\t0\th\tv w", {"shore.test sub / secure httponly 0 h=v w"}},
      {"a value with = and spaces", "shore.test\tFALSE\t/\tFALSE\t0\tq\ta=b c", {"shore.test / 0 q=a=b c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto jar = CookieJar::Parse(c.text);
    // ASSERT leaves the whole test, not just this case, because the loop below reads the jar,
    // which a failed parse does not have.
    ASSERT_TRUE(jar) << jar.error().message();
    std::vector<std::string> got;
    for (const Cookie& k : jar->cookies()) got.push_back(describe(k));
    EXPECT_EQ(got, c.want);
  }
}

TEST(CookieJar, MalformedLineFailsTheFile) {
  const struct {
    std::string_view text, message;
  } cases[] = {
      {"shore.test\tFALSE\t/\tFALSE\t0\tsid", "line 1: expected 7 tab-separated fields, found 6"},
      {"# c\n\nshore.test FALSE / FALSE 0 sid abc\n", "line 3: expected 7 tab-separated fields, found 1"},
      {"shore.test\tFALSE\t/\tFALSE\t0\ta\tb\tc", "line 1: expected 7 tab-separated fields, found 8"},
      {"shore.test\tyes\t/\tFALSE\t0\ta\tb", "line 1: the subdomain flag must be TRUE or FALSE, not \"yes\""},
      {"shore.test\tFALSE\t/\t1\t0\ta\tb", "line 1: the secure flag must be TRUE or FALSE, not \"1\""},
      {"shore.test\tFALSE\tdocs\tFALSE\t0\ta\tb", "line 1: bad path \"docs\""},
      {"\tFALSE\t/\tFALSE\t0\ta\tb", "line 1: bad domain \"\""},
      {".\tFALSE\t/\tFALSE\t0\ta\tb", "line 1: bad domain \".\""},
      {"shore.test\tFALSE\t/\tFALSE\tsoon\ta\tb", "line 1: bad expiry \"soon\""},
      {"shore.test\tFALSE\t/\tFALSE\t-5\ta\tb", "line 1: bad expiry \"-5\""},
      {"shore.test\tFALSE\t/\tFALSE\t99999999999999999999\ta\tb", "line 1: bad expiry \"99999999999999999999\""},
      {"shore.test\tFALSE\t/\tFALSE\t0\ta;b\tc", "line 1: bad name \"a;b\""},
      {"shore.test\tFALSE\t/\tFALSE\t0\ta\tb\rX-Injected: 1", "line 1: bad value \"b\\rX-Injected: 1\""},
      {"#HttpOnly_\n", "line 1: expected 7 tab-separated fields, found 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto jar = CookieJar::Parse(c.text);
    ASSERT_FALSE(jar);
    // Checks that the wrapped error can still be recognised by its sentinel, apart from the
    // wording compared next.
    EXPECT_TRUE(core::is(jar.error(), ErrCookieFile));
    EXPECT_EQ(jar.error().message(), "bad cookie file: " + std::string(c.message));
  }
}

TEST(CookieJar, HeaderForMatchesDomainPathSchemeAndTime) {
  auto jar = CookieJar::Parse(
      "shore.test\tFALSE\t/\tFALSE\t0\thost\t1\n"
      "shore.test\tTRUE\t/\tFALSE\t0\tsub\t2\n"
      ".tide.test\tFALSE\t/\tFALSE\t0\tdot\t3\n"
      "shore.test\tFALSE\t/docs\tFALSE\t0\tdocs\t4\n"
      "shore.test\tFALSE\t/docs/deep/\tFALSE\t0\tdeep\t5\n"
      "shore.test\tFALSE\t/\tTRUE\t0\tsecure\t6\n"
      "shore.test\tFALSE\t/\tFALSE\t1699999999\told\t7\n"
      "shore.test\tFALSE\t/\tFALSE\t1700000000\tnow\t8\n"
      "shore.test\tFALSE\t/\tFALSE\t1700000001\tfresh\t9\n"
      "127.0.0.1\tTRUE\t/\tFALSE\t0\tip\t10\n"
      "0.0.1\tTRUE\t/\tFALSE\t0\tipsuffix\t11\n"
      "#HttpOnly_shore.test\tFALSE\t/\tFALSE\t0\tho\t12\n"
      "shore.test\tFALSE\t/\tFALSE\t0\t\tnameless\n");
  ASSERT_TRUE(jar) << jar.error().message();
  const struct {
    std::string url, want;
  } cases[] = {
      {"http://shore.test/", "host=1; sub=2; fresh=9; ho=12; nameless"},
      {"https://shore.test/", "host=1; sub=2; secure=6; fresh=9; ho=12; nameless"},
      {"http://SHORE.test:8080/a?docs", "host=1; sub=2; fresh=9; ho=12; nameless"},
      {"http://shore.test/docs", "docs=4; host=1; sub=2; fresh=9; ho=12; nameless"},
      {"http://shore.test/docs/x", "docs=4; host=1; sub=2; fresh=9; ho=12; nameless"},
      {"http://shore.test/docsx", "host=1; sub=2; fresh=9; ho=12; nameless"},
      {"http://shore.test/docs/deep/page", "deep=5; docs=4; host=1; sub=2; fresh=9; ho=12; nameless"},
      {"http://shore.test/docs/deep", "docs=4; host=1; sub=2; fresh=9; ho=12; nameless"},
      {"http://www.shore.test/", "sub=2"},
      {"http://a.b.shore.test/", "sub=2"},
      {"http://myshore.test/", ""},
      {"http://tide.test/", "dot=3"},
      {"http://www.tide.test/", "dot=3"},
      {"http://127.0.0.1/", "ip=10"},
      {"http://10.0.0.1/", ""},
      {"http://other.test/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(jar->HeaderFor(mustURL(c.url), kNow), c.want);
  }
}

// A server at 127.0.0.1 that lets /private through only with the session
// cookie, and "localhost" pinned to the same server as a second host name.
class CookieClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.server().Get("/private", [](const httplib::Request& req, httplib::Response& res) {
      // Searches within the header, since the session cookie may arrive together with others.
      bool allowed = req.get_header_value("Cookie").find("session=s3cret") != std::string::npos;
      res.status = allowed ? 200 : 403;
      res.set_content(allowed ? "welcome" : "forbidden", "text/plain");
    });
    http_.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("cookie: " + req.get_header_value("Cookie"), "text/plain");
    });
    http_.server().Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(local("/echo"));
    });
    http_.server().Get("/back-home", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(http_.url("/private"));
    });
  }

  // Same server and port as http_.url, so the host name is what separates the two in cookie
  // matching.
  std::string local(const std::string& path) { return "http://localhost:" + std::to_string(http_.port()) + path; }

  ClientOptions options(std::string_view cookieFile, std::chrono::system_clock::time_point now = kNow) {
    ClientOptions o;
    // Set although empty: left unset, the client would read proxy settings from the environment,
    // and results would depend on the machine.
    o.proxy = ProxyEnv{};
    o.timeout = 10s;
    o.connectTimeout = 5s;
    // Answers for localhost alone and fails other names, so no test depends on a real name lookup.
    o.resolver = [](const core::Context&, const std::string& host) -> core::Result<std::vector<std::string>> {
      if (host == "localhost") return std::vector<std::string>{"127.0.0.1"};
      return core::fail(core::makeError<ResolveError>(host, "no lookups in this test"));
    };
    // An empty text leaves cookies null, which tests a client without a jar, not one with an empty
    // jar.
    if (!cookieFile.empty()) {
      auto jar = CookieJar::Parse(cookieFile);
      EXPECT_TRUE(jar) << jar.error().message();
      if (jar) o.cookies = std::make_shared<const CookieJar>(std::move(*jar));
    }
    // Copies now, because the client calls this after options has returned.
    o.date = [now] { return now; };
    return o;
  }

  testing::HttpServer http_;
};

TEST_F(CookieClientTest, EachHopGetsItsOwnHostsCookies) {
  // All requests here use http, so the secure cookie must not show up in any body. The cookie for
  // localhost is limited to /echo, so /private on that name gets none and answers 403. The expiry
  // 1700000060 is a minute after kNow: "short" is sent at kNow and gone at kNow + 1h.
  const std::string jar =
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ts3cret\n"
      "localhost\tFALSE\t/echo\tFALSE\t0\tlocal\tyes\n"
      "127.0.0.1\tFALSE\t/\tTRUE\t0\tsecret\tnever-over-http\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t1700000060\tshort\tlived\n";
  const struct {
    std::string name, cookieFile, url;
    std::chrono::system_clock::time_point now;
    std::string callerCookie;
    int status;
    std::string body;
  } cases[] = {
      {"no jar: refused", "", http_.url("/private"), kNow, "", 403, "forbidden"},
      {"the right cookie lets it through", jar, http_.url("/private"), kNow, "", 200, "welcome"},
      {"what 127.0.0.1 receives", jar, http_.url("/echo"), kNow, "", 200, "cookie: session=s3cret; short=lived"},
      {"expired by the clock", jar, http_.url("/echo"), kNow + 1h, "", 200, "cookie: session=s3cret"},
      {"redirect to another host name", jar, http_.url("/to-localhost"), kNow, "", 200, "cookie: local=yes"},
      {"redirect from localhost back to 127.0.0.1", jar, local("/back-home"), kNow, "", 200, "welcome"},
      {"localhost alone is refused", jar, local("/private"), kNow, "", 403, "forbidden"},
      {"joined to the caller's own cookie", jar, http_.url("/echo"), kNow, "pref=1", 200,
       "cookie: pref=1; session=s3cret; short=lived"},
      {"the caller's cookie alone without a jar", "", http_.url("/echo"), kNow, "pref=1", 200, "cookie: pref=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(options(c.cookieFile, c.now));
    Request req;
    req.url = mustURL(c.url);
    // The default policy drops bodies outside 200 to 299, and the 403 cases compare the text
    // "forbidden".
    req.body = BodyPolicy::kAlways;
    // With a jar as well, the caller's field comes first in the merged header: "pref=1;
    // session=s3cret; short=lived".
    if (!c.callerCookie.empty()) req.headers.Add("Cookie", c.callerCookie);
    auto resp = client.Do(core::Context(), req);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, c.status);
    EXPECT_EQ(resp->body, c.body);
  }
}

}  // namespace
}  // namespace inkfold::net
