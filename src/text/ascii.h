// ASCII helpers for the parts of pages and protocols that are defined on ASCII
// alone (tag, attribute and header names, schemes, media types, class names):
// letter, digit and white-space classes, and case folding that leaves every
// other byte, UTF-8 included, as it is. Unicode white space is in space.h.
#pragma once

#include <string>
#include <string_view>

namespace inkfold::text {

constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isAsciiLetter(char c) { return isAsciiUpper(c) || (c >= 'a' && c <= 'z'); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the hexadecimal digit c (either case), or -1.
constexpr int hexDigitValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// c with A-Z lower-cased; any other byte (code point) unchanged.
constexpr char lowerAscii(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char32_t lowerAscii(char32_t cp) { return cp >= U'A' && cp <= U'Z' ? cp - U'A' + U'a' : cp; }

// s with the ASCII letters A-Z lower-cased; other bytes unchanged.
std::string lowerAscii(std::string_view s);

// True when a and b are equal apart from the case of ASCII letters.
bool equalNoCase(std::string_view a, std::string_view b);
// True when s starts (ends) with prefix (suffix), ASCII letters compared without case.
bool startsWithNoCase(std::string_view s, std::string_view prefix);
bool endsWithNoCase(std::string_view s, std::string_view suffix);

// ASCII white space as the web's standards define it (HTML, URL, MIME
// sniffing, srcset): tab, line feed, form feed, carriage return and space.
constexpr bool isAsciiSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The ASCII characters with Unicode's White_Space property: isAsciiSpace's
// five and the vertical tab. The ASCII half of isUnicodeSpace.
constexpr bool isAsciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// s without isAsciiSpace characters at either end (a view into s).
std::string_view trimAsciiSpace(std::string_view s);

// HTTP's optional white space around header values and list items: space and tab.
constexpr bool isHttpSpace(char c) { return c == ' ' || c == '\t'; }

// s without isHttpSpace characters at either end (a view into s).
std::string_view trimHttpSpace(std::string_view s);

}  // namespace inkfold::text
