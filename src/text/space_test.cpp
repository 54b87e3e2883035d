/*
 * Runs one table through the UTF-8 functions and the code point overload of trimSpace, so both
 * forms must agree, even on bad bytes.
 */
#include <gtest/gtest.h>

#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::text {
namespace {

TEST(Space, TrimAndCollapseUnicodeWhiteSpace) {
  struct Case {
    std::string in, leading, trimmed, collapsed;
  };
  // In the row "\x80\xC2\xA0" the no-break space goes but the stray 80 before it stays, although
  // the backward search passes over bytes of that form.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\n\v", "", "", ""},
      {"\xC2\xA0 a  b\xE3\x80\x80", "a  b\xE3\x80\x80", "a  b", "a b"},
      {"x\r\ny", "x\r\ny", "x\r\ny", "x y"},
      {"\xE2\x80\x83lead", "lead", "lead", "lead"},
      {"bad\xFF \xC2", "bad\xFF \xC2", "bad\xFF \xC2", "bad\xFF \xC2"},
      // Zero-width space and BOM are no White_Space; a bad byte before a space stays.
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF",
       "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      {"\x80\xC2\xA0", "\x80\xC2\xA0", "\x80", "\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimLeadingSpace(c.in), c.leading);
    EXPECT_EQ(trimSpace(c.in), c.trimmed);
    EXPECT_EQ(collapseSpace(c.in), c.collapsed);
    // A text is blank exactly when trimming leaves nothing.
    EXPECT_EQ(isBlank(c.in), c.trimmed.empty());
    EXPECT_EQ(trimSpace(codePoints(c.in)), codePoints(c.trimmed));
  }
}

}  // namespace
}  // namespace inkfold::text
