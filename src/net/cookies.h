// Cookies read from a cookie file in the Netscape format (as browser export
// tools and curl write it) and the Cookie header a request carries. The file
// is only read; cookies that servers set are not kept. Reading the file from
// disk is left to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/result.h"
#include "url/url.h"

namespace inkfold::net {

struct Cookie {
  std::string domain;              // lower-case, without a leading dot
  bool includeSubdomains = false;  // the flag field, or a domain written with a leading dot
  std::string path;                // starts with "/"
  bool secure = false;             // sent over https only
  bool httpOnly = false;           // the line had the #HttpOnly_ prefix
  std::int64_t expires = 0;        // Unix seconds; 0: a session cookie, which never expires here
  std::string name, value;
};

// A line of a cookie file could not be read. Wrapped with the line number and
// what is wrong: "bad cookie file: line 3: expected 7 tab-separated fields, found 5".
extern const core::Error ErrCookieFile;

class CookieJar {
 public:
  // Reads a cookie file's text: one cookie a line, seven fields separated by
  // tabs (domain, include-subdomains TRUE/FALSE, path, secure TRUE/FALSE,
  // expiry in Unix seconds, name, value). Blank lines and lines starting with
  // "#" are skipped, except "#HttpOnly_", which marks an HttpOnly cookie whose
  // domain follows. Line ends may be LF or CRLF. Any malformed line fails the
  // whole file with ErrCookieFile naming the first such line (counted from 1).
  static core::Result<CookieJar> Parse(std::string_view text);

  // The value of the Cookie header for a request to u at the wall-clock time
  // now: "name=value; name2=value2" for every cookie whose domain matches u's
  // host (exactly, or as a parent domain when subdomains are included; never
  // for an IP address host), whose path is a prefix of u's path in the
  // RFC 6265 sense, that is not secure unless u is https and that has not
  // expired; longer paths first, else in the file's order. "" when none match.
  std::string HeaderFor(const url::URL& u, std::chrono::system_clock::time_point now) const;

  const std::vector<Cookie>& cookies() const { return cookies_; }

 private:
  std::vector<Cookie> cookies_;
};

}  // namespace inkfold::net
