#include "cover/cover.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "assets/convert.h"
#include "core/testing/png.h"
#include "cover/fallback.h"
#include "cover/layout.h"
#include "text/unicode.h"

namespace inkfold::cover {
namespace {

constexpr device::Profile kProfile = device::DefaultProfile;
constexpr char kEllipsis[] = "\u2026";

// The decoded grey cover.
assets::Gray decodeCover(const std::string& jpeg) {
  auto pic = assets::decode(jpeg);
  EXPECT_TRUE(pic) << (pic ? "" : pic.error().message());
  return pic ? assets::ToGray(*pic) : assets::Gray{};
}

int at(const assets::Gray& g, int x, int y) { return g.pix[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)]; }

// Mean grey of a rectangle.
double mean(const assets::Gray& g, assets::Rect r) {
  double sum = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) sum += at(g, x, y);
  return sum / ((r.x1 - r.x0) * (r.y1 - r.y0));
}

using Rgba = std::array<std::uint8_t, 4>;

assets::Picture photoOf(int w, int h, Rgba (*fn)(int x, int y, int w, int h)) {
  assets::Picture p{0, 0, w, h, assets::PixelLayout::kRGBA8, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto px = fn(x, y, w, h);
      p.pix.insert(p.pix.end(), px.begin(), px.end());
    }
  return p;
}

// A landscape: dark sky band over a lighter ground, with black borders at the
// sides that a crop to the photo area's shape removes.
assets::Picture widePhoto() {
  return photoOf(3000, 1000, [](int x, int y, int w, int) -> Rgba {
    if (x < 200 || x >= w - 200) return {0, 0, 0, 255};
    return y < 500 ? Rgba{60, 60, 60, 255} : Rgba{200, 200, 200, 255};
  });
}

TEST(Render, IsAGreyJpegOfTheCoverSizeAtQuality85) {
  assets::Picture photo = widePhoto();
  const assets::Picture* none = nullptr;
  for (const assets::Picture* p : {none, static_cast<const assets::Picture*>(&photo)}) {
    SCOPED_TRACE(p ? "photo" : "plain");
    auto jpeg = Render("A Title", "Example News", "3 March 2024", p, kProfile);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    const std::string& d = *jpeg;
    std::size_t sof = d.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    EXPECT_EQ((static_cast<std::uint8_t>(d[sof + 5]) << 8) | static_cast<std::uint8_t>(d[sof + 6]), 1872);
    EXPECT_EQ((static_cast<std::uint8_t>(d[sof + 7]) << 8) | static_cast<std::uint8_t>(d[sof + 8]), 1404);
    EXPECT_EQ(d[sof + 9], 1);
    // Quality 85 scales the standard luminance table's first entry (16) to 5.
    std::size_t dqt = d.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    EXPECT_EQ(d[dqt + 5], 5);
  }
  device::Profile small = kProfile;
  small.CoverWidth = 300, small.CoverHeight = 400;
  assets::Gray g = decodeCover(*Render("T", "S", "D", nullptr, small));
  EXPECT_EQ(g.width, 300);
  EXPECT_EQ(g.height, 400);
}

TEST(Render, PlainLayout) {
  assets::Gray g = decodeCover(*Render("Short", "Example News", "3 March 2024", nullptr, kProfile));
  // Band 208 pixels tall, black away from the site name, white below.
  EXPECT_LT(at(g, 1300, 10), 8);
  EXPECT_LT(at(g, 1300, 200), 8);
  EXPECT_GT(at(g, 1300, 215), 247);
  // Site name in white on the band: left part of the band has white ink.
  EXPECT_GT(mean(g, {100, 70, 600, 125}), 40);
  // One title line at 140: top 358, bottom 358 + A + D; the rule follows ⌊3m/4⌋ = 75 lower.
  Face face = faceFor(titleFont(), 140);
  int rule = 358 + face.ascent + face.descent + 75;
  EXPECT_LT(mean(g, {104, rule + 1, 446, rule + 7}), 8);
  EXPECT_GT(mean(g, {460, rule + 1, 600, rule + 7}), 247);
  // The date sits on baseline rule + 100, in black ink.
  EXPECT_LT(mean(g, {100, rule + 60, 500, rule + 100}), 230);
  // Nothing under the date.
  EXPECT_GT(mean(g, {0, rule + 130, 1404, 1872}), 254);

  assets::Gray noSite = decodeCover(*Render("Short", "", "", nullptr, kProfile));
  EXPECT_LT(mean(noSite, {0, 0, 1404, 208}), 2);  // empty band
  EXPECT_GT(mean(noSite, {0, rule + 20, 1404, 1872}), 254);  // no date
}

TEST(Render, PhotoLayout) {
  assets::Picture photo = widePhoto();
  assets::Gray g = decodeCover(*Render("Short", "Example News", "3 March 2024", &photo, kProfile));
  // The photo fills 1404 × 1123 with the black side borders cropped away.
  EXPECT_NEAR(mean(g, {0, 20, 40, 500}), 60, 3);
  EXPECT_NEAR(mean(g, {1364, 20, 1404, 500}), 60, 3);
  EXPECT_NEAR(mean(g, {0, 700, 1404, 1110}), 200, 3);
  EXPECT_GT(mean(g, {0, 1124, 1404, 1180}), 253);
  // Subtitle baseline 1726 − D: its ink lies between the title space and the margin.
  EXPECT_LT(mean(g, {100, 1680, 700, 1726}), 235);
  EXPECT_GT(mean(g, {0, 1730, 1404, 1872}), 253);

  // A transparent photograph shows white.
  assets::Picture clear = photoOf(600, 400, [](int, int, int, int) -> Rgba { return {0, 0, 0, 0}; });
  assets::Gray c = decodeCover(*Render("Short", "", "", &clear, kProfile));
  EXPECT_GT(mean(c, {0, 0, 1404, 1123}), 254);
}

// A cover begun before its photograph is known ends byte for byte as Render
// draws it: whether the photograph came as expected or not, and with the
// photograph fitted ahead (a fit of another size is not used).
TEST(Sketch, FinishesAsRenderDraws) {
  assets::Picture photo = widePhoto();
  const assets::Gray grey = assets::ToGray(photo);
  assets::Picture greyPhoto{0, 0, grey.width, grey.height, assets::PixelLayout::kGray8, grey.pix};
  const assets::Gray fitted = FitPhoto(grey, kProfile);
  device::Profile small = kProfile;
  small.CoverWidth = 300, small.CoverHeight = 400;
  const assets::Gray wrongSize = FitPhoto(grey, small);
  struct Case {
    const char* name;
    bool begunWithPhoto;
    const assets::Picture* photo;
    const assets::Gray* fitted;
  } cases[] = {
      {"plain as begun", false, nullptr, nullptr},
      {"photo as begun", true, &photo, nullptr},
      {"photo came though not expected", false, &photo, nullptr},
      {"photo expected, none came", true, nullptr, nullptr},
      {"grey photo fitted ahead", true, &greyPhoto, &fitted},
      {"fitted ahead, not expected", false, &greyPhoto, &fitted},
      {"a fit of the wrong size", true, &greyPhoto, &wrongSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto want = Render("A Title", "Example News", "3 March 2024", c.photo, kProfile, "en");
    ASSERT_TRUE(want);
    Sketch sketch = Begin("A Title", "Example News", "3 March 2024", c.begunWithPhoto, kProfile, "en");
    auto got = Finish(std::move(sketch), c.photo, c.fitted);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == *want);
  }
}

TEST(DrawPhoto, CropsAroundTheCentreAndFills) {
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"wide", 3000, 1000}, {"tall", 1000, 3000}, {"small", 400, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Black frame 10 % thick around mid grey: cropping cuts only the long sides' frame.
    assets::Picture p = photoOf(c.w, c.h, [](int x, int y, int w, int h) -> Rgba {
      bool frame = x < w / 10 || x >= w - w / 10 || y < h / 10 || y >= h - h / 10;
      std::uint8_t v = frame ? 0 : 128;
      return {v, v, v, 255};
    });
    assets::Gray canvas{1404, 1123, assets::Pixels(1404 * 1123, 255)};
    drawPhoto(canvas, {0, 0, 1404, 1123}, p);
    EXPECT_NEAR(mean(canvas, {600, 500, 800, 600}), 128, 2);
    if (std::string(c.name) == "wide") {
      EXPECT_LT(at(canvas, 700, 5), 5);   // frame kept at top
      EXPECT_GT(at(canvas, 5, 560), 120);  // cut at the sides
    } else if (std::string(c.name) == "tall") {
      EXPECT_LT(at(canvas, 5, 560), 5);
      EXPECT_GT(at(canvas, 700, 5), 120);
    } else {
      EXPECT_LT(at(canvas, 5, 560), 5);  // 400 × 300 is close to the area's shape: all of the frame shows
      EXPECT_LT(at(canvas, 700, 5), 5);
    }
  }
}

TEST(Subtitle, JoinsTrimmedParts) {
  struct Case {
    const char* site;
    const char* date;
    const char* want;
  } cases[] = {
      {"Example News", "3 March 2024", "Example News \u00B7 3 March 2024"},
      {"  Example  ", "", "Example"},
      {" \t", "3 March 2024 ", "3 March 2024"},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(subtitle(c.site, c.date), c.want);
}

TEST(Metrics, WholePixelsFromTheFont) {
  Face f = faceFor(textFont(), 46);
  EXPECT_EQ(f.ascent + f.descent, 54);
  Face title = faceFor(titleFont(), 104);
  EXPECT_EQ(linePitch(title), (title.ascent + title.descent) * 118 / 100);
  EXPECT_GT(textWidth(title, U"WWW"), textWidth(title, U"iii"));
  EXPECT_EQ(textWidth(title, U""), 0);
}

TEST(Wrap, GreedyAtBreakOpportunities) {
  Face f = faceFor(titleFont(), 50);
  // Each case wraps text at the width of fitTo.
  struct Case {
    const char* name;
    const char* text;
    const char32_t* fitTo;
    std::vector<std::string> want;
  } cases[] = {
      {"words", "aaaa bbbb cccc", U"aaaa bbbb", {"aaaa bbbb", "cccc"}},
      {"white space runs", "  aaaa \n\t bbbb  ", U"aaaa bbbb", {"aaaa bbbb"}},
      {"blank", " \t ", U"aaaa", {}},
      {"after a hyphen", "well-known words", U"well-kno", {"well-", "known", "words"}},
      {"at a soft hyphen, shown", "Donau\u00ADdampf\u00ADschiff", U"Donaudampf-", {"Donau\u00ADdampf-", "schiff"}},
      {"between ideographs", "\u6771\u4EAC\u306E\u5929\u6C17", U"\u6771\u4EAC\u306E", {"\u6771\u4EAC\u306E", "\u5929\u6C17"}},
      // No line starts with an ideographic full stop: it goes with the character before it.
      {"ideographic full stop", "\u6771\u4EAC\u3002\u5929\u6C17", U"\u6771\u4EAC", {"\u6771", "\u4EAC\u3002", "\u5929\u6C17"}},
      // Korean keeps its words whole: ICU alone would put the first syllable of the second word on the first line.
      {"Korean words", "\uC11C\uC6B8\uC758 \uBD04\uC774", U"\uC11C\uC6B8\uC758 \uBD04", {"\uC11C\uC6B8\uC758", "\uBD04\uC774"}},
      // Thai has no spaces: its words come from ICU's dictionary.
      {"Thai words", "\u0E24\u0E14\u0E39\u0E43\u0E1A\u0E44\u0E21\u0E49\u0E1C\u0E25\u0E34\u0E21\u0E32\u0E16\u0E36\u0E07",
       U"\u0E24\u0E14\u0E39\u0E43\u0E1A\u0E44\u0E21\u0E49\u0E1C\u0E25\u0E34",
       {"\u0E24\u0E14\u0E39\u0E43\u0E1A\u0E44\u0E21\u0E49\u0E1C\u0E25\u0E34", "\u0E21\u0E32\u0E16\u0E36\u0E07"}},
      // Lines hold the characters in reading order, whatever the direction.
      {"Arabic", "\u0627\u0644\u0631\u0628\u064A\u0639 \u064A\u0635\u0644 \u0645\u0628\u0643\u0631\u0627",
       U"\u0627\u0644\u0631\u0628\u064A\u0639 \u064A\u0635\u0644",
       {"\u0627\u0644\u0631\u0628\u064A\u0639 \u064A\u0635\u0644", "\u0645\u0628\u0643\u0631\u0627"}},
      // ICU keeps a closing quote and an opening bracket together; too wide as one piece, they part at the space.
      {"quote before bracket", "\u201CQuoted\u201D (brackets)", U"\u201CQuoted\u201D (bra", {"\u201CQuoted\u201D", "(brackets)"}},
      // A word wider than the line is cut into the longest heads that fit with a hyphen.
      {"long word", "ab mmmmmmmmmm cd", U"mmmm", {"ab", "mmm-", "mmm-", "mmmm", "cd"}},
      // A character wider than the line still makes a line of its own.
      {"wide characters", "WW", U"", {"W-", "W"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int width = *c.fitTo != U'\0' ? textWidth(f, c.fitTo) : 5;
    EXPECT_EQ(wrap(f, c.text, width), c.want);
  }
}

TEST(Wrap, CutsOnlyAWordWiderThanTheLineWithAHyphen) {
  const std::u32string compound = U"Donaudampfschifffahrtsgesellschaftskapit\u00E4n";
  Face f = faceFor(titleFont(), 140);
  ASSERT_GT(textWidth(f, compound), 1204);
  std::vector<std::string> lines = wrap(f, "Ein " + text::toUtf8(compound) + " erz\u00E4hlt", 1204);
  ASSERT_GE(lines.size(), 4u);
  // The short word before it keeps a line of its own rather than taking a piece of the compound.
  EXPECT_EQ(lines.front(), "Ein");
  std::u32string rejoined;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::u32string line = text::codePoints(lines[i]);
    EXPECT_LE(textWidth(f, line), 1204);
    if (line.back() != U'-') {
      rejoined += line + (i + 1 < lines.size() ? U" " : U"");
      continue;
    }
    line.pop_back();
    // The longest head: one more letter and the hyphen would not fit.
    ASSERT_LT(rejoined.size() + line.size(), compound.size());
    EXPECT_GT(textWidth(f, line + compound[rejoined.size() + line.size()] + U"-"), 1204);
    rejoined += line;
  }
  EXPECT_EQ(rejoined, compound + U" erz\u00E4hlt");
  // Words that fit are never cut.
  for (const std::string& line : wrap(f, "Die Donau erz\u00E4hlt von Schiffen und Kapit\u00E4nen", 1204)) {
    EXPECT_FALSE(line.ends_with("-")) << line;
  }
  // At a size where the compound fits, it stays whole.
  int size = 140;
  while (textWidth(faceFor(titleFont(), size), compound) > 1204) size -= 4;
  const std::string word = text::toUtf8(compound);
  EXPECT_EQ(wrap(faceFor(titleFont(), size), word, 1204), std::vector<std::string>{word});
}

TEST(Wrap, CutsBetweenGraphemeClusters) {
  // e + combining acute, and Devanagari consonants joined by a virama: no line starts with a mark.
  Face f = faceFor(titleFont(), 104);
  std::string accents;
  for (int i = 0; i < 30; ++i) accents += "e\u0301";
  std::string conjuncts;
  for (int i = 0; i < 20; ++i) conjuncts += "\u0915\u094D\u0937";  // क्ष
  for (const std::string& word : {accents, conjuncts}) {
    std::vector<std::string> lines = wrap(f, word, 400);
    ASSERT_GT(lines.size(), 1u);
    std::string rejoined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::u32string line = text::codePoints(lines[i]);
      EXPECT_NE(line.front(), U'\u0301');
      EXPECT_NE(line.front(), U'\u094D');
      rejoined += i + 1 < lines.size() ? lines[i].substr(0, lines[i].size() - 1) : lines[i];
    }
    EXPECT_EQ(rejoined, word);
  }
}

TEST(Truncate, EndsInAnEllipsisWhenTooWide) {
  const Font& font = textFont();
  Face f = faceFor(font, 54);
  EXPECT_EQ(truncate(font, "Example", 1204, 54), "Example");
  std::string longName(200, 'x');
  std::string cut = truncate(font, longName, 1204, 54);
  EXPECT_TRUE(cut.ends_with(kEllipsis));
  EXPECT_LE(textWidth(f, text::codePoints(cut)), 1204);
  EXPECT_GT(textWidth(f, text::codePoints(cut.substr(0, cut.size() - 3) + "xx" + kEllipsis)), 1204);
  // A trailing " …" is dropped before shortening, and blanks before the new ellipsis go.
  int width = textWidth(f, U"abc d\u2026");
  EXPECT_EQ(truncate(font, "abc defgh \u2026", width, 54), std::string("abc d") + kEllipsis);
  EXPECT_EQ(truncate(font, "abc     defgh", textWidth(f, U"abc  \u2026"), 54), std::string("abc") + kEllipsis);
}

TEST(FitTitle, SizesLinesAndEllipsis) {
  FittedTitle empty = fitTitle(" \n ", 1204, 496, 104, 52);
  EXPECT_EQ(empty.lines, std::vector<std::string>{"Untitled"});
  EXPECT_EQ(empty.face.size, 104);
  FittedTitle spaced = fitTitle("A   spaced \t title", 1204, 1314, 140, 64);
  EXPECT_EQ(spaced.lines, std::vector<std::string>{"A spaced title"});
  EXPECT_EQ(spaced.face.size, 140);

  // A title too long for the space at 104 drops to the largest size at which it fits.
  std::string words = "Words that take several lines on the cover of the book at this size, even more than four of them";
  auto needed = [&](int size) {
    Face f = faceFor(titleFont(), size);
    return static_cast<int>(wrap(f, words, 1204).size()) * linePitch(f);
  };
  ASSERT_GT(needed(104), 496);
  FittedTitle fitted = fitTitle(words, 1204, 496, 104, 52);
  EXPECT_LE(needed(fitted.face.size), 496);
  EXPECT_GT(needed(fitted.face.size + 4), 496);
  EXPECT_EQ(fitted.face.size % 4, 0);

  std::string longTitle;
  for (int i = 0; i < 60; ++i) longTitle += "long title words ";
  FittedTitle cut = fitTitle(longTitle, 1204, 496, 104, 52);
  EXPECT_EQ(cut.face.size, 52);
  EXPECT_EQ(static_cast<int>(cut.lines.size()), 496 / linePitch(cut.face));
  // The last kept line keeps its words and gains " …" when that fits, else it is cut to end in "…".
  std::string kept = wrap(cut.face, longTitle, 1204)[cut.lines.size() - 1] + " \u2026";
  if (textWidth(cut.face, text::codePoints(kept)) <= 1204) {
    EXPECT_EQ(cut.lines.back(), kept);
  } else {
    EXPECT_TRUE(cut.lines.back().ends_with(kEllipsis) && !cut.lines.back().ends_with(" \u2026")) << cut.lines.back();
  }
  for (const std::string& l : cut.lines) EXPECT_LE(textWidth(cut.face, text::codePoints(l)), 1204);

  FittedTitle oneLine = fitTitle(longTitle, 1204, 0, 104, 52);
  ASSERT_EQ(oneLine.lines.size(), 1u);
  EXPECT_TRUE(oneLine.lines[0].ends_with(kEllipsis));
}

// The JPEG's marker segments up to the start of the scan: marker → payload.
std::vector<std::pair<int, std::string>> segments(const std::string& d) {
  std::vector<std::pair<int, std::string>> out;
  std::size_t at = 2;  // after SOI
  while (at + 4 <= d.size() && static_cast<std::uint8_t>(d[at]) == 0xFF) {
    int marker = static_cast<std::uint8_t>(d[at + 1]);
    std::size_t len = (static_cast<std::uint8_t>(d[at + 2]) << 8) | static_cast<std::uint8_t>(d[at + 3]);
    out.emplace_back(marker, d.substr(at + 4, len - 2));
    if (marker == 0xDA) break;
    at += 2 + len;
  }
  return out;
}

TEST(Render, BaselineOneComponentAtQuality85) {
  // The standard luminance table in zig-zag order, as a DQT segment lists it.
  constexpr std::array<int, 64> kLuma = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                                         26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                                         56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                                         95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  auto jpeg = Render("A Title", "Example News", "3 March 2024", nullptr, kProfile);
  ASSERT_TRUE(jpeg) << jpeg.error().message();
  ASSERT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
  int frames = 0, tables = 0;
  for (const auto& [marker, body] : segments(*jpeg)) {
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      ++frames;
      EXPECT_EQ(marker, 0xC0) << "not a baseline frame";
      EXPECT_EQ(body[0], 8);  // sample precision
    }
    if (marker != 0xDB) continue;
    // One or more tables: precision/id byte, then 64 entries.
    for (std::size_t t = 0; t + 65 <= body.size(); t += 65, ++tables) {
      ASSERT_EQ(body[t] >> 4, 0) << "8-bit table";
      if ((body[t] & 0x0F) != 0) continue;
      for (int k = 0; k < 64; ++k) {
        int want = std::clamp((kLuma[static_cast<std::size_t>(k)] * (200 - 2 * 85) + 50) / 100, 1, 255);
        EXPECT_EQ(static_cast<std::uint8_t>(body[t + 1 + static_cast<std::size_t>(k)]), want) << "entry " << k;
      }
    }
  }
  EXPECT_EQ(frames, 1);
  EXPECT_GE(tables, 1);
}

TEST(Layout, PositionsOfTheDefaultProfile) {
  CoverPlan plain = planCover("Short", "Example News", "3 March 2024", false, 1404, 1872);
  EXPECT_EQ(plain.margin, 100);
  EXPECT_EQ(plain.band.y1, 208);
  EXPECT_EQ(plain.band.x1, 1404);
  EXPECT_EQ(plain.siteBaseline, 122);
  EXPECT_EQ(plain.titleTop, 358);
  EXPECT_EQ(plain.title.face.size, 140);
  EXPECT_EQ(plain.rule.x0, 100);
  EXPECT_EQ(plain.rule.x1 - plain.rule.x0, 351);
  EXPECT_EQ(plain.rule.y1 - plain.rule.y0, 8);
  EXPECT_EQ(plain.rule.y0, plain.titleBottom + 75);
  EXPECT_EQ(plain.dateBaseline, plain.rule.y0 + 100);
  EXPECT_EQ(plain.photo.x1 - plain.photo.x0, 0);

  CoverPlan photo = planCover("Short", "Example News", "3 March 2024", true, 1404, 1872);
  EXPECT_EQ(photo.photo.x1, 1404);
  EXPECT_EQ(photo.photo.y1, 1123);
  EXPECT_EQ(photo.titleTop, 1189);
  EXPECT_EQ(photo.title.face.size, 104);
  EXPECT_EQ(photo.subtitleBaseline, 1726 - faceFor(textFont(), 46).descent);
  EXPECT_EQ(photo.band.y1, 0);
  // Without a subtitle a long title reaches below the subtitle's place, down to H − m.
  std::string longTitle;
  for (int i = 0; i < 60; ++i) longTitle += "long title words ";
  CoverPlan bare = planCover(longTitle, " ", "", true, 1404, 1872);
  EXPECT_TRUE(bare.subtitle.empty());
  EXPECT_GT(bare.titleBottom, 1685);
  EXPECT_LE(bare.titleBottom, 1772);
}

// The lowest (or highest) row with ink of what draw puts on a blank canvas; -1 when none.
template <class Draw>
int inkRow(int w, int h, bool lowest, Draw draw) {
  assets::Gray g{w, h, assets::Pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255)};
  draw(g);
  for (int i = 0; i < h; ++i) {
    int y = lowest ? h - 1 - i : i;
    for (int x = 0; x < w; ++x)
      if (at(g, x, y) < 255) return y;
  }
  return -1;
}

TEST(Layout, TitlesOfAnyLengthStayInTheirSpace) {
  // Words with ascenders and descenders, so the ink reaches the face's extremes.
  const char* vocabulary[] = {"Quietly", "glyph", "jumping", "by", "HIGH", "quays", "Époque", "typography", "fjord", "Wq"};
  const int w = 1404, h = 1872, m = 100;
  CoverPlan ref = planCover("x", "Example News", "3 March 2024", true, w, h);
  int subtitleTop = inkRow(w, h, false, [&](assets::Gray& g) {
    drawLines(g, textFont(), ref.subtitle, m, ref.subtitleBaseline, kBlack, 46, Anchor::kBaseline);
  });
  ASSERT_GT(subtitleTop, 0);
  Face dateFace = faceFor(textFont(), 46);
  std::string title;
  for (int n = 1; n <= 60; ++n) {
    title += std::string(n > 1 ? " " : "") + vocabulary[n % 10];
    for (bool withPhoto : {true, false}) {
      SCOPED_TRACE(testing::Message() << n << " words, " << (withPhoto ? "photo" : "plain"));
      CoverPlan plan = planCover(title, "Example News", "3 March 2024", withPhoto, w, h);
      for (const std::string& line : plan.title.lines) {
        EXPECT_LE(textWidth(plan.title.face, text::codePoints(line)), w - 2 * m);
      }
      int titleInk = inkRow(w, h, true, [&](assets::Gray& g) { drawWrapped(g, plan.title, m, w - m, plan.titleTop); });
      EXPECT_LE(titleInk, plan.titleBottom);
      if (withPhoto) {
        EXPECT_LE(plan.titleBottom, 1685);  // the space the title was fitted to
        EXPECT_LT(titleInk, subtitleTop) << "title ink runs into the subtitle";
      } else {
        EXPECT_LE(plan.titleBottom, h - 2 * m);
        EXPECT_LT(plan.titleBottom, plan.rule.y0);
        EXPECT_LE(plan.rule.y1, h);
        EXPECT_LE(plan.dateBaseline + dateFace.descent, h) << "date below the canvas";
      }
    }
  }
}

TEST(Layout, CharactersNoFontHasDrawAsBoxes) {
  // Without fallback fonts, a character the built-in face lacks is its missing glyph, with that glyph's advance.
  Face bare = faceFor(titleFont(), 104);
  bare.fallback = nullptr;
  ASSERT_EQ(titleFont().glyphIndex(U'\u6771'), 0u);
  ShapedLine boxes = shapeLine(bare, Paragraph{}, U"\u6771\u4EAC");
  ASSERT_EQ(boxes.glyphs.size(), 2u);
  for (const ShapedGlyph& g : boxes.glyphs) {
    EXPECT_EQ(g.glyph, 0u);
    EXPECT_EQ(g.font, &titleFont());
  }
  EXPECT_EQ(boxes.width, 2 * unitsToPixels(titleFont(), 104, titleFont().advanceUnits(0)));
  EXPECT_GT(inkRow(400, 200, true, [&](assets::Gray& g) { drawText(g, bare, U"\u6771", 10, 150, kBlack); }), 0);

  // CJK, emoji with a joiner and a variation selector, a private-use character and a stray byte: whatever the
  // installed fonts hold, the layout is that of any other text.
  const std::string odd = "\u6771\u4EAC\u306E\u5929\u6C17 \U0001F327\uFE0F \U0001F468\u200D\U0001F469 \uE000 \xFF";
  std::string ascii = "Tokyo weather rain people private";
  for (bool withPhoto : {true, false}) {
    SCOPED_TRACE(withPhoto ? "photo" : "plain");
    CoverPlan plan = planCover(odd, odd, odd, withPhoto, 1404, 1872);
    CoverPlan plainText = planCover(ascii, "Example", "3 March 2024", withPhoto, 1404, 1872);
    EXPECT_EQ(plan.titleTop, plainText.titleTop);
    EXPECT_EQ(plan.subtitleBaseline, plainText.subtitleBaseline);
    EXPECT_EQ(plan.siteBaseline, plainText.siteBaseline);
    ASSERT_FALSE(plan.title.lines.empty());
    for (const std::string& line : plan.title.lines) {
      EXPECT_LE(textWidth(plan.title.face, text::codePoints(line)), 1204);
    }
    EXPECT_LE(textWidth(faceFor(textFont(), 54), text::codePoints(plan.site)), 1204);
    assets::Picture photo = widePhoto();
    auto jpeg = Render(odd, odd, odd, withPhoto ? &photo : nullptr, kProfile);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    assets::Gray g = decodeCover(*jpeg);
    EXPECT_EQ(g.width, 1404);
    EXPECT_LT(mean(g, {100, plan.titleTop, 1304, plan.titleBottom}), 250) << "nothing drawn";
  }
  // A run of CJK without spaces breaks between its characters, with no hyphen.
  Face face = faceFor(titleFont(), 104);
  std::string run;
  for (int i = 0; i < 40; ++i) run += "\u6771";
  for (Face f : {face, bare}) {
    std::vector<std::string> lines = wrap(f, run, 1204);
    ASSERT_GT(lines.size(), 1u);
    for (const std::string& line : lines) {
      EXPECT_LE(textWidth(f, text::codePoints(line)), 1204);
      EXPECT_FALSE(line.ends_with("-"));
    }
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A cover of Latin, Greek and Cyrillic text (kerning pairs, letters that could
// form ligatures, a shortened last line) on a small canvas, compared with the
// one drawn before text was shaped: such covers stay as they were, also when
// the article's language is known to be English.
// INKFOLD_UPDATE_GOLDEN=1 rewrites testdata/latin-cover.jpg.
TEST(Render, GoldenLatinCover) {
  device::Profile small = kProfile;
  small.CoverWidth = 702, small.CoverHeight = 936;
  const std::string golden = std::string(INKFOLD_TESTDATA_DIR) + "/latin-cover.jpg";
  for (const char* language : {"", "en", "en-GB"}) {
    SCOPED_TRACE(language);
    auto jpeg = Render("\u201CFifty official flights\u201D over AVAWAY Tower: W\u00F6rter, "
                       "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC "
                       "\u0438 \u0420\u0443\u0441\u0441\u043A\u0438\u0439, "
                       "\u0141\u00F3d\u017A\u2019s na\u00EFve affair (1984)",
                       "Office of Efficiency", "1 January 2020", nullptr, small, language);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    if (std::getenv("INKFOLD_UPDATE_GOLDEN") != nullptr && *language == '\0') {
      std::ofstream(golden, std::ios::binary) << *jpeg;
    }
    EXPECT_TRUE(*jpeg == readFile(golden)) << "the cover differs from " << golden;
  }
}

// Ideographs are drawn in the forms of the article's language: a title of Han
// characters alone reads as Chinese unless the article is Japanese.
TEST(Render, HanTitleInTheArticlesForms) {
  const char* title = "\u76F4\u9AA8";  // two characters whose Japanese and Chinese forms differ
  if (FallbackFonts::installed().find(Weight::kBold, "ja", U"\u76F4\u9AA8") == nullptr) {
    GTEST_SKIP() << "no installed font has CJK ideographs (Debian package fonts-noto-cjk)";
  }
  auto guessed = Render(title, "", "", nullptr, kProfile);
  auto chinese = Render(title, "", "", nullptr, kProfile, "zh-CN");
  auto japanese = Render(title, "", "", nullptr, kProfile, "ja");
  ASSERT_TRUE(guessed && chinese && japanese);
  EXPECT_TRUE(*guessed == *chinese);
  EXPECT_FALSE(*japanese == *chinese);
}

// A title in each script the fallback fonts are for, and the Debian package that holds the font drawing it.
struct ScriptCover {
  const char* name;
  const char* title;
  const char* site;
  const char* package;
  Direction direction;
};

const ScriptCover kScriptCovers[] = {
    {"Korean", "\uC11C\uC6B8\uC758 \uBD04, \uBC9A\uAF43\uC774 \uC77C\uC9CD \uD53C\uC5C8\uB2E4",
     "\uC5F0\uD569\uB274\uC2A4", "fonts-noto-cjk", Direction::kLeftToRight},
    {"Japanese", "\u6771\u4EAC\u306E\u5929\u6C17\u306F\u660E\u65E5\u304B\u3089\u96E8\u306B\u306A\u308B\u898B\u8FBC\u307F\u3067\u3059",
     "\u65E5\u672C\u7D4C\u6E08\u65B0\u805E", "fonts-noto-cjk", Direction::kLeftToRight},
    {"Chinese", "\u5317\u4EAC\u4ECA\u5E74\u6625\u5929\u6765\u5F97\u7279\u522B\u65E9\uFF0C\u6A31\u82B1\u5DF2\u7ECF\u76DB\u5F00",
     "\u65B0\u534E\u7F51", "fonts-noto-cjk", Direction::kLeftToRight},
    {"Arabic", "\u0627\u0644\u0631\u0628\u064A\u0639 \u064A\u0635\u0644 \u0645\u0628\u0643\u0631\u0627 \u0625\u0644\u0649 "
               "\u0627\u0644\u0645\u062F\u064A\u0646\u0629 \u0647\u0630\u0627 \u0627\u0644\u0639\u0627\u0645 2024",
     "\u0627\u0644\u062C\u0632\u064A\u0631\u0629", "fonts-noto-core", Direction::kRightToLeft},
    {"Urdu", "\u067E\u0627\u06A9\u0633\u062A\u0627\u0646 \u0645\u06CC\u06BA \u0628\u06C1\u0627\u0631 \u062C\u0644\u062F\u06CC "
             "\u0622\u0626\u06CC \u06C1\u06D2",
     "\u062C\u0646\u06AF", "fonts-noto-core", Direction::kRightToLeft},
    {"Hebrew", "\u05D4\u05D0\u05D1\u05D9\u05D1 \u05DE\u05D2\u05D9\u05E2 \u05DE\u05D5\u05E7\u05D3\u05DD \u05DC\u05E2\u05D9\u05E8 "
               "\u05D4\u05E9\u05E0\u05D4 (BBC)",
     "\u05D4\u05D0\u05E8\u05E5", "fonts-noto-core", Direction::kRightToLeft},
    {"Hindi", "\u0907\u0938 \u0938\u093E\u0932 \u0936\u0939\u0930 \u092E\u0947\u0902 \u0935\u0938\u0902\u0924 "
              "\u091C\u0932\u094D\u0926\u0940 \u0906\u092F\u093E",
     "\u0926\u0948\u0928\u093F\u0915 \u092D\u093E\u0938\u094D\u0915\u0930", "fonts-noto-core", Direction::kLeftToRight},
    {"Thai", "\u0E24\u0E14\u0E39\u0E43\u0E1A\u0E44\u0E21\u0E49\u0E1C\u0E25\u0E34\u0E21\u0E32\u0E16\u0E36\u0E07\u0E40\u0E21\u0E37\u0E2D\u0E07"
             "\u0E40\u0E23\u0E47\u0E27\u0E01\u0E27\u0E48\u0E32\u0E1B\u0E01\u0E15\u0E34",
     "\u0E02\u0E48\u0E32\u0E27\u0E44\u0E17\u0E22", "fonts-noto-core", Direction::kLeftToRight},
    {"German", "Donaudampfschifffahrtsgesellschaftskapit\u00E4n erz\u00E4hlt", "S\u00FCddeutsche Zeitung", "fonts-dejavu-core",
     Direction::kLeftToRight},
};

// The first character of text that neither the built-in face nor any installed face of its weight has.
std::optional<char32_t> unfound(const Font& font, std::u32string_view text) {
  for (char32_t c : text) {
    if (!font.has(c) && !FallbackFonts::installed().find(font.weight(), "", std::u32string(1, c))) return c;
  }
  return std::nullopt;
}

class ScriptCovers : public testing::TestWithParam<ScriptCover> {};

TEST_P(ScriptCovers, NoGlyphIsMissing) {
  const ScriptCover& c = GetParam();
  for (auto [font, chars] :
       {std::pair{&titleFont(), text::codePoints(c.title)}, std::pair{&textFont(), text::codePoints(c.site)}}) {
    if (auto missing = unfound(*font, chars)) {
      GTEST_SKIP() << "no installed font has U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(*missing)
                   << " (Debian package " << c.package << ")";
    }
  }
  for (bool withPhoto : {false, true}) {
    SCOPED_TRACE(withPhoto ? "photo" : "plain");
    CoverPlan plan = planCover(c.title, c.site, "3 March 2024", withPhoto, 1404, 1872);
    EXPECT_EQ(plan.title.paragraph.direction, c.direction);
    ASSERT_FALSE(plan.title.lines.empty());
    for (const std::string& line : plan.title.lines) {
      ShapedLine shaped = shapeLine(plan.title.face, plan.title.paragraph, text::codePoints(line));
      EXPECT_LE(shaped.width, 1204) << line;
      for (const ShapedGlyph& g : shaped.glyphs) EXPECT_NE(g.glyph, 0u) << line << " at " << g.cluster;
    }
    std::string line = withPhoto ? plan.subtitle : plan.site;
    std::u32string chars = text::codePoints(line);
    ShapedLine site = shapeLine(faceFor(textFont(), withPhoto ? 46 : 54), paragraphOf(chars), chars);
    for (const ShapedGlyph& g : site.glyphs) EXPECT_NE(g.glyph, 0u) << line << " at " << g.cluster;
  }
  auto jpeg = Render(c.title, c.site, "3 March 2024", nullptr, kProfile);
  ASSERT_TRUE(jpeg) << jpeg.error().message();
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCovers, testing::ValuesIn(kScriptCovers),
                         [](const testing::TestParamInfo<ScriptCover>& p) { return std::string(p.param.name); });

TEST(Layout, RightToLeftTitlesEndAtTheRightMargin) {
  const int w = 1404, h = 1872, m = 100;
  for (const ScriptCover& c : kScriptCovers) {
    if (std::string(c.name) != "Hebrew" && std::string(c.name) != "Arabic" && std::string(c.name) != "German") continue;
    SCOPED_TRACE(c.name);
    CoverPlan plan = planCover(c.title, "", "", false, w, h);
    ASSERT_GT(plan.title.lines.size(), 1u);
    bool rtl = plan.title.paragraph.direction == Direction::kRightToLeft;
    assets::Gray g{w, h, assets::Pixels(static_cast<std::size_t>(w) * h, 255)};
    drawWrapped(g, plan.title, m, w - m, plan.titleTop);
    const Face& face = plan.title.face;
    for (std::size_t i = 0; i < plan.title.lines.size(); ++i) {
      SCOPED_TRACE(plan.title.lines[i]);
      ShapedLine line = shapeLine(face, plan.title.paragraph, text::codePoints(plan.title.lines[i]));
      // The ink of the line: its first and last columns.
      int baseline = plan.titleTop + face.ascent + static_cast<int>(i) * linePitch(face);
      int first = w, last = -1;
      for (int y = baseline - face.ascent; y < baseline + face.descent; ++y)
        for (int x = 0; x < w; ++x)
          if (at(g, x, y) < 128) first = std::min(first, x), last = std::max(last, x);
      // Within a glyph's side bearing of the line's box: [m, m + width] or [W − m − width, W − m].
      int boxLeft = rtl ? w - m - line.width : m;
      EXPECT_NEAR(first, boxLeft, face.size / 8);
      EXPECT_NEAR(last, boxLeft + line.width, face.size / 8);
      // A right-to-left line reads from the right: its first character is drawn rightmost.
      EXPECT_EQ(rtl ? line.glyphs.back().cluster : line.glyphs.front().cluster, 0u);
    }
  }
}

// A PNG of an RGBA picture.
std::string rgbaPng(const assets::Picture& p) {
  const auto w = static_cast<std::uint32_t>(p.width);
  return core::testing::pngOf(w, static_cast<std::uint32_t>(p.height), core::testing::kPngRgba,
                              [&p, w](std::uint32_t x, std::uint32_t y, std::uint32_t s) {
                                return p.pix[(static_cast<std::size_t>(y) * w + x) * 4 + s];
                              });
}

TEST(Render, TransparentPngPhotoShowsWhite) {
  // Opaque dark disc on a transparent ground.
  assets::Picture src = photoOf(800, 640, [](int x, int y, int w, int h) -> Rgba {
    double cx = x - w / 2.0, cy = y - h / 2.0;
    return cx * cx + cy * cy < 200 * 200 ? Rgba{30, 30, 30, 255} : Rgba{0, 0, 0, 0};
  });
  auto photo = assets::decode(rgbaPng(src));
  ASSERT_TRUE(photo) << photo.error().message();
  assets::Gray g = decodeCover(*Render("Short", "", "", &*photo, kProfile));
  EXPECT_GT(mean(g, {0, 0, 200, 200}), 253);
  EXPECT_LT(mean(g, {652, 511, 752, 611}), 40);
}

TEST(Render, WritesSamplesToLookAt) {
  // Set INKFOLD_COVER_SAMPLES to a folder to get sample covers as JPEG and PNG.
  const char* dir = std::getenv("INKFOLD_COVER_SAMPLES");
  if (dir == nullptr) GTEST_SKIP() << "INKFOLD_COVER_SAMPLES not set";
  auto sunset = [](int x, int y, int w, int h) -> Rgba {
    double cx = x - w / 2.0, cy = y - h / 2.0;
    bool sun = cx * cx + cy * cy < (h / 6.0) * (h / 6.0);
    return {static_cast<std::uint8_t>(sun ? 250 : 40 + y * 150 / h), static_cast<std::uint8_t>(sun ? 220 : 80 + x * 100 / w),
            static_cast<std::uint8_t>(sun ? 90 : 160), 255};
  };
  assets::Picture photo = photoOf(1600, 1000, sunset);
  assets::Picture small = photoOf(400, 300, sunset);
  // A transparent PNG: an opaque disc and a half-transparent bar on a clear ground.
  auto clearPng = assets::decode(rgbaPng(photoOf(800, 640, [](int x, int y, int w, int h) -> Rgba {
    double cx = x - w / 2.0, cy = y - h / 2.0;
    if (cx * cx + cy * cy < 200 * 200) return {30, 30, 30, 255};
    return y > h - 120 ? Rgba{0, 0, 0, 128} : Rgba{0, 0, 0, 0};
  })));
  ASSERT_TRUE(clearPng);
  std::string words40;
  const char* vocabulary[] = {"the", "council", "voted", "quietly", "on", "Thursday", "to", "rebuild", "library", "after"};
  for (int i = 0; i < 40; ++i) words40 += std::string(i ? " " : "") + vocabulary[i % 10];
  std::string site120;
  while (site120.size() < 120) site120 += "The Very Long Name of a Regional Newspaper ";
  site120.resize(120);
  struct Sample {
    const char* name;
    std::string title, site, date;
    const assets::Picture* photo;
  } samples[] = {
      {"short-photo", "Spring arrives early", "", "", &photo},
      {"long-photo", words40, "The Example Gazette", "3 March 2024", &photo},
      {"long-site-plain", "How a small town rebuilt its library after the flood", site120, "3 March 2024", nullptr},
      {"untitled-plain", "", "Example News", "3 March 2024", nullptr},
      {"greek-cyrillic", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03bd\u03ad\u03b1 \u0438 \u0440\u0443\u0441\u0441\u043a\u0438\u0435 "
                         "\u043d\u043e\u0432\u043e\u0441\u0442\u0438 \u03ba\u03b1\u03b9 \u0436\u0443\u0440\u043d\u0430\u043b",
       "\u039d\u03ad\u03b1 \u00b7 \u041d\u043e\u0432\u043e\u0441\u0442\u0438", "3 March 2024", nullptr},
      {"transparent-png", "A transparent photograph", "Example News", "3 March 2024", &*clearPng},
      {"small-photo", "A 400 by 300 photograph enlarged", "Example News", "3 March 2024", &small},
      {"missing-glyphs", "\u6771\u4EAC\u306E\u5929\u6C17 \U0001F327\uFE0F weather", "\u65B0\u805E", "3 March 2024", nullptr},
  };
  std::vector<Sample> all(std::begin(samples), std::end(samples));
  for (const ScriptCover& c : kScriptCovers) all.push_back({c.name, c.title, c.site, "3 March 2024", nullptr});
  for (const Sample& sample : all) {
    auto jpeg = Render(sample.title, sample.site, sample.date, sample.photo, kProfile);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    std::string base = std::string(dir) + "/cover-" + sample.name;
    std::ofstream(base + ".jpg", std::ios::binary) << *jpeg;
    // The decoded JPEG again as a grey-palette PNG, for viewers without JPEG.
    assets::Gray g = decodeCover(*jpeg);
    assets::Paletted p{g.width, g.height, g.pix, {}};
    for (int i = 0; i < 256; ++i) p.palette.push_back(static_cast<std::uint8_t>(i));
    std::ofstream(base + ".png", std::ios::binary) << *assets::encodePalettePNG(p);
  }
}

}  // namespace
}  // namespace inkfold::cover
