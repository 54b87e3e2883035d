#include <gtest/gtest.h>

#include "text/space.h"

namespace inkfold::text {
namespace {

TEST(Space, TrimAndCollapseUnicodeWhiteSpace) {
  struct Case {
    std::string in, trimmed, collapsed;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\n", "", ""},
      {"\xC2\xA0 a  b\xE3\x80\x80", "a  b", "a b"},
      {"x\r\ny", "x\r\ny", "x y"},
      {"\xE2\x80\x83lead", "lead", "lead"},
      {"bad\xFF \xC2", "bad\xFF \xC2", "bad\xFF \xC2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimSpace(c.in), c.trimmed);
    EXPECT_EQ(collapseSpace(c.in), c.collapsed);
  }
  EXPECT_EQ(lowerAscii("ÀB-c"), "Àb-c");
}

}  // namespace
}  // namespace inkfold::text
