/*
 * Takes a data URL apart: ParseDataUrl splits the header before the first comma at semicolons into
 * a media type, parameters and an optional closing base64 marker, then percent-decodes the rest
 * and, with that marker, Base64-decodes it. The helpers fill in the DataUrl they are handed, and
 * the first failure ends the parse, so a caller gets either a whole result or an error.
 */
#include "codec/data_url.h"

#include "codec/base64.h"
#include "core/format.h"
#include "text/ascii.h"

namespace inkfold::codec {
namespace {

// RFC 2045 token characters: visible ASCII except tspecials.
bool isTokenChar(char c) {
  // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
  // unsigned, they fail the second.
  if (c <= ' ' || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

core::Result<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside s; a hi of -1 also keeps lo from reading past the end.
    int hi = i + 2 < s.size() ? text::hexDigitValue(s[i + 1]) : -1;
    int lo = hi >= 0 ? text::hexDigitValue(s[i + 2]) : -1;
    if (lo < 0) return core::fail(core::errorf("invalid percent escape %q", {s.substr(i, 3)}));
    out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return out;
}

// Splits "a;b;c" at ";".
std::vector<std::string_view> splitParts(std::string_view header) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t semi = header.find(';', start);
    // A length of npos takes the rest of the header. Even an empty header yields one empty part,
    // so parts.front() in ParseDataUrl is valid.
    parts.push_back(header.substr(start, semi == std::string_view::npos ? semi : semi - start));
    if (semi == std::string_view::npos) return parts;
    start = semi + 1;
  }
}

core::Result<void> parseMediaType(std::string_view text, DataUrl& url) {
  if (text.empty()) {
    url.type = "text";
    url.subtype = "plain";
    return core::ok();
  }
  std::size_t slash = text.find('/');
  // A second slash is refused too, because '/' is no token character.
  if (slash == std::string_view::npos || !isToken(text.substr(0, slash)) || !isToken(text.substr(slash + 1)))
    return core::fail(core::errorf("invalid media type %q", {text}));
  url.type = text::lowerAscii(text.substr(0, slash));
  url.subtype = text::lowerAscii(text.substr(slash + 1));
  return core::ok();
}

core::Result<void> parseParam(std::string_view text, DataUrl& url) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || !isToken(text.substr(0, eq)))
    return core::fail(core::errorf("invalid parameter %q", {text}));
  INKFOLD_TRY(std::string value, percentDecode(text.substr(eq + 1)));
  // Quotes are stripped after decoding, so %22 counts as a quote as well.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  url.params.emplace_back(text::lowerAscii(text.substr(0, eq)), std::move(value));
  return core::ok();
}

bool hasParam(const DataUrl& url, std::string_view name) {
  for (const auto& [key, value] : url.params)
    if (key == name) return true;
  return false;
}

}  // namespace

std::string DataUrl::MediaType() const { return type + "/" + subtype; }

core::Result<DataUrl> ParseDataUrl(std::string_view text) {
  if (!text::startsWithNoCase(text, "data:")) return core::fail(core::newError("not a data URL"));
  std::size_t comma = text.find(',', 5);
  if (comma == std::string_view::npos) return core::fail(core::newError("missing comma in data URL"));
  std::vector<std::string_view> parts = splitParts(text.substr(5, comma - 5));
  DataUrl url;
  // The first part is never taken as the marker: "data:base64,x" fails as an invalid media type.
  if (parts.size() > 1 && text::equalNoCase(parts.back(), "base64")) {
    url.base64 = true;
    parts.pop_back();
  }
  bool noType = parts.front().empty();
  INKFOLD_TRY_VOID(parseMediaType(parts.front(), url));
  for (std::size_t i = 1; i < parts.size(); ++i) INKFOLD_TRY_VOID(parseParam(parts[i], url));
  // Only a URL with no type gets the default; "data:text/css,x" stays without a charset.
  if (noType && !hasParam(url, "charset")) url.params.emplace(url.params.begin(), "charset", "US-ASCII");
  INKFOLD_TRY(std::string data, percentDecode(text.substr(comma + 1)));
  if (!url.base64) {
    url.data = std::move(data);
    return url;
  }
  auto decoded = DecodeBase64(data, Alphabet::kStandard, Padding::kWith);
  if (!decoded) return core::fail(decoded.error());
  url.data = std::move(*decoded);
  return url;
}

}  // namespace inkfold::codec
