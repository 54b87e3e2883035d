/*
 * Checks the ASCII helpers at the edges of their character ranges, with non-ASCII bytes mixed in
 * to show that they neither fold nor count as white space.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

namespace inkfold::text {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  // The literals are split after \x80 because a hex escape takes in every hex digit that follows,
  // and B is one.
  EXPECT_EQ(lowerAscii("\xC3\x80" "B-c[@Z]"), "\xC3\x80" "b-c[@z]");  // "À" keeps its bytes
  EXPECT_EQ(lowerAscii('Q'), 'q');
  EXPECT_EQ(lowerAscii('\xC3'), '\xC3');
  EXPECT_EQ(lowerAscii(U'Z'), U'z');
  EXPECT_EQ(lowerAscii(U'\u00C0'), U'\u00C0');
  struct Case {
    std::string_view a, b;
    bool equal, aStartsWithB, aEndsWithB;
  };
  const Case cases[] = {
      {"", "", true, true, true},
      {"Content-Type", "content-type", true, true, true},
      {"TEXT/HTML", "text/", false, true, false},
      {"page.EPUB", ".epub", false, false, true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, false, false},  // É and é differ: not ASCII
      {"@", "`", false, false, false},  // the bytes next to A-Z and a-z
      {"[", "{", false, false, false},
      {"ab", "abc", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
    EXPECT_EQ(equalNoCase(c.a, c.b), c.equal);
    // Swapping the arguments puts the shorter string on either side, as with "ab" and "abc"; the
    // prefix and suffix results hold for one order only.
    EXPECT_EQ(equalNoCase(c.b, c.a), c.equal);
    EXPECT_EQ(startsWithNoCase(c.a, c.b), c.aStartsWithB);
    EXPECT_EQ(endsWithNoCase(c.a, c.b), c.aEndsWithB);
  }
}

TEST(Ascii, Classes) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('a'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
  // Mostly the characters just outside the accepted ranges: '/' and ':' enclose 0-9, '@' and '`'
  // come before the letters, 'G' and 'g' after them.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xC3'}) EXPECT_EQ(hexDigitValue(c), -1) << c;
  EXPECT_TRUE(isAsciiLetter('z') && isAsciiLetter('A') && !isAsciiLetter('@') && !isAsciiLetter('\xC3'));
  // The web's white space has no vertical tab; Unicode's White_Space has.
  for (char c : {'\t', '\n', '\f', '\r', ' '}) EXPECT_TRUE(isAsciiSpace(c) && isAsciiWhiteSpace(c)) << int{c};
  EXPECT_FALSE(isAsciiSpace('\v'));
  EXPECT_TRUE(isAsciiWhiteSpace('\v'));
  // U+0085 and U+00A0 are Unicode white space, but as single bytes they can be part of another
  // UTF-8 character: "à" is C3 A0, and trimming A0 would cut it in half.
  for (char c : {'\0', '\x1C', '\x1F', 'x', '\x85', '\xA0'}) EXPECT_FALSE(isAsciiSpace(c) || isAsciiWhiteSpace(c));
  EXPECT_EQ(trimAsciiSpace("\f\t a b \r\n"), "a b");
  EXPECT_EQ(trimAsciiSpace("\va\v"), "\va\v");
  EXPECT_EQ(trimAsciiSpace("\xC2\xA0x"), "\xC2\xA0x");
  EXPECT_EQ(trimHttpSpace("\t 7 \t"), "7");
  EXPECT_EQ(trimHttpSpace("\r\n7\f"), "\r\n7\f");
}

}  // namespace
}  // namespace inkfold::text
