// URL parsing, reference resolution and canonical text, following the WHATWG
// URL Standard's basic URL parser (special schemes http, https, ws, wss, ftp
// and file; opaque paths for mailto:, data: and the like). Input and output are
// UTF-8; hosts of special URLs come out as ASCII. Nothing here does I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace inkfold::url {

// A parsed absolute URL. Every field holds its canonical (percent-encoded)
// form, so Href() of a parsed URL parses back to the same URL.
struct URL {
  std::string scheme;  // lower-case, without ':'
  std::string username, password;
  // Serialized host: a lower-case ASCII domain, dotted IPv4, "[v6]" or an
  // opaque host; "" for an empty host (file:///x); nullopt for none (mailto:x).
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
  std::vector<std::string> path;      // segments, when !hasOpaquePath
  std::string opaquePath;             // the whole path, when hasOpaquePath
  bool hasOpaquePath = false;
  std::optional<std::string> query, fragment;  // without '?' / '#'

  // The canonical text of the whole URL.
  std::string Href() const;
  // The host without the brackets of an IPv6 literal; "" when there is none.
  std::string Hostname() const;
  // host[:port]; "" when there is no host.
  std::string Host() const;
  // The opaque path, or "/" + the segments joined by "/" ("" for no segments).
  std::string Pathname() const;
  // "scheme://host[:port]" for http, https, ws, wss and ftp (and blob: URLs
  // wrapping one of http and https); "null" for every other URL.
  std::string Origin() const;
  // True for the special schemes: http, https, ws, wss, ftp, file.
  bool Special() const;

  friend bool operator==(const URL&, const URL&) = default;
};

// The cause of every parse failure; check with core::is(err, ErrInvalid).
extern const core::Error ErrInvalid;

// Parses input as an absolute URL or, when base is given, as a reference
// against it (fragment-only, query-only, empty, path-relative, path-absolute
// and scheme-relative references). Leading and trailing C0 controls and
// spaces and every tab and newline are ignored; invalid UTF-8 counts as
// U+FFFD. Fails with `invalid URL "<input>": <reason>` (wrapping ErrInvalid;
// inputs longer than 200 bytes are cut there and end in "...") when the
// standard's parser fails, and for hosts longer than 1 MiB. base is only
// read during the call.
core::Result<URL> Parse(std::string_view input, const URL* base = nullptr);

// Parses ref against base; the same as Parse(ref, &base).
core::Result<URL> Resolve(const URL& base, std::string_view ref);

// u without its user name and password, as an address shown to others (a
// Referer, a book) has it.
URL WithoutCredentials(URL u);

// s with each %XX (hex digits in either case) replaced by its byte; a '%' not
// followed by two hex digits stays as it is. For reading an address that
// another address carries in its query.
std::string PercentDecode(std::string_view s);

// The lower-cased scheme that input starts with (after leading C0 controls
// and spaces, ignoring tabs and newlines), or "" when input has none and so
// is a relative reference. Does not check the rest of input.
std::string SchemeOf(std::string_view input);

}  // namespace inkfold::url
