// Media types: a strict parser for Content-Type values with parameters
// (RFC 2045 tokens and quoted strings, RFC 2231 continuations) and content
// sniffing for a resource whose type is not given. Pure functions, safe to call
// from any thread; nothing here looks at a cancellation token.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/result.h"

namespace inkfold::text {

// A parsed Content-Type value.
struct MediaType {
  std::string type;                           // lower-case, "text/html" or a bare token "text"
  std::map<std::string, std::string> params;  // lower-case names → values, unquoted
};

// The error of a parameter that cannot be read ("invalid media parameter").
extern const core::Error ErrInvalidMediaParameter;

// Parses "type/subtype; name=value; ..." (white space allowed around the parts,
// values as tokens or quoted strings with backslash escapes, one trailing ";"
// tolerated). A bare token without "/" is accepted as the type. Fails when the
// type part is empty or not type/subtype tokens, with ErrInvalidMediaParameter
// when a parameter is malformed, and when a parameter name repeats with a
// different value.
core::Result<MediaType> parseMediaType(std::string_view value);

// The type part parseMediaType reads from contentType, also when only a
// parameter is malformed; "" when the type part cannot be read or a parameter
// name repeats with a different value.
std::string mediaTypeOf(std::string_view contentType);

// True when contentType parses completely (parameters included) and its type
// is "text/html" or "application/xhtml+xml".
bool isHTML(std::string_view contentType);

// The type of data judged from its first 512 bytes by the rules for a resource
// whose type is not given: "text/html; charset=utf-8" for an HTML-looking start,
// "text/xml; charset=utf-8", "application/pdf", "image/png", "image/jpeg",
// "image/gif", "image/webp", "image/bmp", "image/x-icon", audio, video, font and
// archive types, "text/plain; charset=utf-16be" (-le, utf-8) for a byte order
// mark, "text/plain; charset=utf-8" for data without binary bytes, else
// "application/octet-stream".
std::string sniffContentType(std::string_view data);

}  // namespace inkfold::text
