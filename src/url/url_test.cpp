#include "url/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "text/ascii.h"

namespace inkfold::url {
namespace {

struct Case {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;  // nullptr: must fail
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("input: ") + c.input + (c.base ? std::string(" base: ") + c.base : ""));
    core::Result<URL> base;
    if (c.base != nullptr) {
      base = Parse(c.base);
      ASSERT_TRUE(base) << base.error().message();
    }
    core::Result<URL> got = Parse(c.input, c.base ? &*base : nullptr);
    if (c.href == nullptr) {
      EXPECT_FALSE(got) << "parsed as " << got->Href();
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Href(), c.href);
    core::Result<URL> again = Parse(got->Href());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *got) << "canonical text does not parse back to the same URL";
  }
}

TEST(Parse, Hosts) {
  runCases({
      {"http://EXAMPLE.com/", nullptr, "http://example.com/"},
      {"http://b\xC3\xBC" "cher.example/", nullptr, "http://xn--bcher-kva.example/"},
      {"http://fa\xC3\x9F.de/", nullptr, "http://xn--fa-hia.de/"},  // not transitional
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", nullptr, "http://ex.com/"},  // full-width letters
      {"http://ex%41mple.com/", nullptr, "http://example.com/"},
      {"http://XN--BCHER-KVA.example/", nullptr, "http://xn--bcher-kva.example/"},
      {"http://a\xE2\x80\x8D" "b.com/", nullptr, nullptr},  // ZWJ outside its context
      {"http://xn--a-ecp.ru/", nullptr, nullptr},           // punycode of a disallowed label
      {"http://-a-.com/", nullptr, "http://-a-.com/"},      // hyphens are not checked
      {"http://a..b/", nullptr, "http://a..b/"},            // nor DNS lengths
      {"http://a b/", nullptr, nullptr},
      {"http://a%20b/", nullptr, nullptr},
      {"http://a<b/", nullptr, nullptr},
      {"http://exa%mple/", nullptr, nullptr},
      {"http://%C3%BC.de/", nullptr, "http://xn--tda.de/"},
      {"http://\xEF\xBF\xBD/", nullptr, nullptr},
      {"http:///", nullptr, nullptr},
      {"http://user@/", nullptr, nullptr},
      {"foo://a%20b/", nullptr, "foo://a%20b/"},
      {"foo://\xC3\xBF/", nullptr, "foo://%C3%BF/"},
      {"foo://a b/", nullptr, nullptr},
      {"foo://", nullptr, "foo://"},
  });
}

TEST(Parse, IPv4) {
  runCases({
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://2130706433/", nullptr, "http://127.0.0.1/"},
      {"http://127.1/", nullptr, "http://127.0.0.1/"},
      {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
      {"http://4294967295/", nullptr, "http://255.255.255.255/"},
      {"http://0x/", nullptr, "http://0.0.0.0/"},
      {"http://1.0x100/", nullptr, "http://1.0.1.0/"},
      {"http://4294967296/", nullptr, nullptr},
      {"http://256.0.0.1/", nullptr, nullptr},
      {"http://1.2.3.4.5/", nullptr, nullptr},
      {"http://1.2.3.09/", nullptr, nullptr},
      {"http://foo.09/", nullptr, nullptr},   // ends in a number, so it must be IPv4
      {"http://foo.0x4/", nullptr, nullptr},
      {"http://09.foo/", nullptr, "http://09.foo/"},
      {"http://1.2.3.4x/", nullptr, "http://1.2.3.4x/"},
      {"foo://1.2.3.256/", nullptr, "foo://1.2.3.256/"},  // opaque hosts stay as written
  });
}

TEST(Parse, IPv6) {
  runCases({
      {"http://[2001:db8:0:0:0:0:0:1]/", nullptr, "http://[2001:db8::1]/"},
      {"http://[0:0:0:0:0:0:0:0]/", nullptr, "http://[::]/"},
      {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", nullptr, "http://[1::2:0:0:3:4]/"},
      {"http://[1:2:3:4:5:6:0:8]/", nullptr, "http://[1:2:3:4:5:6:0:8]/"},
      {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
      {"http://[ABCD::]:8080/x", nullptr, "http://[abcd::]:8080/x"},
      {"http://[0001:0:0::0001]/", nullptr, "http://[1::1]/"},
      {"http://[1::2::3]/", nullptr, nullptr},
      {"http://[::1/", nullptr, nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
      {"http://[1:2:3:4:5:6:7]/", nullptr, nullptr},
      {"http://[::1.2.3]/", nullptr, nullptr},
      {"http://[::01.2.3.4]/", nullptr, nullptr},
      {"http://[12345::]/", nullptr, nullptr},
      {"http://[1:]/", nullptr, nullptr},
  });
}

TEST(Parse, Ports) {
  runCases({
      {"http://a:80/", nullptr, "http://a/"},
      {"https://a:443", nullptr, "https://a/"},
      {"ws://a:80/", nullptr, "ws://a/"},
      {"http://a:0443/", nullptr, "http://a:443/"},
      {"http://a:/", nullptr, "http://a/"},
      {"http://a:65535/", nullptr, "http://a:65535/"},
      {"foo://a:80/", nullptr, "foo://a:80/"},
      {"http://a:65536/", nullptr, nullptr},
      {"http://a:8a/", nullptr, nullptr},
      {"http://:80/", nullptr, nullptr},
  });
}

TEST(Parse, PathsAndDotSegments) {
  runCases({
      {"http://a/b/c/./../../g", nullptr, "http://a/g"},
      {"http://a/b/%2e%2E/c", nullptr, "http://a/c"},
      {"http://a/b/.%2e/c", nullptr, "http://a/c"},
      {"http://a/b/c/..", nullptr, "http://a/b/"},
      {"http://a/b/c/%2E", nullptr, "http://a/b/c/"},
      {"http://a/../../..", nullptr, "http://a/"},
      {"http://a/%2e%2e%2fx", nullptr, "http://a/%2e%2e%2fx"},
      {"http://a/...", nullptr, "http://a/..."},
      {"http://a", nullptr, "http://a/"},
      {"foo://a/b/../c", nullptr, "foo://a/c"},
      {"foo://a", nullptr, "foo://a"},
      {"foo:/a/..//b", nullptr, "foo:/.//b"},  // "/." keeps the path from reading as a host
      {"http:\\\\a\\b\\c", nullptr, "http://a/b/c"},
      {"http:/\\/a/b", nullptr, "http://a/b"},
      {"foo:/a\\b", nullptr, "foo:/a\\b"},
      {"foo://a\\b/", nullptr, nullptr},
  });
}

TEST(Parse, PercentEncodeSets) {
  runCases({
      {"http://a/p a\"<>`{}^|?q a\"'<>`{}#f a\"<>`{}", nullptr,
       "http://a/p%20a%22%3C%3E%60%7B%7D%5E|?q%20a%22%27%3C%3E`{}#f%20a%22%3C%3E%60{}"},
      {"foo://a/?'", nullptr, "foo://a/?'"},
      {"http://u s:p@ss:w@a/", nullptr, "http://u%20s:p%40ss%3Aw@a/"},
      {"http://a;b=c@h/", nullptr, "http://a%3Bb%3Dc@h/"},
      {"http://:@h/", nullptr, "http://h/"},
      {"http://a/\xC3\xBC?\xC3\xBC#\xC3\xBC", nullptr, "http://a/%C3%BC?%C3%BC#%C3%BC"},
      {"http://a/\xFF", nullptr, "http://a/%EF%BF%BD"},  // invalid UTF-8 becomes U+FFFD
      {"http://a/\x01%zz%41", nullptr, "http://a/%01%zz%41"},
      {" \x01http://a/b\tc\n\r \x1f", nullptr, "http://a/bc"},
  });
}

TEST(Parse, OpaquePaths) {
  runCases({
      {"mailto:Joe@Example.COM?subject=Hi there", nullptr, "mailto:Joe@Example.COM?subject=Hi%20there"},
      {"MAILTO:x", nullptr, "mailto:x"},
      {"mailto:a  ?b", nullptr, "mailto:a?b"},
      {"data:text/plain,hello world", nullptr, "data:text/plain,hello world"},
      {"data:,a\x01\xC3\xA9#x y", nullptr, "data:,a%01%C3%A9#x%20y"},
      {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
      {"tel:+1-555-0100", nullptr, "tel:+1-555-0100"},
      {"urn:isbn:0451450523", nullptr, "urn:isbn:0451450523"},
  });
}

TEST(Parse, References) {
  const char* base = "http://user@h.com:8080/a/b/c?q#f";
  runCases({
      {"", base, "http://user@h.com:8080/a/b/c?q"},
      {"#g", base, "http://user@h.com:8080/a/b/c?q#g"},
      {"#", base, "http://user@h.com:8080/a/b/c?q#"},
      {"?y", base, "http://user@h.com:8080/a/b/c?y"},
      {"g", base, "http://user@h.com:8080/a/b/g"},
      {"./g/", base, "http://user@h.com:8080/a/b/g/"},
      {"../g", base, "http://user@h.com:8080/a/g"},
      {"../../../../g", base, "http://user@h.com:8080/g"},
      {"g?y#s", base, "http://user@h.com:8080/a/b/g?y#s"},
      {"/g", base, "http://user@h.com:8080/g"},
      {"\\g", base, "http://user@h.com:8080/g"},
      {"//g", base, "http://g/"},
      {"\\\\g\\x", base, "http://g/x"},
      {"http:g", base, "http://user@h.com:8080/a/b/g"},
      {"https:g", base, "https://g/"},
      {"mailto:x", base, "mailto:x"},
      {"  ..  ", base, "http://user@h.com:8080/a/"},
      {"#z", "mailto:x?y", "mailto:x?y#z"},
      {"a", "mailto:x", nullptr},
      {"a", nullptr, nullptr},
      {"#x", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"../x", "foo://h/a/b", "foo://h/x"},
      {"?q", "foo:/a", "foo:/a?q"},
  });
}

TEST(Parse, FileURLs) {
  runCases({
      {"file:///etc/hosts", nullptr, "file:///etc/hosts"},
      {"file://localhost/etc", nullptr, "file:///etc"},
      {"file://HOST/x", nullptr, "file://host/x"},
      {"file:c:\\x\\..\\..", nullptr, "file:///c:/"},
      {"file://C|/x", nullptr, "file:///C:/x"},
      {"../../..", "file:///C:/a/b", "file:///C:/"},
      {"/x", "file:///C:/a", "file:///C:/x"},
      {"x", "file://h/a/b", "file://h/a/x"},
      {"//h2/x", "file://h/a/b", "file://h2/x"},
  });
}

TEST(URL, Accessors) {
  core::Result<URL> u = Parse("HTTPS://us%65r:pw@[::1]:8443/p/q?x=1#frag");
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "us%65r");
  EXPECT_EQ(u->password, "pw");
  EXPECT_EQ(u->host, "[::1]");
  EXPECT_EQ(u->Hostname(), "::1");
  EXPECT_EQ(u->Host(), "[::1]:8443");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(u->Pathname(), "/p/q");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->Origin(), "https://[::1]:8443");
  EXPECT_TRUE(u->Special());

  core::Result<URL> mail = Parse("mailto:a@b");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->host.has_value());
  EXPECT_EQ(mail->Hostname(), "");
  EXPECT_EQ(mail->Host(), "");
  EXPECT_TRUE(mail->hasOpaquePath);
  EXPECT_EQ(mail->Pathname(), "a@b");
  EXPECT_EQ(mail->Origin(), "null");
  EXPECT_FALSE(mail->Special());

  struct OriginCase {
    const char* input;
    const char* origin;
  };
  for (const OriginCase& c : {OriginCase{"blob:https://a.com:443/x", "https://a.com"},
                              OriginCase{"blob:ftp://a/x", "null"}, OriginCase{"file:///x", "null"},
                              OriginCase{"ftp://a:21/", "ftp://a"}, OriginCase{"foo://a/", "null"}}) {
    core::Result<URL> parsed = Parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->Origin(), c.origin) << c.input;
  }
  core::Result<URL> base = Parse("http://a/b/c");
  ASSERT_TRUE(base);
  core::Result<URL> resolved = Resolve(*base, "d?e");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->Href(), "http://a/b/d?e");
}

TEST(URL, WithoutCredentials) {
  struct Stripped {
    const char* input;
    const char* want;
  };
  for (const Stripped& c : std::initializer_list<Stripped>{
           {"http://alice:s3cret@example.com/a?b#c", "http://example.com/a?b#c"},
           {"https://alice@example.com:8443/", "https://example.com:8443/"},
           {"http://:pw@[::1]/", "http://[::1]/"},
           {"http://example.com/@x", "http://example.com/@x"},
           {"mailto:alice@example.com", "mailto:alice@example.com"}}) {
    core::Result<URL> u = Parse(c.input);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(WithoutCredentials(*u).Href(), c.want);
  }
}

TEST(Parse, ErrorsNameTheInput) {
  core::Result<URL> bad = Parse("http://a b/");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::is(bad.error(), ErrInvalid));
  EXPECT_EQ(bad.error().message(), "invalid URL \"http://a b/\": invalid host");
  EXPECT_EQ(Parse("x/y").error().message(), "invalid URL \"x/y\": relative URL without a base");
  EXPECT_EQ(Parse("http://a:99999").error().message(), "invalid URL \"http://a:99999\": invalid port");
  EXPECT_EQ(Parse("http://[::1").error().message(), "invalid URL \"http://[::1\": invalid IPv6 address");

  std::string longInput = "http://a b/" + std::string(300, 'x');
  std::string message = Parse(longInput).error().message();
  EXPECT_EQ(message, "invalid URL \"" + longInput.substr(0, 200) + "...\": invalid host");
}

TEST(SchemeOf, FindsOnlyALeadingScheme) {
  struct SchemeCase {
    const char* input;
    const char* scheme;
  };
  for (const SchemeCase& c : std::initializer_list<SchemeCase>{
           {"HTTPS://x", "https"}, {" \tht\ntp:x", "http"}, {"a+b-c.d:", "a+b-c.d"}, {"mailto:x", "mailto"},
           {"//host/x", ""}, {"x/y:z", ""}, {"1a:b", ""}, {"", ""}, {"abc", ""}, {"#a:b", ""}}) {
    EXPECT_EQ(SchemeOf(c.input), c.scheme) << c.input;
  }
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Long domains are converted in pieces; the rule that spans labels (one
// right-to-left label subjects every label to the Bidi rule) must still hold.
TEST(Parse, LongDomainsFollowTheSameRules) {
  const std::string alef = "\xD7\x90";
  struct LongCase {
    std::string host;
    std::optional<std::string> want;
  };
  const LongCase cases[] = {
      {"1a." + alef, std::nullopt},
      {"1a." + repeat("b.", 400) + alef, std::nullopt},
      {repeat("b.", 400) + alef, repeat("b.", 400) + "xn--4db"},
      {"b." + alef, "b.xn--4db"},
      {"1a." + repeat("\xC3\xBC.", 400) + "x", "1a." + repeat("xn--tda.", 400) + "x"},
      {repeat("\xC3\xBC.", 400) + "a\xE2\x80\x8D" "b", std::nullopt},
      {repeat("\xC3\xBC.", 400) + "a\xE3\x80\x82" "b", repeat("xn--tda.", 400) + "a.b"},  // U+3002 maps to "."
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 20));
    core::Result<URL> got = Parse("http://" + c.host + "/");
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->host, *c.want);
    }
  }
}

// Inputs an attacker controls must stay linear: these would take far too long
// (or overflow the stack) with a quadratic or recursive parser.
TEST(Parse, HostileInputsStayCheap) {
  core::Result<URL> dots = Parse("http://a/" + repeat("../", 200000) + repeat("%2e%2e/", 100000) + "x");
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->Href(), "http://a/x");

  core::Result<URL> ats = Parse("http://" + repeat("a@", 200000) + "h/");
  ASSERT_TRUE(ats);
  EXPECT_EQ(ats->host, "h");
  EXPECT_EQ(ats->username.size(), 1 + 199999 * 4u);

  core::Result<URL> longHost = Parse("http://" + repeat("a.", 200000) + "com/");
  ASSERT_TRUE(longHost);
  EXPECT_EQ(longHost->host->size(), 400003u);
  core::Result<URL> manyLabels = Parse("http://" + repeat("\xC3\xBC.", 100000) + "/");
  ASSERT_TRUE(manyLabels);
  EXPECT_EQ(manyLabels->host, repeat("xn--tda.", 100000));
  Parse("http://" + repeat("\xC3\xBC", 100000) + "/");  // ICU refuses labels this long; no crash
  EXPECT_TRUE(Parse("http://" + repeat("0", 100000) + "/"));
  EXPECT_FALSE(Parse("http://[" + repeat(":", 100000) + "]/"));
  EXPECT_FALSE(Parse("http://a:" + repeat("1", 1 << 20)));
  EXPECT_TRUE(Parse("http://a/?" + repeat("\xFF", 1 << 20)));
  core::Result<URL> slashes = Parse(repeat("/", 1 << 20) + "x", &*dots);
  ASSERT_TRUE(slashes);
  EXPECT_EQ(slashes->Href(), "http://x/");
  EXPECT_FALSE(Parse("http://" + std::string((1 << 20) + 1, 'a')));  // refused before IDNA
}

// Inputs glued from pieces that steer the parser into its corners: whatever
// parses must print as text that parses back to the same URL.
TEST(Parse, CanonicalTextRoundTrips) {
  const std::string_view pieces[] = {
      "http:", "https:", "file:", "foo:", "mailto:", "//", "/", "\\", "?", "#", "@", ":", "[", "]", "::", "1",
      ".", "..", "%2e", "%", "%41", "a", "B", "xn--", "\xC3\xBC", "\xD7\x90", " ", "\t", "0x", "255", "C|",
      "c:", "localhost", "\xFF", "'", "<", "::ffff:1.2.3.4"};
  core::Result<URL> bases[] = {Parse("http://u:p@h.com:81/a/b?q#f"), Parse("file:///C:/x/y"), Parse("sc:op")};
  std::mt19937 rng(7);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    for (int n = static_cast<int>(rng() % 10); n > 0; --n) input += pieces[rng() % std::size(pieces)];
    std::size_t which = rng() % 4;
    core::Result<URL> got = Parse(input, which < 3 ? &*bases[which] : nullptr);
    if (!got) continue;
    ++parsed;
    core::Result<URL> again = Parse(got->Href());
    ASSERT_TRUE(again) << input << " gave " << got->Href();
    ASSERT_EQ(*again, *got) << input << " gave " << got->Href();
  }
  EXPECT_GT(parsed, 5000);
}

// ---- Conformance with the shared URL test data ----------------------------

// Cases whose outcome we knowingly do not match, by input (and base). Only
// http(s) cases that fail and are not listed here fail the test.
const std::set<std::pair<std::string, std::string>> kDeliberateDifferences = {};

// JSON escapes of lone UTF-16 surrogates make the parser reject the whole
// document. A URL parser sees such text only after it became a scalar value
// string, where each lone surrogate is U+FFFD, so substitute that.
std::string replaceLoneSurrogates(const std::string& text, int& replaced) {
  auto surrogateAt = [&text](std::size_t i, unsigned lo, unsigned hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    unsigned v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      int digit = text::hexDigitValue(text[k]);
      if (digit < 0) return false;
      v = v * 16 + static_cast<unsigned>(digit);
    }
    return v >= lo && v <= hi;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (surrogateAt(i, 0xD800, 0xDBFF) && surrogateAt(i + 6, 0xDC00, 0xDFFF)) {
      out.append(text, i, 12);
      i += 11;
    } else if (surrogateAt(i, 0xD800, 0xDFFF)) {
      out += "\\uFFFD";
      ++replaced;
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, "\\" included
      ++i;
    }
  }
  return out;
}

std::string searchOrHash(const std::optional<std::string>& part, char lead) {
  return part && !part->empty() ? lead + *part : "";
}

// Compares every field the data gives; returns "" or a description.
std::string compare(const nlohmann::json& want, const URL& got) {
  std::string hostname = want.value("hostname", "");
  if (hostname.size() >= 2 && hostname.front() == '[') hostname = hostname.substr(1, hostname.size() - 2);
  const std::pair<const char*, std::string> fields[] = {
      {"href", got.Href()},
      {"protocol", got.scheme + ":"},
      {"username", got.username},
      {"password", got.password},
      {"host", got.Host()},
      {"port", got.port ? std::to_string(*got.port) : ""},
      {"pathname", got.Pathname()},
      {"search", searchOrHash(got.query, '?')},
      {"hash", searchOrHash(got.fragment, '#')},
  };
  std::string diff;
  for (const auto& [key, value] : fields) {
    if (want.contains(key) && want[key] != value) {
      diff += std::string(key) + " " + value + " != " + want[key].dump() + "; ";
    }
  }
  if (got.Hostname() != hostname) diff += "hostname " + got.Hostname() + " != " + hostname + "; ";
  if (want.contains("origin") && want["origin"] != got.Origin()) diff += "origin " + got.Origin() + "; ";
  if (diff.empty()) {
    core::Result<URL> again = Parse(got.Href());
    if (!again || *again != got) diff = "href does not parse back to the same URL";
  }
  return diff;
}

struct Tally {
  int total = 0;
  int passed = 0;
};

TEST(Conformance, SharedURLTestData) {
  std::ifstream file(INKFOLD_SHARED_DIR "/testdata/url/urltestdata.json", std::ios::binary);
  if (!file) GTEST_SKIP() << "no shared URL test data";
  std::stringstream raw;
  raw << file.rdbuf();
  int surrogates = 0;
  nlohmann::json data = nlohmann::json::parse(replaceLoneSurrogates(raw.str(), surrogates), nullptr, false);
  ASSERT_FALSE(data.is_discarded());
  ASSERT_TRUE(data.is_array());

  std::map<std::string, Tally> byScheme;
  std::vector<std::string> otherFailures;
  for (const nlohmann::json& entry : data) {
    if (!entry.is_object()) continue;  // comments
    std::string input = entry["input"].get<std::string>();
    std::string baseText = entry["base"].is_string() ? entry["base"].get<std::string>() : "";
    bool hasBase = entry["base"].is_string();
    std::string scheme = SchemeOf(input);
    std::string baseScheme = hasBase ? SchemeOf(baseText) : "";
    std::string group = !scheme.empty() ? scheme
                        : hasBase       ? "(relative to " + baseScheme + ")"
                                        : "(relative, no base)";
    bool gating = scheme == "http" || scheme == "https" ||
                  (scheme.empty() && (baseScheme == "http" || baseScheme == "https"));

    core::Result<URL> base;
    if (hasBase) base = Parse(baseText);
    std::string problem;
    if (hasBase && !base) {
      problem = "base does not parse";
    } else {
      core::Result<URL> got = Parse(input, hasBase ? &*base : nullptr);
      if (entry.value("failure", false)) {
        if (got) problem = "should fail, gave " + got->Href();
      } else if (!got) {
        problem = got.error().message();
      } else {
        problem = compare(entry, *got);
      }
    }
    Tally& tally = byScheme[group];
    ++tally.total;
    if (problem.empty()) {
      ++tally.passed;
      continue;
    }
    std::string line =
        nlohmann::json(input).dump() + " base " + nlohmann::json(baseText).dump() + ": " + problem;
    if (gating && !kDeliberateDifferences.count({input, baseText})) {
      ADD_FAILURE() << line;
    } else {
      otherFailures.push_back(line);
    }
  }
  int total = 0;
  int passed = 0;
  std::cout << "URL test data (" << surrogates << " lone surrogates read as U+FFFD):\n";
  for (const auto& [group, tally] : byScheme) {
    std::cout << "  " << group << ": " << tally.passed << "/" << tally.total << "\n";
    total += tally.total;
    passed += tally.passed;
  }
  std::cout << "  all: " << passed << "/" << total << "\n";
  for (const std::string& line : otherFailures) std::cout << "  not counted: " << line << "\n";
}

}  // namespace
}  // namespace inkfold::url
