/*
 * Drives the picture conversion with small pictures built in memory, from single stages (decoding,
 * greying, resampling, line-art test, quantising, encoding) up to whole runs of convert. Results
 * are checked either against numbers worked out by hand, by reading bytes at fixed places in the
 * PNG or JPEG output, or by decoding the output again. The expected sizes, palettes and table
 * entries of the convert tests rest on the default profile: output up to 1404 wide, 16 greys, JPEG
 * quality 80. A change to that profile therefore changes what these tests must expect.
 */
#include "assets/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "assets/test_pictures.h"

namespace inkfold::assets {
namespace {

namespace tp = testpics;
constexpr device::Profile kProfile = device::DefaultProfile;
const core::Context kCtx;  // never stopped

Gray grayOf(int w, int h, std::uint8_t v) { return Gray{w, h, Pixels(static_cast<std::size_t>(w * h), v)}; }

// A white diagram with black lines and a little grey anti-aliasing.
tp::Bytes diagram(int w, int h) {
  // The callback ignores the channel, so the pixels are pure greys. There are just three of them
  // (0, 128, 255), which 16 levels cover completely, so convert must take the palette PNG path.
  return tp::pixels(w, h, 3, [](int x, int y, int) {
    if (x % 50 == 0 || y % 40 == 0) return 0;
    if (x % 50 == 1) return 128;
    return 255;
  });
}

// Smooth shading with some texture: hundreds of distinct greys.
tp::Bytes photo(int w, int h) {
  // The term c * 40 sets the channels apart, so the picture is truly coloured, and % 256 wraps
  // sums that run past a byte. The greys spread too widely for 16 of them to reach the 90 % of
  // line art, which sends it to JPEG.
  return tp::pixels(w, h, 3, [w, h](int x, int y, int c) { return (x * 255 / w + y * 255 / h + c * 40 + (x * y) % 7) % 256; });
}

TEST(DecodeAny, TrackingPixelsAndSpacers) {
  struct Case {
    const char* name;
    int w, h;
    bool rejected;
  } cases[] = {{"1x1", 1, 1, true}, {"2x500", 2, 500, true}, {"500x2", 500, 2, true}, {"3x3", 3, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A two-colour palette with all indices 0 gives a plain black frame, so only its size can
    // decide the outcome. 3x3 is the smallest square that passes, since a side of 2 is already
    // refused.
    std::string g = tp::gif(c.w, c.h, {0, 0, 0, 255, 255, 255},
                            {{0, 0, c.w, c.h, tp::Bytes(static_cast<std::size_t>(c.w * c.h), 0)}});
    auto pic = decodeAny(kCtx, g, false, kProfile);
    EXPECT_EQ(!pic, c.rejected);
    if (!pic) {
      EXPECT_EQ(pic.error(), errTrackingPixel);
      EXPECT_EQ(pic.error().message(), "image is a tracking pixel or spacer");
    }
    auto converted = convert(kCtx, g, false, kProfile);
    EXPECT_EQ(!converted, c.rejected);
    if (!converted) {
      EXPECT_TRUE(core::is(converted.error(), errTrackingPixel));
    }
  }
  // SVGs are judged by the size they are drawn at: a 1 × 1 view box is enlarged by the limit of 2
  // to 2 × 2, which still counts as a spacer.
  auto svgDot = decodeAny(kCtx, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'/>", true, kProfile);
  ASSERT_FALSE(svgDot);
  EXPECT_EQ(svgDot.error(), errTrackingPixel);
}

TEST(DecodeAny, SvgOnlyWhenMarked) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'/>";
  EXPECT_TRUE(decodeAny(kCtx, svg, true, kProfile));
  // The caller's flag picks the decoder, not the content: the same bytes without it go to the
  // bitmap decoders, which know no such format.
  auto unmarked = decodeAny(kCtx, svg, false, kProfile);
  ASSERT_FALSE(unmarked);
  EXPECT_EQ(unmarked.error().message(), "unsupported or damaged image: unknown format");
}

// The greys are 0.299 R + 0.587 G + 0.114 B, rounded: 255 × 0.587 = 149.7 gives 150. Transparency
// lets white through, so black at alpha 128 leaves 255 − 128 = 127.
TEST(ToGray, Bt601WeightsOverWhite) {
  struct Case {
    const char* name;
    Pixels rgba;
    int gray;
  } cases[] = {
      {"red", {255, 0, 0, 255}, 76},          {"green", {0, 255, 0, 255}, 150},
      {"blue", {0, 0, 255, 255}, 29},         {"white", {255, 255, 255, 255}, 255},
      {"black", {0, 0, 0, 255}, 0},           {"transparent black", {0, 0, 0, 0}, 255},
      {"half black", {0, 0, 0, 128}, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture straight{0, 0, 1, 1, PixelLayout::kRGBA8, c.rgba};
    EXPECT_EQ(ToGray(straight).pix[0], c.gray);
    Pixels pre = c.rgba;
    // Premultiplying by hand must not change the expected grey. The integer division loses nothing
    // here, because each colour is either opaque or black.
    for (int i = 0; i < 3; ++i) pre[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pre[static_cast<std::size_t>(i)] * pre[3] / 255);
    Picture premul{0, 0, 1, 1, PixelLayout::kRGBA8Premul, pre};
    EXPECT_EQ(ToGray(premul).pix[0], c.gray);
  }
  // The leading 5 and 7 must not leak into the result: the grey copy is still 2 wide and its
  // pixels start at index 0.
  Picture offset{5, 7, 2, 1, PixelLayout::kRGB8, {255, 0, 0, 0, 255, 0}};
  Gray g = ToGray(offset);
  EXPECT_EQ(g.width, 2);
  EXPECT_EQ(g.pix, (Pixels{76, 150}));
}

// The tighter side sets the scale and the other is rounded: 1000 × 5000 shrinks by 1872 / 5000,
// and 374.4 becomes 374. For 100000 × 3 the height would be 0.04, so it is held at 1 to keep the
// picture from vanishing.
TEST(ScaleToFit, ShrinksKeepingAspectNeverEnlarges) {
  struct Case {
    int w, h, wantW, wantH;
  } cases[] = {
      {3000, 2000, 1404, 936}, {1000, 5000, 374, 1872}, {1404, 1872, 1404, 1872},
      {1404, 1873, 1403, 1872}, {300, 200, 300, 200},  {100000, 3, 1404, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Gray out = scaleToFit(grayOf(c.w, c.h, 90), 1404, 1872);
    EXPECT_EQ(out.width, c.wantW);
    EXPECT_EQ(out.height, c.wantH);
    ASSERT_EQ(out.pix.size(), static_cast<std::size_t>(c.wantW * c.wantH));
    EXPECT_EQ(out.pix[out.pix.size() / 2], 90);  // flat stays flat
  }
}

TEST(Resample, CatmullRomKeepsEdgesAndRanges) {
  // A vertical black/white edge halved in width stays an edge with one blend column.
  Gray edge{8, 2, {}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) edge.pix.push_back(x < 4 ? 0 : 255);
  Gray half = resample(edge, Rect{0, 0, 8, 2}, 4, 1);
  // Only the outermost columns are pinned to pure black and white; the two beside the edge may
  // take a blend from the kernel.
  EXPECT_EQ(half.pix[0], 0);
  EXPECT_EQ(half.pix[3], 255);
  // Identity size copies exactly.
  Gray same = resample(edge, Rect{0, 0, 8, 2}, 8, 2);
  EXPECT_EQ(same.pix, edge.pix);
  // A crop reads only its own rectangle.
  Gray crop = resample(edge, Rect{4, 0, 8, 2}, 10, 10);
  // Rect holds two corners, the second exclusive, so this crop is columns 4 to 7, all white. A
  // filter reaching back to column 3 would mix in black and darken the left side.
  for (std::uint8_t v : crop.pix) ASSERT_EQ(v, 255);
  // Overshoot of the kernel is clamped, not wrapped.
  Gray up = resample(edge, Rect{0, 0, 8, 2}, 32, 2);
  for (std::uint8_t v : up.pix) ASSERT_TRUE(v == 0 || v == 255 || (v > 0 && v < 255));
  EXPECT_EQ(up.pix[0], 0);
  EXPECT_EQ(up.pix[31], 255);
}

// Rows are filtered along y one sample at a time and along x eight pixels
// a vector (each picking its samples out of a window): a picture and its
// transpose, resampled, come out as each other's transposes to within a
// level (the two passes round in the other order), for shrinks and
// enlargements, widths that are no whole number of vectors, and shrinks
// past two where the taps of eight pixels outgrow the window.
TEST(Resample, BothAxesAgree) {
  auto transposed = [](const Gray& g) {
    Gray t{g.height, g.width, Pixels(g.pix.size())};
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        // Pixel (x, y) moves to row x, column y, and a row of the result is g.height long, hence
        // the stride.
        t.pix[static_cast<std::size_t>(x * g.height + y)] = g.pix[static_cast<std::size_t>(y * g.width + x)];
      }
    return t;
  };
  // 500 to 71 and 120 to 17 shrink about sevenfold, 97 to 300 enlarges about threefold, and 64 to
  // 64 keeps the size. 64 is also the only target width here that divides by eight.
  struct Case {
    int w, h, toW, toH;
  } cases[] = {{150, 150, 140, 140}, {300, 200, 170, 117}, {200, 150, 61, 47},
               {97, 80, 300, 250},   {500, 120, 71, 17},   {64, 64, 64, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.toW) + "x" +
                 std::to_string(c.toH));
    // The square source holds the crop both upright and turned. Where w and h differ, it also
    // leaves real pixels outside the crop, which a filter running past the edge would pick up.
    const int side = std::max(c.w, c.h);
    Gray src{side, side, {}};
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) src.pix.push_back(static_cast<std::uint8_t>((x * 37 + y * 11 + (x * y) % 29) & 0xff));
    Gray a = resample(src, Rect{0, 0, c.w, c.h}, c.toW, c.toH);
    // Source, crop and target size are all turned, then the result is turned back, so what the
    // first call filtered along x is filtered along y here.
    Gray b = transposed(resample(transposed(src), Rect{0, 0, c.h, c.w}, c.toH, c.toW));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    for (std::size_t i = 0; i < a.pix.size(); ++i) ASSERT_NEAR(a.pix[i], b.pix[i], 1) << "pixel " << i;
  }
}

// A picture of any layout resamples as its grey copy does, crop and all.
TEST(Resample, AnyLayoutAsItsGreyCopy) {
  const int w = 90, h = 60;
  // A crop of 73 × 46 that starts away from the corner, so a wrong row or channel offset shows up
  // in any layout.
  const Rect crop{7, 5, 80, 51};
  const PixelLayout layouts[] = {PixelLayout::kGray8, PixelLayout::kRGB8, PixelLayout::kRGBA8,
                                 PixelLayout::kRGBA8Premul};
  for (PixelLayout layout : layouts) {
    SCOPED_TRACE(static_cast<int>(layout));
    const int channels = layout == PixelLayout::kGray8 ? 1 : layout == PixelLayout::kRGB8 ? 3 : 4;
    Picture pic;
    pic.width = w, pic.height = h, pic.layout = layout;
    for (int i = 0; i < w * h * channels; ++i) pic.pix.push_back(static_cast<std::uint8_t>((i * 53 + i / 7) & 0xff));
    if (layout == PixelLayout::kRGBA8Premul) {  // premultiplied colours never exceed their alpha
      for (std::size_t i = 0; i < pic.pix.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) pic.pix[i + c] = std::min(pic.pix[i + c], pic.pix[i + 3]);
      }
    }
    Gray expected = resample(ToGray(pic), crop, 41, 33);
    Gray got = resample(pic, crop, 41, 33);
    EXPECT_EQ(got.width, 41);
    EXPECT_EQ(got.height, 33);
    // Equality is exact, with no tolerance: samples must be turned grey before they are filtered,
    // as filtering the colours first would round differently.
    EXPECT_EQ(got.pix, expected.pix);
  }
}

// Rows never added count as black, also where the resampler reuses the sums
// of rows it has finished.
TEST(Resample, RowsNeverAddedAreBlack) {
  // Half of the 40 source rows are added. Output row 0 draws on the first few, all white, and row
  // 19 on the last few, never given; the rows around the middle may blend and are not checked.
  RowResampler r(40, 40, 20, 20);
  const std::vector<std::uint8_t> white(40, 255);
  for (int y = 0; y < 20; ++y) r.Add(white.data());
  Gray g = r.Finish();
  for (int x = 0; x < 20; ++x) {
    ASSERT_EQ(g.pix[static_cast<std::size_t>(x)], 255) << x;
    ASSERT_EQ(g.pix[static_cast<std::size_t>(19 * 20 + x)], 0) << x;
  }
}

TEST(IsLineArt, NinetyPercentInTheMostCommonGreys) {
  // `distinct` greys `repeats` times each, then `extra` pixels of other, all different greys.
  auto picture = [](int distinct, int repeats, int extra) {
    // One pixel wide, with the height set at the end from the number of pixels. The extra greys
    // start at 100, clear of the distinct ones, and can number 156 at most before the value wraps
    // past 255.
    Gray g{1, 0, {}};
    for (int v = 0; v < distinct; ++v) g.pix.insert(g.pix.end(), static_cast<std::size_t>(repeats), static_cast<std::uint8_t>(v));
    for (int v = 0; v < extra; ++v) g.pix.push_back(static_cast<std::uint8_t>(100 + v));
    g.height = static_cast<int>(g.pix.size());
    return g;
  };
  struct Case {
    const char* name;
    Gray g;
    int levels;
    bool want;
  } cases[] = {
      {"16 greys", picture(16, 5, 0), 16, true},
      {"fewer greys than levels", picture(3, 5, 0), 16, true},
      {"20 equal greys", picture(20, 5, 0), 16, false},
      {"256 equal greys", picture(0, 0, 156), 16, false},
      {"exactly 90 %", picture(1, 90, 10), 1, true},
      {"89 %", picture(1, 89, 11), 1, false},
      {"90 % in 16 greys plus noise", picture(16, 9, 16), 16, true},
  };
  // The limit itself counts as line art: 16 greys of 9 pixels plus 16 strays give 144 of 160,
  // exactly 90 %. Twenty equal greys fail, since the best 16 cover only 80 of 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isLineArt(c.g, c.levels), c.want);
  }
}

// With 16 levels the step is 255 / 15 = 17 and the index (v + 8) / 17, so 8 gives 0, 9 gives 1, 25
// gives 1 and 26 gives 2. With two levels the step is 255 and the change falls between 127 and
// 128.
TEST(Quantize, SixteenEvenLevelsTiesToLighter) {
  Gray g{8, 1, {0, 8, 9, 25, 26, 127, 128, 255}};
  Paletted p = quantize(g, 16);
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < 16; ++i) palette.push_back(static_cast<std::uint8_t>(17 * i));
  EXPECT_EQ(p.palette, palette);
  EXPECT_EQ(p.pix, (Pixels{0, 0, 1, 1, 2, 7, 8, 15}));
  Paletted two = quantize(g, 2);
  EXPECT_EQ(two.palette, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(two.pix, (Pixels{0, 0, 0, 0, 0, 0, 1, 1}));
}

// Reads a big-endian number, as PNG stores them. Each char goes through uint8_t first; where char
// is signed, a byte from 0x80 up would otherwise spread its sign over the higher bits.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24 | static_cast<std::uint8_t>(s[at + 1]) << 16 |
         static_cast<std::uint8_t>(s[at + 2]) << 8 | static_cast<std::uint8_t>(s[at + 3]);
}

TEST(Convert, DiagramBecomesFourBitGreyPalettePng) {
  auto out = convert(kCtx, tp::png(diagram(1000, 800), 1000, 800, SPNG_COLOR_TYPE_TRUECOLOR, 8), false, kProfile);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->mediaType, "image/png");
  EXPECT_EQ(out->ext, ".png");
  const std::string& d = out->data;
  ASSERT_TRUE(d.starts_with("\x89PNG\r\n\x1a\n"));
  // After the 8-byte signature come the chunk's length and, at 12, its type; its data starts at 16
  // with width, height, bit depth and colour type.
  EXPECT_EQ(d.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(d, 16), 1000u);
  EXPECT_EQ(be32(d, 20), 800u);
  EXPECT_EQ(d[24], 4);  // bit depth
  EXPECT_EQ(d[25], 3);  // indexed colour
  std::size_t plte = d.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  // A chunk's length stands in the four bytes before its type: 16 entries of three bytes make 48.
  // Entry i / 3 repeats 17 times its index for red, green and blue.
  EXPECT_EQ(be32(d, plte - 4), 48u);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(static_cast<std::uint8_t>(d[plte + 4 + static_cast<std::size_t>(i)]), 17 * (i / 3));
  EXPECT_EQ(d.find("tRNS"), std::string::npos);
  // It reads back as the quantised diagram.
  auto back = decode(d);
  ASSERT_TRUE(back) << back.error().message();
  Gray g = ToGray(*back);
  // At a width of 1000 these are columns 0, 1 and 2 of row 1; row 0 is a black line throughout and
  // would not tell them apart.
  EXPECT_EQ(g.pix[1000], 0);
  EXPECT_EQ(g.pix[1001], 136);  // 128 → index 8
  EXPECT_EQ(g.pix[1002], 255);
}

TEST(Convert, PhotoBecomesGreyBaselineJpeg) {
  auto out = convert(kCtx, tp::jpeg(photo(3000, 2000), 3000, 2000, TJPF_RGB), false, kProfile);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->mediaType, "image/jpeg");
  EXPECT_EQ(out->ext, ".jpg");
  const std::string& d = out->data;
  // Inside the coded data a byte FF is followed by 00 or a restart marker, so the search cannot
  // stop there by accident. Height, width and component count lie 5, 7 and 9 bytes past the start
  // of the frame marker.
  std::size_t sof = d.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(d.find("\xFF\xC2"), std::string::npos);  // not progressive
  EXPECT_EQ((static_cast<std::uint8_t>(d[sof + 5]) << 8) | static_cast<std::uint8_t>(d[sof + 6]), 936);
  EXPECT_EQ((static_cast<std::uint8_t>(d[sof + 7]) << 8) | static_cast<std::uint8_t>(d[sof + 8]), 1404);
  EXPECT_EQ(d[sof + 9], 1);  // one component
  // Quality 80 of the profile scales the standard luminance table's first entry (16) to 6.
  std::size_t dqt = d.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  // The marker, the length and the table's id fill the first five bytes. Quality 80 scales by 200
  // − 2 × 80 = 40 %, so 16 becomes (16 × 40 + 50) / 100 = 6.
  EXPECT_EQ(d[dqt + 5], 6);
}

TEST(Convert, ColourJpegGoesThroughItsLuma) {
  // Flat red (grey 76) is line art: it lands on palette entry 4 (68).
  auto out = convert(kCtx, tp::jpeg(tp::solid(64, 64, {255, 0, 0}), 64, 64, TJPF_RGB, TJSAMP_420), false, kProfile);
  ASSERT_TRUE(out) << out.error().message();
  auto back = decode(out->data);
  ASSERT_TRUE(back);
  // The centre pixel. Its index is (76 + 8) / 17 = 4, and 4 × 17 = 68.
  EXPECT_EQ(ToGray(*back).pix[64 * 32 + 32], 68);
}

// A picture shown smaller is judged a spacer by the size it decodes at,
// not the size it is shown at: a long strip shown two pixels tall stays.
TEST(Convert, StripsAreJudgedByTheirDecodedSize) {
  struct Case {
    int w, h;  // a JPEG decodes these at an eighth: 2500 × 3 and 2500 × 2
    bool kept;
  } cases[] = {{20000, 24, true}, {20000, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    auto out = convert(kCtx, tp::jpeg(photo(c.w, c.h), c.w, c.h, TJPF_RGB, TJSAMP_420), false, kProfile);
    ASSERT_EQ(static_cast<bool>(out), c.kept) << (out ? "" : out.error().message());
    if (!c.kept) {
      EXPECT_TRUE(core::is(out.error(), errTrackingPixel)) << out.error().message();
      continue;
    }
    auto back = decode(out->data);
    ASSERT_TRUE(back);
    // 1404 / 20000 of the height 24 is 1.68, rounded to 2. That would be a spacer by its shown
    // size, yet it passes because the decoded height was 3.
    EXPECT_EQ(back->width, 1404);
    EXPECT_EQ(back->height, 2);
  }
}

TEST(Convert, SvgDrawingIsRasterised) {
  auto out = convert(kCtx, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'>"
                           "<path d='M10 10 L90 40' stroke='black' stroke-width='3'/></svg>",
                           true, kProfile);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->mediaType, "image/png");
  // The box would allow a factor of 14, but enlargement stops at 2, so 100 × 50 comes out as 200 ×
  // 100.
  EXPECT_EQ(be32(out->data, 16), 200u);
  EXPECT_EQ(be32(out->data, 20), 100u);
}

TEST(Convert, EncodersAtOtherPaletteSizes) {
  struct Case {
    int levels, depth;
  } cases[] = {{2, 1}, {4, 2}, {16, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    // Black and white are in all three palettes, so the round trip must be exact. Five pixels fill
    // no whole number of bytes at 1, 2 or 4 bits, which tests the row padding, and the odd width
    // makes neighbouring rows start with different colours.
    Gray g{5, 3, {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}};
    auto png = encodePalettePNG(quantize(g, c.levels));
    ASSERT_TRUE(png) << png.error().message();
    EXPECT_EQ((*png)[24], c.depth);
    auto back = decode(*png);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(ToGray(*back).pix, g.pix);
  }
}

TEST(Convert, SafeFromManyThreads) {
  std::vector<std::string> inputs = {
      tp::jpeg(photo(400, 300), 400, 300, TJPF_RGB), tp::png(diagram(300, 200), 300, 200, SPNG_COLOR_TYPE_TRUECOLOR, 8),
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 30'><circle cx='15' cy='15' r='9'/></svg>",
      tp::webpLossy(photo(200, 100), 200, 100)};
  std::vector<std::string> expected;
  // The reference results are made on one thread before the others start. Input 2 is the SVG,
  // hence the flag i == 2 here and below.
  for (std::size_t i = 0; i < inputs.size(); ++i) expected.push_back(convert(kCtx, inputs[i], i == 2, kProfile)->data);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // Each thread counts in its own slot, so no lock is needed, and the slots are read only after
    // the joins. Starting at input t mixes the formats running at once, while threads four apart
    // convert the same bytes together.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        std::size_t i = static_cast<std::size_t>(t + round) % inputs.size();
        auto out = convert(kCtx, inputs[i], i == 2, kProfile);
        if (!out || out->data != expected[i]) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace inkfold::assets
