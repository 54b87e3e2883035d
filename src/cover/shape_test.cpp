#include "cover/shape.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "cover/breaks.h"
#include "cover/cover.h"
#include "cover/fallback.h"
#include "cover/layout.h"
#include "text/unicode.h"

namespace inkfold::cover {
namespace {

TEST(Paragraph, DirectionFromTheFirstStrongCharacter) {
  struct Case {
    const char32_t* text;
    Direction direction;
    const char* language;
  } cases[] = {
      {U"\u0627\u0644\u0631\u0628\u064A\u0639", Direction::kRightToLeft, "ar"},
      {U"BBC: \u0627\u0644\u0631\u0628\u064A\u0639", Direction::kLeftToRight, "ar"},
      {U"2024 \u05E9\u05DC\u05D5\u05DD world", Direction::kRightToLeft, "he"},  // digits are not strong
      {U"\u00AB\u05E9\u05DC\u05D5\u05DD\u00BB", Direction::kRightToLeft, "he"},
      {U"\u6771\u4EAC\u306E\u5929\u6C17", Direction::kLeftToRight, "ja"},
      {U"\u6771\u4EAC", Direction::kLeftToRight, "zh-cn"},
      {U"\uC11C\uC6B8 \u6F22\u5B57", Direction::kLeftToRight, "ko"},
      {U"News \u0907\u0938", Direction::kLeftToRight, "hi"},
      {U"Hello", Direction::kLeftToRight, ""},
      {U"123 !", Direction::kLeftToRight, ""},
      {U"", Direction::kLeftToRight, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toUtf8(c.text));
    Paragraph p = paragraphOf(c.text);
    EXPECT_EQ(p.direction, c.direction);
    EXPECT_EQ(p.language, c.language);
  }
}

// The article's language lays out a text written in its script, and any text
// whose letters suggest no language; other texts keep the language their
// letters suggest.
TEST(Paragraph, ArticleLanguageWhereItsScriptIsWritten) {
  struct Case {
    const char32_t* text;
    const char* article;
    const char* language;
  } cases[] = {
      {U"\u041c\u043e\u0441\u043a\u0432\u0430", "ru", "ru"},
      {U"Hello", "de", "de"},
      {U"2024", "ru", "ru"},
      {U"Hello", "ja", "ja"},                                      // an English title in a Japanese article
      {U"\u6771\u4EAC\u306E\u5929\u6C17", "en", "ja"},          // a Japanese title in an English one
      {U"\u6771\u4EAC", "ja", "ja"},                               // Han alone is Japanese in a Japanese article
      {U"\u6771\u4EAC", "ja-JP", "ja-JP"},
      {U"\u6771\u4EAC", "zh-TW", "zh-TW"},
      {U"\u6771\u4EAC", "ko", "ko"},
      {U"\u6771\u4EAC", "", "zh-cn"},
      {U"\u0645\u0631\u062D\u0628\u0627", "fa", "fa"},
      {U"\u0645\u0631\u062D\u0628\u0627", "he", "ar"},
      {U"Hello", "", ""},
      {U"Hello", "xx", ""},           // ICU knows no script of it
      {U"Hello", "!!not a tag", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::toUtf8(c.text) + " in " + c.article);
    EXPECT_EQ(paragraphOf(c.text, c.article).language, c.language);
  }
}

// The first character of each cluster of the shaped line, left to right.
std::vector<std::size_t> shapedOrder(const ShapedLine& line) {
  std::vector<std::size_t> out;
  for (const ShapedGlyph& g : line.glyphs)
    if (out.empty() || out.back() != g.cluster) out.push_back(g.cluster);
  return out;
}

// FriBidi's visual order of the line's characters, each given as the first
// character of the cluster it is drawn in.
std::vector<std::size_t> fribidiOrder(std::u32string_view line, Direction direction, const ShapedLine& shaped) {
  std::vector<std::size_t> starts;
  for (const ShapedGlyph& g : shaped.glyphs) starts.push_back(g.cluster);
  std::sort(starts.begin(), starts.end());
  std::vector<FriBidiChar> chars(line.begin(), line.end());
  std::vector<FriBidiChar> visual(line.size());
  std::vector<FriBidiStrIndex> toLogical(line.size());
  FriBidiParType base = direction == Direction::kRightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  EXPECT_NE(fribidi_log2vis(chars.data(), static_cast<FriBidiStrIndex>(chars.size()), &base, visual.data(), nullptr,
                            toLogical.data(), nullptr),
            0);
  std::vector<std::size_t> out;
  for (FriBidiStrIndex logical : toLogical) {
    std::size_t start = *(std::upper_bound(starts.begin(), starts.end(), static_cast<std::size_t>(logical)) - 1);
    if (out.empty() || out.back() != start) out.push_back(start);
  }
  return out;
}

TEST(Shape, GlyphsFollowFriBidisVisualOrder) {
  struct Case {
    const char* name;
    const char32_t* line;
    Direction direction;
  } cases[] = {
      {"Arabic", U"\u0627\u0644\u0631\u0628\u064A\u0639 \u064A\u0635\u0644 \u0645\u0628\u0643\u0631\u0627", Direction::kRightToLeft},
      {"Arabic with Latin, digits and brackets", U"\u062A\u0642\u0631\u064A\u0631 BBC News (2024) \u0639\u0646 \u0627\u0644\u0631\u0628\u064A\u0639",
       Direction::kRightToLeft},
      {"Hebrew", U"\u05D4\u05D0\u05D1\u05D9\u05D1 \u05DE\u05D2\u05D9\u05E2 \u05DE\u05D5\u05E7\u05D3\u05DD", Direction::kRightToLeft},
      {"Hebrew with points", U"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD", Direction::kRightToLeft},
      {"Urdu", U"\u067E\u0627\u06A9\u0633\u062A\u0627\u0646 \u0645\u06CC\u06BA \u0628\u06C1\u0627\u0631", Direction::kRightToLeft},
      {"Arabic inside a left-to-right line", U"News: \u0627\u0644\u0631\u0628\u064A\u0639 \u064A\u0635\u0644 today", Direction::kLeftToRight},
  };
  Face face = faceFor(titleFont(), 104);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapedLine shaped = shapeLine(face, Paragraph{c.direction, "", {}}, c.line);
    ASSERT_FALSE(shaped.glyphs.empty());
    EXPECT_EQ(shapedOrder(shaped), fribidiOrder(c.line, c.direction, shaped));
    // Glyphs stand left to right without overlapping pens.
    for (std::size_t i = 1; i < shaped.glyphs.size(); ++i) EXPECT_GE(shaped.glyphs[i].x, shaped.glyphs[i - 1].x);
  }
}

TEST(Shape, RightToLeftLineWithALatinWord) {
  // "shalom abc olam": the Hebrew words read from the right, the Latin one from the left, in the middle.
  const std::u32string line = U"\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD";
  ShapedLine shaped = shapeLine(faceFor(titleFont(), 104), Paragraph{Direction::kRightToLeft, "", {}}, line);
  std::vector<std::size_t> order = shapedOrder(shaped);
  EXPECT_EQ(order, (std::vector<std::size_t>{12, 11, 10, 9, 8, 5, 6, 7, 4, 3, 2, 1, 0}));
}

TEST(Shape, LatinKeepsKerningAndItsLetters) {
  Face face = faceFor(titleFont(), 140);
  EXPECT_LT(textWidth(face, U"AV"), textWidth(face, U"A") + textWidth(face, U"V"));
  // No f-ligatures: each letter is its own glyph, as the covers were drawn before shaping.
  ShapedLine line = shapeLine(face, Paragraph{}, U"office flight");
  ASSERT_EQ(line.glyphs.size(), 13u);
  for (std::size_t i = 0; i < line.glyphs.size(); ++i) EXPECT_EQ(line.glyphs[i].cluster, i);
  // Marks take no advance of their own.
  EXPECT_EQ(textWidth(face, U"e\u0301"), textWidth(face, U"e"));
}

TEST(Fallback, FindsOnlyFacesWithEveryCharacter) {
  const FallbackFonts& fonts = FallbackFonts::installed();
  EXPECT_EQ(fonts.find(Weight::kBold, "", U""), nullptr);
  EXPECT_EQ(fonts.find(Weight::kBold, "", U"\uFFFF"), nullptr);  // a noncharacter no font has
  const Font* tokyo = fonts.find(Weight::kBold, "ja", U"\u6771\u4EAC");
  if (tokyo == nullptr) GTEST_SKIP() << "no installed font has CJK ideographs (Debian package fonts-noto-cjk)";
  EXPECT_TRUE(tokyo->has(U'\u6771') && tokyo->has(U'\u4EAC'));
  EXPECT_EQ(tokyo->weight(), Weight::kBold);
  // Loaded once: the same face again for other characters it has.
  EXPECT_EQ(fonts.find(Weight::kBold, "ja", U"\u5929"), tokyo);
  EXPECT_EQ(fonts.find(Weight::kBold, "ja", U"\u6771\uFFFF"), nullptr);
}

TEST(Fallback, SharedBetweenThreads) {
  // Covers in several scripts drawn at once come out as when drawn alone.
  const char* titles[] = {"\u6771\u4EAC\u306E\u5929\u6C17", "\u0907\u0938 \u0938\u093E\u0932", "\u0E02\u0E48\u0E32\u0E27\u0E44\u0E17\u0E22",
                          "\uC11C\uC6B8\uC758 \uBD04"};
  std::vector<std::string> alone;
  for (const char* t : titles) alone.push_back(Render(t, t, "", nullptr, device::DefaultProfile).value());
  std::vector<std::string> together(std::size(titles) * 2);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < together.size(); ++i) {
    threads.emplace_back([&, i] {
      const char* t = titles[i % std::size(titles)];
      together[i] = Render(t, t, "", nullptr, device::DefaultProfile).value();
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i % std::size(titles)]) << i;
}

TEST(Breaks, KoreanKeepsWordsWhole) {
  const std::u32string text = U"\uC11C\uC6B8\uC758 \uBD04\uC774";
  EXPECT_EQ(lineBreaks(text, "ko"), (std::vector<std::size_t>{4, 6}));
  EXPECT_EQ(lineBreaks(text, ""), (std::vector<std::size_t>{1, 2, 4, 5, 6}));
  EXPECT_TRUE(lineBreaks(U"", "ko").empty());
}

// In a Korean article, a title in Hanja keeps its words whole too.
TEST(Breaks, WrapUsesTheArticlesLanguage) {
  const Face face = faceFor(titleFont(), 104);
  const std::u32string word = U"\u6F22\u5B57\u6F22\u5B57";
  const std::string text = text::toUtf8(word + U" " + word);
  const int width = textWidth(face, word + U" \u6F22");
  EXPECT_EQ(wrap(face, text, width, "ko"), (std::vector<std::string>{text::toUtf8(word), text::toUtf8(word)}));
  EXPECT_EQ(wrap(face, text, width, "").front(), text::toUtf8(word + U" \u6F22"));
}

TEST(Breaks, GraphemeClusters) {
  EXPECT_EQ(graphemeBreaks(U"e\u0301a"), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(graphemeBreaks(U"\U0001F468\u200D\U0001F469"), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(graphemeBreaks(U""), (std::vector<std::size_t>{0}));
}

TEST(Truncate, CutsBetweenGraphemeClusters) {
  // Base letters with combining accents: the shortened text never ends in a bare base letter.
  std::string accents;
  for (int i = 0; i < 80; ++i) accents += "e\u0301";
  std::string cut = truncate(textFont(), accents, 600, 54);
  ASSERT_TRUE(cut.ends_with("\u2026"));
  EXPECT_TRUE(cut.substr(0, cut.size() - 3).ends_with("\u0301")) << cut;
}

}  // namespace
}  // namespace inkfold::cover
