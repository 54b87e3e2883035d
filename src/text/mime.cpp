/*
 * Reads Content-Type values into a lower-case type and a map of parameters, and guesses a type
 * from the first bytes of some data. The parser is a chain of small readers: each takes text off
 * the front and hands back the rest as a view into the caller's string, and parse loops over them
 * until nothing is left. Parameters split into pieces are set aside during the loop and joined at
 * the end. The guess runs an ordered list of checks in which the first match wins, with plain text
 * and then raw bytes as the last resorts.
 */
#include "text/mime.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/format.h"
#include "text/ascii.h"
#include "text/space.h"

namespace inkfold::text {

using namespace std::string_view_literals;

// Used when a parameter can't be read though the type was fine. For "text/html; charset", parse
// reports this error but keeps "text/html".
const core::Error ErrInvalidMediaParameter = core::newError("invalid media parameter");

namespace {

// ---- media type parsing ----

bool isTSpecial(char c) { return "()<>@,;:\\\"/[]?="sv.find(c) != std::string_view::npos; }

// Bytes from 0x80 up are refused whether char is signed or not: they are either negative or above
// 0x7F. The characters *, ' and % do pass, which lets names like "filename*0*" and unquoted
// extended values be read as tokens.
bool isTokenChar(char c) { return c > 0x20 && c < 0x7F && !isTSpecial(c); }

// The leading token of v and what follows it.
std::pair<std::string_view, std::string_view> consumeToken(std::string_view v) {
  // Can't fail: when v doesn't begin with a token character the first part is empty, and callers
  // test for that.
  std::size_t n = 0;
  while (n < v.size() && isTokenChar(v[n])) ++n;
  return {v.substr(0, n), v.substr(n)};
}

struct Consumed {
  // An owned copy, because removing escapes can make the value differ from the input. The rest is
  // a view and is valid only as long as the input.
  std::string text;
  std::string_view rest;
};

// A parameter value: a token, or a quoted string where a backslash escapes a
// special character (a backslash before anything else stays literal, as old
// clients send unescaped file paths). None when no value can be read.
std::optional<Consumed> consumeValue(std::string_view v) {
  if (v.empty()) return std::nullopt;
  if (v[0] != '"') {
    auto [token, rest] = consumeToken(v);
    if (token.empty()) return std::nullopt;
    return Consumed{std::string(token), rest};
  }
  std::string text;
  for (std::size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') return Consumed{std::move(text), v.substr(i + 1)};
    // The extra step past the escaped character keeps an escaped quote from ending the string:
    // "a\"b" gives a"b. In "C:\dev" the backslash stays, as d is not special.
    if (c == '\\' && i + 1 < v.size() && isTSpecial(v[i + 1])) {
      text += v[++i];
    } else if (c == '\r' || c == '\n') {
      return std::nullopt;
    } else {
      text += c;
    }
  }
  return std::nullopt;  // no closing quote
}

struct Param {
  std::string name;
  std::string value;
  std::string_view rest;
};

// "; name=value" at the start of v (after white space), or none.
std::optional<Param> consumeParam(std::string_view v) {
  std::string_view rest = trimLeadingSpace(v);
  if (rest.empty() || rest[0] != ';') return std::nullopt;
  // White space is allowed after the semicolon and on both sides of the equals sign, so "; charset
  // = utf-8" is read like "; charset=utf-8".
  auto [name, afterName] = consumeToken(trimLeadingSpace(rest.substr(1)));
  if (name.empty()) return std::nullopt;
  rest = trimLeadingSpace(afterName);
  if (rest.empty() || rest[0] != '=') return std::nullopt;
  std::optional<Consumed> value = consumeValue(trimLeadingSpace(rest.substr(1)));
  if (!value) return std::nullopt;
  // Only the name is lower-cased, so lookups ignore its case; the value keeps its own.
  return Param{lowerAscii(name), std::move(value->text), value->rest};
}

// Checks that type is "token" or "token/token".
core::Error checkType(std::string_view type) {
  auto [major, rest] = consumeToken(type);
  if (major.empty()) return core::newError("no media type");
  // A lone token such as "text" is accepted. An empty error means the type is good.
  if (rest.empty()) return {};
  if (rest[0] != '/') return core::newError("expected slash after first token");
  auto [minor, tail] = consumeToken(rest.substr(1));
  if (minor.empty()) return core::newError("expected token after slash");
  if (!tail.empty()) return core::newError("unexpected content after media subtype");
  return {};
}

// s with each %XX replaced by its byte; none when a % is not followed by two hex digits.
std::optional<std::string> percentUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= s.size()) return std::nullopt;
    int high = hexDigitValue(s[i + 1]), low = hexDigitValue(s[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// An RFC 2231 extended value "charset'language'percent-encoded" in US-ASCII or UTF-8.
std::optional<std::string> decodeExtended(std::string_view v) {
  // For "utf-8'en'%C3%A9" the quotes are found at 5 and 8, the language between them is passed
  // over, and the bytes C3 A9 come back. The language may be empty, but both quotes are required.
  std::size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return std::nullopt;
  std::size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  std::string charset = lowerAscii(v.substr(0, q1));
  if (charset != "us-ascii" && charset != "utf-8") return std::nullopt;
  return percentUnescape(v.substr(q2 + 1));
}

using Params = std::map<std::string, std::string>;

// Joins the pieces of "name*", "name*0", "name*1*"... into params[name].
void joinContinuations(const std::map<std::string, Params>& continuations, Params& params) {
  for (const auto& [name, pieces] : continuations) {
    // The unnumbered form wins over numbered pieces. If it can't be decoded, the numbered ones are
    // still skipped, and a plain parameter of the same name keeps its value.
    if (auto whole = pieces.find(name + "*"); whole != pieces.end()) {
      if (auto text = decodeExtended(whole->second)) params[name] = *text;
      continue;
    }
    std::string joined;
    bool found = false;
    // Counts up from 0 and stops at the first gap, so with pieces 0, 1 and 3 the last is left out.
    for (int n = 0;; ++n) {
      std::string plain = name + "*" + std::to_string(n);
      if (auto it = pieces.find(plain); it != pieces.end()) {
        found = true;
        joined += it->second;
        continue;
      }
      auto it = pieces.find(plain + "*");
      if (it == pieces.end()) break;
      found = true;
      // Only piece 0 carries the charset and language in front; later pieces are just
      // percent-encoded. A piece that can't be decoded adds nothing, but the count goes on.
      auto text = n == 0 ? decodeExtended(it->second) : percentUnescape(it->second);
      if (text) joined += *text;
    }
    // Without the flag, a name that has no piece 0 would be set to an empty string. A joined value
    // replaces a plain parameter of the same name.
    if (found) params[name] = std::move(joined);
  }
}

struct Parsed {
  std::string type;  // the readable type part, kept when only a parameter is bad
  Params params;
  core::Error err;
};

Parsed parse(std::string_view v) {
  Parsed out;
  std::string_view base = v.substr(0, v.find(';'));
  std::string type = lowerAscii(trimSpace(base));
  if (core::Error err = checkType(type)) {
    out.err = err;
    return out;
  }
  out.type = std::move(type);
  std::map<std::string, Params> continuations;
  // Leaves v empty or starting at the semicolon, which is where consumeParam expects to begin.
  v.remove_prefix(base.size());
  while (!(v = trimLeadingSpace(v)).empty()) {
    std::optional<Param> param = consumeParam(v);
    if (!param) {
      // Accepts "text/html;" but not "text/html;;", which goes on to the error.
      if (trimSpace(v) == ";") break;  // a trailing semicolon is harmless
      out.err = ErrInvalidMediaParameter;
      return out;
    }
    std::size_t star = param->name.find('*');
    // A starred name is filed under the part before the star but keeps its full name as the inner
    // key: "filename*0" goes to continuations["filename"]["filename*0"].
    Params& into = star == std::string::npos ? out.params : continuations[param->name.substr(0, star)];
    // The same parameter repeated with the same value is let through. Two different values make
    // the whole header ambiguous, so the type is cleared as well.
    if (auto it = into.find(param->name); it != into.end() && it->second != param->value) {
      out.type.clear();
      out.err = core::newError("duplicate parameter name");
      return out;
    }
    into[param->name] = std::move(param->value);
    v = param->rest;
  }
  joinContinuations(continuations, out.params);
  return out;
}

// ---- content sniffing ----

constexpr std::size_t kSniffLen = 512;

// Tags that mark HTML when they open the data (after white space) and are
// followed by a space or ">"; letters match either case.
constexpr std::string_view kHtmlStarts[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",  "<BODY",  "<BR", "<P",  "<!--",
};

bool startsWithHtml(std::string_view data, std::string_view tag) {
  // The extra byte makes sure there is one to look at after the tag. That byte keeps "<B" from
  // matching "<BR>" or "<BLOCKQUOTE>".
  if (data.size() < tag.size() + 1 || !startsWithNoCase(data, tag)) return false;
  char next = data[tag.size()];
  return next == ' ' || next == '>';
}

// A byte pattern at the start of the data; mask bytes select the bits that
// must match (an empty mask: every bit).
struct Signature {
  std::string_view pattern;
  // When not empty it must be as long as the pattern, since matches uses one index for both. Where
  // a mask byte is zero the pattern byte must be zero too, because only the data is masked.
  std::string_view mask;
  std::string_view type;
  bool skipSpace = false;
};

// The sv suffix keeps zero bytes in the patterns; without it, one starting with \x00 would be
// empty and match any data. In "\x41IFF" and "\x41VI " the A is written as an escape because a
// plain A would be read as a further hex digit of the \x00 before it.
constexpr Signature kSignatures[] = {
    {"<?xml"sv, {}, "text/xml; charset=utf-8", true},
    {"%PDF-"sv, {}, "application/pdf"},
    {"%!PS-Adobe-"sv, {}, "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM"sv, {}, "image/bmp"},
    {"GIF87a"sv, {}, "image/gif"},
    {"GIF89a"sv, {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\r\n\x1A\n"sv, {}, "image/png"},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    {".snd"sv, {}, "audio/basic"},
    {"FORM\x00\x00\x00\x00\x41IFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {"RIFF\x00\x00\x00\x00\x41VI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
};

// After the MP4 check.
constexpr Signature kLaterSignatures[] = {
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     "application/vnd.ms-fontobject"},
    {"\x00\x01\x00\x00"sv, {}, "font/ttf"},
    {"OTTO"sv, {}, "font/otf"},
    {"ttcf"sv, {}, "font/collection"},
    {"wOFF"sv, {}, "font/woff"},
    {"wOF2"sv, {}, "font/woff2"},
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    {"\x00\x61\x73\x6D"sv, {}, "application/wasm"},
};

// The letters LP stand at offset 34, after 34 bytes that may hold anything. A zero too many or too
// few would move them, or leave the mask shorter than the pattern.
static_assert(kLaterSignatures[1].pattern.size() == 36 && kLaterSignatures[1].mask.size() == 36);

bool matches(const Signature& sig, std::string_view data) {
  if (data.size() < sig.pattern.size()) return false;
  for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
    auto b = static_cast<unsigned char>(data[i]);
    if (!sig.mask.empty()) b &= static_cast<unsigned char>(sig.mask[i]);
    if (b != static_cast<unsigned char>(sig.pattern[i])) return false;
  }
  return true;
}

std::string_view firstMatch(std::span<const Signature> sigs, std::string_view data, std::string_view afterSpace) {
  for (const Signature& sig : sigs) {
    if (matches(sig, sig.skipSpace ? afterSpace : data)) return sig.type;
  }
  // Empty means no match, which is clear because no entry has an empty type.
  return {};
}

std::uint32_t bigEndian32(std::string_view s) {
  std::uint32_t v = 0;
  // Needs at least four bytes. The cast stops a byte from 0x80 up being sign-extended over the
  // bits already gathered. The bytes 00 00 00 18 give 24.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[i]);
  return v;
}

// An ISO base media file whose "ftyp" box lists an "mp4" brand (skipping the
// minor version field).
bool isMp4(std::string_view data) {
  if (data.size() < 12) return false;
  std::uint32_t boxSize = bigEndian32(data);
  // The box must fit in the data given, which the caller has cut to 512 bytes. This bound and the
  // multiple of 4 keep each brand read in the loop inside the data.
  if (boxSize > data.size() || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // With a box size of 24 it looks at offsets 8, 16 and 20, passing over the version at 12. Three
  // letters are compared, so "mp41" and "mp42" both count.
  for (std::size_t at = 8; at < boxSize; at += 4) {
    if (at == 12) continue;
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// True when data holds no byte that never occurs in text.
bool looksLikeText(std::string_view data) {
  for (char c : data) {
    auto b = static_cast<unsigned char>(c);
    // Tab, line feed, form feed, carriage return and escape are let through, as are bytes from
    // 0x7F up, so text in other charsets passes. Empty data passes as well.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return false;
  }
  return true;
}

}  // namespace

core::Result<MediaType> parseMediaType(std::string_view value) {
  Parsed p = parse(value);
  if (p.err) return core::fail(p.err);
  return MediaType{std::move(p.type), std::move(p.params)};
}

// Gives the type even when a later parameter is bad, unlike parseMediaType. The result is empty
// when the type itself is bad or a parameter repeats with different values.
std::string mediaTypeOf(std::string_view contentType) { return parse(contentType).type; }

bool isHTML(std::string_view contentType) {
  Parsed p = parse(contentType);
  // Stricter than mediaTypeOf: "text/html; charset" has a readable type, but its parameter error
  // makes this false.
  return !p.err && (p.type == "text/html" || p.type == "application/xhtml+xml");
}

std::string sniffContentType(std::string_view data) {
  data = data.substr(0, kSniffLen);
  // HTML tags, the XML declaration and the text check look past leading white space. The other
  // signatures count their offsets from the first byte, so they need the data untrimmed.
  std::string_view afterSpace = data;
  while (!afterSpace.empty() && isAsciiSpace(afterSpace.front())) afterSpace.remove_prefix(1);

  for (std::string_view tag : kHtmlStarts) {
    if (startsWithHtml(afterSpace, tag)) return "text/html; charset=utf-8";
  }
  if (std::string_view type = firstMatch(kSignatures, data, afterSpace); !type.empty()) return std::string(type);
  if (isMp4(data)) return "video/mp4";
  if (std::string_view type = firstMatch(kLaterSignatures, data, afterSpace); !type.empty()) {
    return std::string(type);
  }
  // Empty or all-space data ends up here as plain text. Only the first 512 bytes are judged, so a
  // binary byte further on has no effect.
  if (looksLikeText(afterSpace)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace inkfold::text
