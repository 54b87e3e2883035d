/*
 * Turns the text of a Netscape cookie file into a CookieJar and picks from it the cookies a
 * request may carry. Parse cuts the text into lines and passes each data line, split at tabs, to
 * readCookie, which checks the fields while filling a Cookie and returns a problem as text; the
 * first such text ends the parse. HeaderFor filters the stored cookies by expiry, scheme, host and
 * path, relying on what readCookie enforced: lower-case domains, paths that start with a slash, no
 * control bytes or semicolons.
 */
#include "net/cookies.h"

#include <algorithm>
#include <charconv>

#include "core/format.h"
#include "net/ip.h"
#include "text/ascii.h"

namespace inkfold::net {

const core::Error ErrCookieFile = core::newError("bad cookie file");

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Empty fields are kept, so n tabs give n + 1 fields: a line ending in a tab has an empty value,
// and an empty line is one field.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// Reads TRUE or FALSE (any case) into out; the error text otherwise.
std::string readFlag(std::string_view field, std::string_view what, bool& out) {
  if (text::equalNoCase(field, "TRUE")) {
    out = true;
  } else if (text::equalNoCase(field, "FALSE")) {
    out = false;
  } else {
    return core::format("%s must be TRUE or FALSE, not %q", {what, field});
  }
  return "";
}

// Bytes that would break the Cookie header or the request: controls and ";".
bool headerSafe(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // controls, refusing UTF-8 text.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == ';';
  });
}

// The cookie of one line's fields; the error text when a field is malformed.
std::string readCookie(const std::vector<std::string_view>& f, Cookie& c) {
  if (f.size() != 7) return core::format("expected 7 tab-separated fields, found %d", {f.size()});
  std::string_view domain = f[0];
  if (domain.starts_with('.')) {
    domain.remove_prefix(1);
    c.includeSubdomains = true;
  }
  if (domain.empty() || domain.find_first_of(" /:;") != std::string_view::npos || !headerSafe(domain)) {
    return core::format("bad domain %q", {f[0]});
  }
  c.domain = text::lowerAscii(domain);
  bool subdomains = false;
  if (auto err = readFlag(f[1], "the subdomain flag", subdomains); !err.empty()) return err;
  // Either mark is enough: a leading dot keeps subdomains on even when the flag field says FALSE.
  c.includeSubdomains = c.includeSubdomains || subdomains;
  if (!f[2].starts_with('/') || !headerSafe(f[2])) return core::format("bad path %q", {f[2]});
  c.path = f[2];
  if (auto err = readFlag(f[3], "the secure flag", c.secure); !err.empty()) return err;
  const char* end = f[4].data() + f[4].size();
  auto [ptr, ec] = std::from_chars(f[4].data(), end, c.expires);
  // Overflow shows in ec, trailing text such as "12x" in ptr, and a minus sign parses, hence the
  // test below zero.
  if (f[4].empty() || ec != std::errc() || ptr != end || c.expires < 0) {
    return core::format("bad expiry %q", {f[4]});
  }
  if (!headerSafe(f[5]) || f[5].find('=') != std::string_view::npos) return core::format("bad name %q", {f[5]});
  if (!headerSafe(f[6])) return core::format("bad value %q", {f[6]});
  c.name = f[5];
  c.value = f[6];
  return "";
}

bool domainMatch(const Cookie& c, std::string_view host) {
  if (host == c.domain) return true;
  if (!c.includeSubdomains || parseIP(host)) return false;
  return host.size() > c.domain.size() && host.ends_with(c.domain) && host[host.size() - c.domain.size() - 1] == '.';
}

// RFC 6265 path-match of a request path against a cookie's path.
bool pathMatch(std::string_view cookiePath, std::string_view requestPath) {
  if (!requestPath.starts_with(cookiePath)) return false;
  // A prefix must end at a segment border: /docs covers /docs and /docs/x but not /docsx. The
  // index is in range because the equal-length case was taken first.
  return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
         requestPath[cookiePath.size()] == '/';
}

}  // namespace

core::Result<CookieJar> CookieJar::Parse(std::string_view text) {
  CookieJar jar;
  std::size_t lineNo = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineNo;
    if (line.ends_with('\r')) line.remove_suffix(1);
    Cookie c;
    // This test has to come before the one for "#", which would skip these lines as comments.
    if (line.starts_with(kHttpOnlyPrefix)) {
      line.remove_prefix(kHttpOnlyPrefix.size());
      c.httpOnly = true;
    } else if (line.starts_with('#') || text::trimAsciiSpace(line).empty()) {
      continue;
    }
    std::string err = readCookie(splitTabs(line), c);
    if (!err.empty()) return core::fail(core::errorf("%w: line %d: %s", {ErrCookieFile, lineNo, err}));
    jar.cookies_.push_back(std::move(c));
  }
  return jar;
}

std::string CookieJar::HeaderFor(const url::URL& u, std::chrono::system_clock::time_point now) const {
  std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::string host = text::lowerAscii(u.Hostname());
  std::string path = u.Pathname();
  if (!path.starts_with('/')) path = "/";
  bool https = u.scheme == "https";
  std::vector<const Cookie*> matched;
  for (const Cookie& c : cookies_) {
    // A cookie expiring at exactly the current second is already out.
    if (c.expires != 0 && c.expires <= seconds) continue;
    if (c.secure && !https) continue;
    if (domainMatch(c, host) && pathMatch(c.path, path)) matched.push_back(&c);
  }
  // Stable, so cookies with equally long paths stay in file order.
  std::stable_sort(matched.begin(), matched.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  std::string out;
  for (const Cookie* c : matched) {
    if (!out.empty()) out += "; ";
    out += c->name.empty() ? c->value : c->name + "=" + c->value;
  }
  return out;
}

}  // namespace inkfold::net
