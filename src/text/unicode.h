// Unicode helpers over ICU: code points of UTF-8 text, canonical decomposition,
// general categories, the Latin script, white space and the direction of
// text. Input is UTF-8 that may be invalid: each bad byte reads as U+FFFD,
// nothing here fails or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/format.h"

namespace inkfold::text {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Unicode general categories, by their two-letter names.
enum class Category {
  kLu, kLl, kLt, kLm, kLo,          // letters
  kMn, kMc, kMe,                  // marks
  kNd, kNl, kNo,                  // numbers
  kPc, kPd, kPs, kPe, kPi, kPf, kPo,  // punctuation
  kSm, kSc, kSk, kSo,              // symbols
  kZs, kZl, kZp,                  // separators
  kCc, kCf, kCs, kCo, kCn,          // control, format, surrogate, private use, unassigned
};

// One character of UTF-8 text: its code point, U+FFFD for an invalid or
// truncated byte, and the number of bytes it takes (1 for a bad byte).
struct CodePoint {
  char32_t cp;
  std::size_t size;
};

// The character that starts at utf8[i] (i < utf8.size()).
inline CodePoint codePointAt(std::string_view utf8, std::size_t i) {
  auto b = static_cast<unsigned char>(utf8[i]);
  if (b < 0x80) return {b, 1};
  std::size_t len = 1;
  std::int32_t cp = core::decodeUtf8(utf8, i, len);
  return {cp < 0 ? kReplacementChar : static_cast<char32_t>(cp), len};
}

// Calls fn(char32_t) for each code point of utf8 in order; each invalid or
// truncated byte is passed as U+FFFD.
template <class Fn>
void forEachCodePoint(std::string_view utf8, Fn&& fn) {
  for (std::size_t i = 0; i < utf8.size();) {
    CodePoint c = codePointAt(utf8, i);
    fn(c.cp);
    i += c.size;
  }
}

// The code points of utf8 (bad bytes as U+FFFD).
std::u32string codePoints(std::string_view utf8);

// The number of code points in utf8; each bad byte counts as one.
std::size_t countCodePoints(std::string_view utf8);

// True when every byte of s belongs to a well-formed UTF-8 sequence (no
// overlong form, surrogate or value past U+10FFFF).
bool isValidUtf8(std::string_view s);

// UTF-8 form of cps; a surrogate or a value past U+10FFFF becomes U+FFFD.
std::string toUtf8(std::u32string_view cps);

// The canonical decomposition (NFD) of utf8, as UTF-8. Compatibility
// characters such as the ligature U+FB01 are left as they are.
std::string nfd(std::string_view utf8);

// The general category of cp; Cn for values that are not code points.
Category category(char32_t cp);

// True for the categories L* (any letter).
bool isLetter(char32_t cp);
// True for letters of the Latin script, with or without accents (a, é, ß, ø, ﬁ).
bool isLatinLetter(char32_t cp);
// True for the categories P* (any punctuation).
bool isPunctuation(char32_t cp);
// True for category Mn: the combining accents that NFD splits off letters.
bool isNonspacingMark(char32_t cp);
// True for characters with the White_Space property (spaces, tabs, line
// breaks, NBSP, the ideographic space, ...).
bool isUnicodeSpace(char32_t cp);

// The base direction of a text, a page or a book.
enum class Direction { kLeftToRight, kRightToLeft };

// The direction of the first strongly directional character of utf8 (a
// letter of a left-to-right or a right-to-left script), skipping what stands
// between an isolate (U+2066..U+2068) and its closing U+2069; nullopt when
// there is none (digits, punctuation and spaces only).
std::optional<Direction> firstStrongDirection(std::string_view utf8);

}  // namespace inkfold::text
