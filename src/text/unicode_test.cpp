/*
 * Pins down the text module's Unicode helpers: canonical decomposition, UTF-8 decoding and
 * validation, character classes and base direction. The tests share no state and can run in any
 * order. Two of them walk a local table of inputs and expected results, and the others assert on
 * literals. A rule that recurs is that malformed UTF-8 never fails a conversion: each bad byte
 * becomes one U+FFFD.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

namespace inkfold::text {
namespace {

TEST(Unicode, NfdSplitsAccentsButNotCompatibilityForms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"Cr\u00e8me br\u00fbl\u00e9e", "Cre\u0300me bru\u0302le\u0301e"},
      {"\u1e69", "s\u0323\u0307"},            // two marks, canonical order
      {"\u00df", "\u00df"},                   // sharp s has no decomposition
      {"\ufb01", "\ufb01"},                   // ligature: compatibility only
      {"\uac00", "\u1100\u1161"},             // Hangul syllable
      {"a\xff" "b\xe2\x82", "a\ufffd" "b\ufffd\ufffd"},  // bad bytes, one U+FFFD each
  };
  // The trace names the input, so a failing row can be told from the others that share this
  // assertion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(nfd(c.in), c.want);
  }
}

// The encoded surrogate ED A0 80 must give three replacement characters, not one, with the valid
// letters on both sides kept intact.
TEST(Unicode, CodePointsReplaceBadBytes) {
  EXPECT_EQ(codePoints("a\xc3\xa9\xed\xa0\x80z"), (std::u32string{U'a', U'\u00e9', kReplacementChar,
                                                                   kReplacementChar, kReplacementChar, U'z'}));
  EXPECT_EQ(toUtf8(U"\u00e9\U0001F600"), "\u00e9\U0001F600");
  // Encoding has the same fallback as decoding: a lone surrogate and a value past U+10FFFF each
  // turn into U+FFFD.
  EXPECT_EQ(toUtf8(std::u32string{0xD800, 0x110000}), "\ufffd\ufffd");
  // An overlong form, a surrogate and a cut sequence: one U+FFFD a byte, each one byte long.
  const std::string_view bad = "\xc0\xaf" "\xed\xa0\x80" "\xe2\x82";
  EXPECT_EQ(countCodePoints(bad), bad.size());
  // Stepping by one byte is right here because each bad byte is reported with size 1, so a caller
  // that advances by size visits them all.
  for (std::size_t i = 0; i < bad.size(); ++i) {
    CodePoint c = codePointAt(bad, i);
    EXPECT_EQ(c.cp, kReplacementChar);
    EXPECT_EQ(c.size, 1u);
  }
  EXPECT_EQ(countCodePoints("a\u00e9\u20ac\U0001F600"), 4u);
  EXPECT_TRUE(isValidUtf8("a\u00e9\u20ac\U0001F600\U0010FFFF"));
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_FALSE(isValidUtf8(bad.substr(0, 2)));  // overlong
  EXPECT_FALSE(isValidUtf8(bad.substr(2, 3)));  // surrogate
  EXPECT_FALSE(isValidUtf8(bad.substr(5)));     // cut short
  // These bytes would decode to 0x110000, the first value past the limit.
  EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80"));   // past U+10FFFF
  // The second argument is a byte offset: 1 skips the "a" and lands on the emoji's lead byte.
  CodePoint emoji = codePointAt("a\U0001F600", 1);
  EXPECT_EQ(emoji.cp, U'\U0001F600');
  EXPECT_EQ(emoji.size, 4u);
}

TEST(Unicode, Categories) {
  EXPECT_EQ(category(U'A'), Category::kLu);
  EXPECT_EQ(category(U'\u65e5'), Category::kLo);
  EXPECT_EQ(category(U'\u0301'), Category::kMn);
  EXPECT_EQ(category(U'-'), Category::kPd);
  EXPECT_EQ(category(U'\u00a0'), Category::kZs);
  EXPECT_EQ(category(0x110000), Category::kCn);
  EXPECT_TRUE(isNonspacingMark(U'\u0301'));
  EXPECT_FALSE(isNonspacingMark(U'\u0903'));  // spacing mark (Mc)
  EXPECT_FALSE(isNonspacingMark(U'e'));
  EXPECT_TRUE(isLetter(U'\u00df'));
  EXPECT_FALSE(isLetter(U'1'));
  for (char32_t cp : {U'a', U'Z', U'\u00e9', U'\u00df', U'\u00f8', U'\ufb01'}) {
    EXPECT_TRUE(isLatinLetter(cp)) << static_cast<unsigned>(cp);
  }
  // Cyrillic, Greek and Han letters must fail although they are letters, and so must a value
  // outside Unicode.
  for (char32_t cp : {U'1', U'-', U'\u0301', U'\u0430', U'\u03b1', U'\u65e5', char32_t{0x110000}}) {
    EXPECT_FALSE(isLatinLetter(cp)) << static_cast<unsigned>(cp);
  }
  EXPECT_TRUE(isPunctuation(U'\u201c'));
  EXPECT_FALSE(isPunctuation(U'$'));
}

TEST(Unicode, WhiteSpace) {
  for (char32_t cp : {U' ', U'\t', U'\n', U'\u00a0', U'\u2003', U'\u3000', U'\u2028'}) {
    EXPECT_TRUE(isUnicodeSpace(cp)) << static_cast<unsigned>(cp);
  }
  // Zero width space and U+FEFF do not count as white space, despite their names and look.
  for (char32_t cp : {U'x', U'\u200b', U'\ufeff', char32_t{0x110000}}) {
    EXPECT_FALSE(isUnicodeSpace(cp)) << static_cast<unsigned>(cp);
  }
}

TEST(Unicode, FirstStrongDirection) {
  using D = Direction;
  struct Case {
    const char* name;
    std::string in;
    // nullopt means that no strong character was found outside an isolate.
    std::optional<D> want;
  } cases[] = {
      {"empty", "", std::nullopt},
      {"digits and punctuation only", " 12, 34 \u2014 (5)!", std::nullopt},
      {"Latin", "Tide pools", D::kLeftToRight},
      {"Arabic after digits", "2024 \u0645\u062f\u064a\u0646\u0629", D::kRightToLeft},
      {"Hebrew", "\"\u05e9\u05dc\u05d5\u05dd\" world", D::kRightToLeft},
      {"Thaana", "\u078b\u07a8", D::kRightToLeft},
      {"Latin before Arabic", "Doha \u0645", D::kLeftToRight},
      {"Japanese", "\u65e5\u672c", D::kLeftToRight},
      {"an isolate is skipped", "\u2066" "abc\u2069 \u0645", D::kRightToLeft},
      {"nested isolates", "\u2067\u2068" "a\u2069\u0645\u2069" "b", D::kLeftToRight},
      {"an unclosed isolate hides the rest", "\u2068\u0645 b", std::nullopt},
      {"a stray closing isolate is ignored", "\u2069\u05e9", D::kRightToLeft},
      {"bad bytes are neutral", "\xff\xfe \u05e9", D::kRightToLeft},
  };
  // In the nested row the depth goes 1, 2, back to 1 after "a", and to 0 after the Arabic letter,
  // so "b" is the first character that counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstStrongDirection(c.in), c.want);
  }
}

}  // namespace
}  // namespace inkfold::text
