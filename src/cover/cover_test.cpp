#include "cover/cover.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "assets/convert.h"
#include "cover/layout.h"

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
  assets::Picture p{0, 0, w, h, assets::PixelLayout::RGBA8, {}, {}};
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
    assets::Gray canvas{1404, 1123, std::vector<std::uint8_t>(1404 * 1123, 255)};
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

TEST(Wrap, GreedyByWordsBreakingLongWords) {
  Face f = faceFor(titleFont(), 50);
  int w = textWidth(f, U"aaaa bbbb");
  EXPECT_EQ(wrap(f, "aaaa bbbb cccc", w), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
  EXPECT_EQ(wrap(f, "  aaaa \n\t bbbb  ", w), (std::vector<std::string>{"aaaa bbbb"}));
  EXPECT_TRUE(wrap(f, " \t ", w).empty());
  // A word wider than the line is cut into the longest pieces that fit.
  int four = textWidth(f, U"mmmm");
  EXPECT_EQ(wrap(f, "ab mmmmmmmmmm cd", four), (std::vector<std::string>{"ab", "mmmm", "mmmm", "mm cd"}));
  // A character wider than the line still makes a line of its own.
  EXPECT_EQ(wrap(f, "WW", 5), (std::vector<std::string>{"W", "W"}));
}

TEST(Truncate, EndsInAnEllipsisWhenTooWide) {
  const Font& font = textFont();
  Face f = faceFor(font, 54);
  EXPECT_EQ(truncate(font, "Example", 1204, 54), "Example");
  std::string longName(200, 'x');
  std::string cut = truncate(font, longName, 1204, 54);
  EXPECT_TRUE(cut.ends_with(kEllipsis));
  EXPECT_LE(textWidth(f, toChars(cut)), 1204);
  EXPECT_GT(textWidth(f, toChars(cut.substr(0, cut.size() - 3) + "xx" + kEllipsis)), 1204);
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
  if (textWidth(cut.face, toChars(kept)) <= 1204) {
    EXPECT_EQ(cut.lines.back(), kept);
  } else {
    EXPECT_TRUE(cut.lines.back().ends_with(kEllipsis) && !cut.lines.back().ends_with(" \u2026")) << cut.lines.back();
  }
  for (const std::string& l : cut.lines) EXPECT_LE(textWidth(cut.face, toChars(l)), 1204);

  FittedTitle oneLine = fitTitle(longTitle, 1204, 0, 104, 52);
  ASSERT_EQ(oneLine.lines.size(), 1u);
  EXPECT_TRUE(oneLine.lines[0].ends_with(kEllipsis));
}

TEST(Render, WritesSamplesToLookAt) {
  // Set INKFOLD_COVER_SAMPLES to a folder to get both layouts as files.
  const char* dir = std::getenv("INKFOLD_COVER_SAMPLES");
  if (dir == nullptr) GTEST_SKIP() << "INKFOLD_COVER_SAMPLES not set";
  assets::Picture photo = photoOf(1600, 1000, [](int x, int y, int w, int h) -> Rgba {
    double cx = x - w / 2.0, cy = y - h / 2.0;
    bool sun = cx * cx + cy * cy < 150 * 150;
    return {static_cast<std::uint8_t>(sun ? 250 : 40 + y * 150 / h), static_cast<std::uint8_t>(sun ? 220 : 80 + x * 100 / w),
            static_cast<std::uint8_t>(sun ? 90 : 160), 255};
  });
  std::string title = "How a small town rebuilt its library after the flood, one donated book at a time";
  // Also as an 8-bit grey-palette PNG, for viewers without JPEG.
  auto write = [dir](const std::string& name, const std::string& jpeg) {
    std::ofstream(std::string(dir) + "/" + name + ".jpg", std::ios::binary) << jpeg;
    assets::Gray g = decodeCover(jpeg);
    assets::Paletted p{g.width, g.height, g.pix, {}};
    for (int i = 0; i < 256; ++i) p.palette.push_back(static_cast<std::uint8_t>(i));
    std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary) << *assets::encodePalettePNG(p);
  };
  write("cover-photo", *Render(title, "The Example Gazette", "3 March 2024", &photo, kProfile));
  write("cover-plain", *Render(title, "The Example Gazette", "3 March 2024", nullptr, kProfile));
}

}  // namespace
}  // namespace inkfold::cover
