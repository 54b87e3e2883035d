// Character encodings of web pages: label lookup, decoding to UTF-8 with the
// web's meaning of each encoding, and the HTML encoding sniffing of a page.
// Everything here is pure (no I/O, no cancellation) and safe to call from
// several threads at once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace inkfold::text {

// The end of input: decodeHtml's error for an empty body (message "EOF").
extern const core::Error ErrEOF;

// The canonical name of the encoding a label names ("latin1" → "windows-1252",
// " UTF8 " → "UTF-8"), or none for an unknown label. Leading and trailing ASCII
// white space is ignored and letters match case-insensitively. The names are
// those of the encoding list ("UTF-8", "Shift_JIS", "gb18030", "replacement"...);
// the view points into a static table.
std::optional<std::string_view> encodingForLabel(std::string_view label);

// bytes decoded from the encoding a label names, as UTF-8. Malformed or
// unmapped input becomes U+FFFD; valid UTF-8 comes back byte for byte, and an
// invalid UTF-8 sequence becomes one U+FFFD per maximal bad subsequence. A byte
// order mark is not treated specially (decodeHtml strips it). "replacement"
// gives one U+FFFD for non-empty input. Fails only for an unknown label or a
// converter that cannot be opened; empty input gives "".
core::Result<std::string> decode(std::string_view bytes, std::string_view encoding);

// The canonical name of the encoding to read an HTML page with: a byte order
// mark (UTF-8, UTF-16LE, UTF-16BE); else the charset parameter of contentType
// when contentType parses and the charset names a known encoding; else a
// <meta> declaration or <?xml encoding> found by the HTML prescan of the first
// 1024 bytes; else a <meta> declaration found by the same prescan followed on
// until the </head> end tag or <body> start tag, within the first 64 KiB (in
// both, UTF-16 becomes UTF-8 and x-user-defined windows-1252); else "UTF-8"
// when the whole body holds non-ASCII bytes and is valid UTF-8 (one linear
// pass); else "windows-1252".
std::string sniffHtmlEncoding(std::string_view body, std::string_view contentType);

// body decoded to UTF-8 with the encoding sniffHtmlEncoding picks, without the
// byte order mark that chose it, and with misread UTF-8 repaired (see
// repairMisreadUtf8). Fails with ErrEOF for an empty body.
core::Result<std::string> decodeHtml(std::string_view body, std::string_view contentType);

// Repairs UTF-8 text whose characters were once read as Latin-1 or
// windows-1252 and written out as UTF-8 again ("letâ€™s" → "let’s",
// "Ã©" → "é"). Only when some misread character holds a byte of 0x80-0x9F
// (a C1 control or windows-1252 punctuation, which real text never spells
// as a letter-and-symbol pair) is the text taken as misread; then every
// misread character is repaired. Returns true when the text changed.
bool repairMisreadUtf8(std::string& utf8);

namespace detail {

struct EncodingLabel {
  std::string_view label;  // lower-case
  std::string_view name;   // canonical encoding name
};

// Every known label, sorted by label (generated into charset_labels.cpp).
std::span<const EncodingLabel> encodingLabels();

}  // namespace detail

}  // namespace inkfold::text
