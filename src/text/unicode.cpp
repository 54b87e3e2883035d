/*
 * Decodes UTF-8 into code points and answers questions about them from ICU's character data.
 * Conversions go through forEachCodePoint, which turns bad bytes into U+FFFD, while the validity
 * check and the direction search call the decoder directly because they must tell a bad byte from
 * a real character. The letter and punctuation tests build on category, which in turn rests on
 * charType. No function keeps state between calls.
 */
#include "text/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

namespace inkfold::text {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool isScalar(char32_t cp) { return cp <= kMaxCodePoint && (cp < 0xD800 || cp > 0xDFFF); }

int8_t charType(char32_t cp) {
  // Tested before the cast: UChar32 is signed, so a large char32_t could turn negative.
  if (cp > kMaxCodePoint) return U_UNASSIGNED;
  return u_charType(static_cast<UChar32>(cp));
}

}  // namespace

std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is enough room.
  out.reserve(utf8.size());
  forEachCodePoint(utf8, [&out](char32_t cp) { out.push_back(cp); });
  return out;
}

std::size_t countCodePoints(std::string_view utf8) {
  std::size_t n = 0;
  forEachCodePoint(utf8, [&n](char32_t) { ++n; });
  return n;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 1;
    // A negative result marks a bad sequence. A U+FFFD that is properly encoded in the text
    // decodes normally and counts as valid.
    if (core::decodeUtf8(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

std::string toUtf8(std::u32string_view cps) {
  std::string out;
  // Only a lower bound: a code point may need up to four bytes, and the string then grows.
  out.reserve(cps.size());
  for (char32_t cp : cps) core::appendUtf8(out, isScalar(cp) ? cp : kReplacementChar);
  return out;
}

std::string nfd(std::string_view utf8) {
  // Decode ourselves rather than with UnicodeString::fromUTF8 so that bad
  // bytes are replaced exactly as everywhere else in the program.
  icu::UnicodeString source;
  forEachCodePoint(utf8, [&source](char32_t cp) { source.append(static_cast<UChar32>(cp)); });
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted.
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
  std::string out;
  if (U_FAILURE(status) || normalizer == nullptr) {
    // ICU's built-in data is missing: the text stays undecomposed.
    return source.toUTF8String(out);
  }
  icu::UnicodeString decomposed = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return source.toUTF8String(out);
  return decomposed.toUTF8String(out);
}

Category category(char32_t cp) {
  switch (charType(cp)) {
    case U_UPPERCASE_LETTER: return Category::kLu;
    case U_LOWERCASE_LETTER: return Category::kLl;
    case U_TITLECASE_LETTER: return Category::kLt;
    case U_MODIFIER_LETTER: return Category::kLm;
    case U_OTHER_LETTER: return Category::kLo;
    case U_NON_SPACING_MARK: return Category::kMn;
    case U_COMBINING_SPACING_MARK: return Category::kMc;
    case U_ENCLOSING_MARK: return Category::kMe;
    case U_DECIMAL_DIGIT_NUMBER: return Category::kNd;
    case U_LETTER_NUMBER: return Category::kNl;
    case U_OTHER_NUMBER: return Category::kNo;
    case U_CONNECTOR_PUNCTUATION: return Category::kPc;
    case U_DASH_PUNCTUATION: return Category::kPd;
    case U_START_PUNCTUATION: return Category::kPs;
    case U_END_PUNCTUATION: return Category::kPe;
    case U_INITIAL_PUNCTUATION: return Category::kPi;
    case U_FINAL_PUNCTUATION: return Category::kPf;
    case U_OTHER_PUNCTUATION: return Category::kPo;
    case U_MATH_SYMBOL: return Category::kSm;
    case U_CURRENCY_SYMBOL: return Category::kSc;
    case U_MODIFIER_SYMBOL: return Category::kSk;
    case U_OTHER_SYMBOL: return Category::kSo;
    case U_SPACE_SEPARATOR: return Category::kZs;
    case U_LINE_SEPARATOR: return Category::kZl;
    case U_PARAGRAPH_SEPARATOR: return Category::kZp;
    case U_CONTROL_CHAR: return Category::kCc;
    case U_FORMAT_CHAR: return Category::kCf;
    case U_SURROGATE: return Category::kCs;
    case U_PRIVATE_USE_CHAR: return Category::kCo;
    // Also takes values past U+10FFFF, which charType reports as unassigned.
    default: return Category::kCn;
  }
}

bool isLetter(char32_t cp) {
  switch (category(cp)) {
    case Category::kLu: case Category::kLl: case Category::kLt: case Category::kLm: case Category::kLo:
      return true;
    default:
      return false;
  }
}

bool isLatinLetter(char32_t cp) {
  // Keeps out Latin-script characters that are not letters, such as the Roman numeral U+2160
  // (category Nl), and values too large for the cast below.
  if (!isLetter(cp)) return false;
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(cp), &status) == USCRIPT_LATIN && U_SUCCESS(status);
}

bool isPunctuation(char32_t cp) {
  switch (category(cp)) {
    case Category::kPc: case Category::kPd: case Category::kPs: case Category::kPe:
    case Category::kPi: case Category::kPf: case Category::kPo:
      return true;
    default:
      return false;
  }
}

bool isNonspacingMark(char32_t cp) { return charType(cp) == U_NON_SPACING_MARK; }

bool isUnicodeSpace(char32_t cp) {
  return cp <= kMaxCodePoint && u_isUWhiteSpace(static_cast<UChar32>(cp));
}

// For U+2067, a Hebrew letter, U+2069 and "a", the count goes to 1, the Hebrew letter is passed
// over, the count returns to 0 and "a" gives left-to-right. An isolate that is never closed hides
// all that follows it.
std::optional<Direction> firstStrongDirection(std::string_view utf8) {
  int isolates = 0;  // open isolates: their content does not set the direction around them
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = 1;
    std::int32_t cp = core::decodeUtf8(utf8, i, len);
    i += len;
    // The index has already moved past the bad byte, so skipping it cannot stall the loop.
    if (cp < 0) continue;
    switch (u_charDirection(cp)) {
      case U_LEFT_TO_RIGHT_ISOLATE: case U_RIGHT_TO_LEFT_ISOLATE: case U_FIRST_STRONG_ISOLATE:
        ++isolates;
        break;
      case U_POP_DIRECTIONAL_ISOLATE:
        // A closing mark without an opener is ignored. A negative count would hide the strong
        // characters after it.
        if (isolates > 0) --isolates;
        break;
      case U_LEFT_TO_RIGHT:
        if (isolates == 0) return Direction::kLeftToRight;
        break;
      case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC:
        if (isolates == 0) return Direction::kRightToLeft;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace inkfold::text
