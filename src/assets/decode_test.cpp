#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/convert.h"
#include "assets/decoders.h"
#include "assets/test_pictures.h"
#include "core/testing/temp_folder.h"

namespace inkfold::assets {
namespace {

namespace tp = testpics;
constexpr device::Profile kProfile = device::DefaultProfile;
const core::Context kCtx;  // never stopped

int grayAt(const Picture& p, int x, int y) { return ToGray(p).pix[static_cast<std::size_t>(y * p.width + x)]; }

// Left half red, right half blue, for checking both colours and placement.
tp::Bytes redBlueRGB(int w, int h) {
  return tp::pixels(w, h, 3, [w](int x, int, int c) { return x < w / 2 ? (c == 0 ? 255 : 0) : (c == 2 ? 255 : 0); });
}
tp::Bytes redBlueRGBA(int w, int h) {
  return tp::pixels(w, h, 4, [w](int x, int, int c) {
    if (c == 3) return 255;
    return x < w / 2 ? (c == 0 ? 255 : 0) : (c == 2 ? 255 : 0);
  });
}

// Red gives grey 76 and blue 29 (lossy formats within a few levels).
TEST(Decode, EveryFormatGivesItsPixels) {
  const int w = 16, h = 8;
  tp::Bytes rgb16;  // 16-bit big-endian RGB rows for PNG
  for (std::uint8_t b : redBlueRGB(w, h)) rgb16.insert(rgb16.end(), {b, b});
  tp::Bytes indexed = tp::pixels(w, h, 1, [w](int x, int, int) { return x < w / 2 ? 0 : 1; });
  struct Case {
    const char* name;
    std::string bytes;
    int tolerance;
  } cases[] = {
      {"jpeg rgb", tp::jpeg(redBlueRGB(w, h), w, h, TJPF_RGB), 3},
      {"jpeg 4:2:0", tp::jpeg(redBlueRGB(w, h), w, h, TJPF_RGB, TJSAMP_420), 6},
      {"png rgb", tp::png(redBlueRGB(w, h), w, h, SPNG_COLOR_TYPE_TRUECOLOR, 8), 0},
      {"png rgba", tp::png(redBlueRGBA(w, h), w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8), 0},
      {"png 16-bit", tp::png(rgb16, w, h, SPNG_COLOR_TYPE_TRUECOLOR, 16), 0},
      {"png palette", tp::png(tp::pixels(w / 4, h, 1, [](int x, int, int) { return x < 2 ? 0x00 : 0x55; }), w, h,
                              SPNG_COLOR_TYPE_INDEXED, 2, {255, 0, 0, 0, 0, 255}), 0},
      {"png interlaced", tp::png(redBlueRGB(w, h), w, h, SPNG_COLOR_TYPE_TRUECOLOR, 8, {}, {}, true), 0},
      {"gif", tp::gif(w, h, {255, 0, 0, 0, 0, 255}, {{0, 0, w, h, indexed}}), 0},
      {"gif interlaced", tp::gif(w, h, {255, 0, 0, 0, 0, 255}, {{0, 0, w, h, indexed, -1, true}}), 0},
      {"webp lossless", tp::webpLossless(redBlueRGBA(w, h), w, h), 0},
      {"webp lossy", tp::webpLossy(redBlueRGB(w, h), w, h), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = decode(c.bytes);
    ASSERT_TRUE(pic) << pic.error().message();
    EXPECT_EQ(pic->width, w);
    EXPECT_EQ(pic->height, h);
    EXPECT_NEAR(grayAt(*pic, 1, 1), 76, c.tolerance);
    EXPECT_NEAR(grayAt(*pic, w - 2, h - 2), 29, c.tolerance);
  }
}

TEST(Decode, TransparencyIsFlattenedOntoWhite) {
  const int w = 8, h = 8;
  // Left half transparent, right half opaque black.
  auto rgba = tp::pixels(w, h, 4, [](int x, int, int c) { return c == 3 ? (x < 4 ? 0 : 255) : 0; });
  tp::Bytes pal = tp::pixels(w, h, 1, [](int x, int, int) { return x < 4 ? 0 : 1; });
  tp::Bytes grayRows = tp::pixels(w, h, 1, [](int x, int, int) { return x < 4 ? 7 : 0; });
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"png rgba", tp::png(rgba, w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8)},
      {"png palette tRNS", tp::png(pal, w, h, SPNG_COLOR_TYPE_INDEXED, 8, {9, 9, 9, 0, 0, 0}, {0})},
      {"png grey tRNS", tp::png(grayRows, w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8, {}, {7})},
      {"gif", tp::gif(w, h, {9, 9, 9, 0, 0, 0}, {{0, 0, w, h, pal, 0}})},
      {"webp", tp::webpLossless(rgba, w, h)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = decode(c.bytes);
    ASSERT_TRUE(pic) << pic.error().message();
    EXPECT_EQ(grayAt(*pic, 1, 1), 255);
    EXPECT_EQ(grayAt(*pic, 6, 6), 0);
  }
}

// A 16-bit PNG decodes to 8-bit samples and gives the pixels of the same
// picture stored with 8 bits, within rounding.
TEST(Decode, SixteenBitPngMatchesItsEightBitVersion) {
  const int w = 16, h = 8;
  auto sample = [](int x, int y, int c) {
    return static_cast<std::uint16_t>((x * 4099 + y * 977 + c * 12345 + (x * y) % 11 * 3001) & 0xffff);
  };
  auto nearest8 = [](std::uint16_t v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); };
  struct Case {
    const char* name;
    int colorType, channels;
  } cases[] = {
      {"grey", SPNG_COLOR_TYPE_GRAYSCALE, 1},
      {"grey and alpha", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 2},
      {"truecolour", SPNG_COLOR_TYPE_TRUECOLOR, 3},
      {"truecolour and alpha", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tp::Bytes rows16, rows8;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int ch = 0; ch < c.channels; ++ch) {
          std::uint16_t v = sample(x, y, ch);
          const auto* raw = reinterpret_cast<const std::uint8_t*>(&v);  // host order, as the encoder takes it
          rows16.insert(rows16.end(), raw, raw + 2);
          rows8.push_back(nearest8(v));
        }
      }
    }
    auto pic16 = decode(tp::png(rows16, w, h, c.colorType, 16));
    auto pic8 = decode(tp::png(rows8, w, h, c.colorType, 8));
    ASSERT_TRUE(pic16) << pic16.error().message();
    ASSERT_TRUE(pic8) << pic8.error().message();
    const std::size_t perPixel = pic16->layout == PixelLayout::kRGB8 ? 3 : 4;
    EXPECT_EQ(pic16->pix.size(), static_cast<std::size_t>(w * h) * perPixel);  // 8 bits a sample
    Gray g16 = ToGray(*pic16), g8 = ToGray(*pic8);
    ASSERT_EQ(g16.pix.size(), g8.pix.size());
    for (std::size_t i = 0; i < g8.pix.size(); ++i) {
      ASSERT_NEAR(g16.pix[i], g8.pix[i], 1) << "pixel " << i;
    }
  }
}

TEST(Decode, AdobeCmykJpegIsInverted) {
  // Photoshop stores 255 - ink: red is C=0 M=255 Y=255 K=0, stored 255, 0, 0, 255.
  auto cmyk = tp::solid(16, 16, {255, 0, 0, 255});
  auto pic = decode(tp::jpeg(cmyk, 16, 16, TJPF_CMYK));
  ASSERT_TRUE(pic) << pic.error().message();
  ASSERT_EQ(pic->layout, PixelLayout::kRGB8);
  EXPECT_NEAR(pic->pix[0], 255, 3);
  EXPECT_NEAR(pic->pix[1], 0, 3);
  EXPECT_NEAR(pic->pix[2], 0, 3);
}

TEST(Decode, GreyJpegStaysGrey) {
  auto pic = decode(tp::jpeg(tp::solid(8, 8, {200}), 8, 8, TJPF_GRAY, TJSAMP_GRAY));
  ASSERT_TRUE(pic) << pic.error().message();
  EXPECT_EQ(pic->layout, PixelLayout::kGray8);
  EXPECT_NEAR(pic->pix[0], 200, 1);
}

// An APP1 segment holding a little-endian TIFF whose IFD0 has only Orientation.
std::string withOrientation(const std::string& jpeg, int orientation) {
  std::string tiff("II*\0\x08\0\0\0", 8);
  tiff += std::string("\x01\0\x12\x01\x03\0\x01\0\0\0", 10);
  tiff += static_cast<char>(orientation);
  tiff += std::string("\0\0\0\0\0\0\0", 7);
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::size_t len = payload.size() + 2;
  std::string seg = std::string("\xFF\xE1") + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) + payload;
  return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

TEST(Decode, JpegExifOrientationIsApplied) {
  // 32 × 16, red on the left, blue on the right.
  std::string base = tp::jpeg(redBlueRGB(32, 16), 32, 16, TJPF_RGB);
  struct Case {
    int orientation, width, height;
    int topLeftGray;  // colour now at the top-left corner
  } cases[] = {{1, 32, 16, 76}, {2, 32, 16, 29}, {3, 32, 16, 29}, {6, 16, 32, 76}, {8, 16, 32, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    auto pic = decode(withOrientation(base, c.orientation));
    ASSERT_TRUE(pic) << pic.error().message();
    EXPECT_EQ(pic->width, c.width);
    EXPECT_EQ(pic->height, c.height);
    EXPECT_NEAR(grayAt(*pic, 1, 1), c.topLeftGray, 3);
  }
  // Rotated a quarter turn clockwise, red (the old left) ends on top.
  auto pic = decode(withOrientation(base, 6));
  ASSERT_TRUE(pic);
  EXPECT_NEAR(grayAt(*pic, 8, 30), 29, 3);
}

// Asked for a smaller size, a JPEG decodes at the smallest of the library's
// scales that still covers it, in the turned picture's terms; no shrink, or
// one the picture cannot reach, gives the full size.
TEST(Decode, JpegShrinksWhileDecodingNoFurtherThanAsked) {
  std::string base = tp::jpeg(redBlueRGB(800, 600), 800, 600, TJPF_RGB, TJSAMP_420, 90);
  struct Case {
    const char* name;
    int orientation;
    Shrink shrink;
    int width, height;  // what comes out
  } cases[] = {
      {"none", 1, {}, 800, 600},
      {"three eighths", 1, {281, 211}, 300, 225},
      {"exactly a half", 1, {400, 300}, 400, 300},
      {"a pixel past a half", 1, {401, 300}, 500, 375},
      {"taller than a half", 1, {300, 301}, 500, 375},
      {"larger than the picture", 1, {900, 700}, 800, 600},
      {"turned", 6, {211, 281}, 225, 300},
      {"turned, a pixel past a half", 6, {300, 401}, 375, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = withOrientation(base, c.orientation);
    auto pic = decodeWanting(bytes, Want::kGray, c.shrink);
    ASSERT_TRUE(pic) << pic.error().message();
    EXPECT_EQ(pic->width, c.width);
    EXPECT_EQ(pic->height, c.height);
    // Red still on the side it was, the picture only smaller.
    EXPECT_NEAR(grayAt(*pic, c.orientation == 6 ? c.width / 2 : 2, 2), 76, 3);
    // The memory estimate follows the smaller picture.
    const std::int64_t out = std::int64_t{c.width} * c.height;
    const std::int64_t peak = peakBytes(bytes, false, kProfile, Want::kGray, c.shrink);
    EXPECT_GE(peak, static_cast<std::int64_t>(pic->pix.size()) + out);
    EXPECT_LE(peak, out * 24);
  }
}

// A PNG asked for grey turns grey row by row, straight into the resampler
// when a smaller picture is wanted: the same pixels as decoding it whole,
// turning it grey and resampling, for every kind of PNG; interlaced ones are
// decoded whole.
TEST(Decode, PngShrinksRowByRowAsTheWholePictureWould) {
  const int w = 300, h = 200;
  const Shrink to{97, 65};
  auto ramp = [](int x, int y, int c) { return (x * 7 + y * 3 + c * 50 + (x * y) % 17) & 0xff; };
  tp::Bytes rgba = tp::pixels(w, h, 4, ramp), rgb = tp::pixels(w, h, 3, ramp), grey = tp::pixels(w, h, 1, ramp);
  tp::Bytes indices = tp::pixels(w, h, 1, [](int x, int y, int) { return (x / 10 + y / 10) % 4; });
  tp::Bytes rgba16;
  for (std::uint8_t b : rgba) rgba16.insert(rgba16.end(), {b, static_cast<std::uint8_t>(b ^ 0x5a)});
  struct Case {
    const char* name;
    std::string bytes;
    bool rowByRow;
  } cases[] = {
      {"grey", tp::png(grey, w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8), true},
      {"truecolour", tp::png(rgb, w, h, SPNG_COLOR_TYPE_TRUECOLOR, 8), true},
      {"alpha", tp::png(rgba, w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8), true},
      {"16-bit alpha", tp::png(rgba16, w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16), true},
      {"palette with tRNS",
       tp::png(indices, w, h, SPNG_COLOR_TYPE_INDEXED, 8, {0, 0, 0, 255, 0, 0, 0, 0, 255, 9, 9, 9}, {0, 128}), true},
      {"interlaced", tp::png(rgba, w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {}, {}, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = decode(c.bytes);
    ASSERT_TRUE(whole) << whole.error().message();
    Gray expected = resample(ToGray(*whole), Rect{0, 0, w, h}, to.width, to.height);
    auto shrunk = decodeWanting(c.bytes, Want::kGray, to);
    ASSERT_TRUE(shrunk) << shrunk.error().message();
    Gray got = ToGray(*shrunk);
    if (!c.rowByRow) {
      EXPECT_EQ(got.width, w);  // left to the caller's resampling
      got = resample(got, Rect{0, 0, w, h}, to.width, to.height);
    }
    EXPECT_EQ(got.width, to.width);
    EXPECT_EQ(got.height, to.height);
    ASSERT_EQ(got.pix, expected.pix);
    // Row by row, the estimate is far below the whole picture's.
    const std::int64_t peak = peakBytes(c.bytes, false, kProfile, Want::kGray, to);
    EXPECT_GE(peak, std::int64_t{to.width} * to.height * 2);
    if (c.rowByRow) {
      EXPECT_LT(peak, peakBytes(c.bytes, false, kProfile, Want::kGray) / 4);
    }
    // At its own size: grey from the decoder, never the colours whole.
    auto full = decodeWanting(c.bytes, Want::kGray);
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->layout == PixelLayout::kGray8, c.rowByRow);
    EXPECT_EQ(ToGray(*full).pix, ToGray(*whole).pix);
    if (c.rowByRow) {
      EXPECT_LE(peakBytes(c.bytes, false, kProfile, Want::kGray), std::int64_t{w} * h * 3);
    }
  }
  // A body cut short fails as the whole decode does.
  std::string cut = cases[2].bytes.substr(0, cases[2].bytes.size() / 2);
  auto damaged = decodeWanting(cut, Want::kGray, to);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().message().starts_with("damaged png image: ")) << damaged.error().message();
}

// Plain 8-bit PNGs wanted in grey are inflated and unfiltered by our own row
// reader: every filter, chunk boundaries anywhere, and each kind of damage
// must come out as libspng's whole decode makes them, pixel for pixel or
// failing alike.
TEST(Decode, PngRowReaderAgreesWithTheLibrary) {
  const int w = 37, h = 23;
  auto noise = [](int x, int y, int c) { return (x * 73 + y * 151 + c * 29 + (x * y * 7) % 31) & 0xff; };
  struct Layout {
    int colorType, channels;
  } layouts[] = {{0, 1}, {2, 3}, {6, 4}, {4, 2}};
  struct Stream {
    const char* name;
    std::vector<int> filters;
    std::size_t piece;
    void (*bend)(std::string&);
    bool decodes;
  } streams[] = {
      {"every filter, one chunk", {0, 1, 2, 3, 4}, 1u << 20, nullptr, true},
      {"Paeth, one-byte chunks", {4}, 1, nullptr, true},
      {"mixed, odd chunks", {3, 1, 4, 2}, 97, nullptr, true},
      {"bad filter type", {0, 1, 7}, 64, nullptr, false},
      {"cut short", {1}, 64, [](std::string& z) { z.resize(z.size() / 2); }, false},
      {"no checksum", {2}, 64, [](std::string& z) { z.resize(z.size() - 4); }, true},
      {"bad checksum", {2}, 64, [](std::string& z) { z.back() = static_cast<char>(z.back() ^ 1); }, false},
      {"bad header", {0}, 64, [](std::string& z) { z[0] = 0x79; }, false},
  };
  for (const Layout& l : layouts) {
    tp::Bytes px = tp::pixels(w, h, l.channels, noise);
    for (const Stream& st : streams) {
      SCOPED_TRACE(testing::Message() << "colour type " << l.colorType << ", " << st.name);
      std::string file = tp::handPng(px, w, h, l.colorType, st.filters, st.piece, st.bend);
      auto whole = decode(file);
      auto grey = decodeWanting(file, Want::kGray);
      auto shrunk = decodeWanting(file, Want::kGray, Shrink{19, 12});
      ASSERT_EQ(whole.has_value(), st.decodes) << (whole ? "" : whole.error().message());
      ASSERT_EQ(grey.has_value(), st.decodes) << (grey ? "" : grey.error().message());
      ASSERT_EQ(shrunk.has_value(), st.decodes);
      if (!st.decodes) continue;
      Gray expected = ToGray(*whole);
      EXPECT_EQ(ToGray(*grey).pix, expected.pix);
      EXPECT_EQ(ToGray(*shrunk).pix, resample(expected, Rect{0, 0, w, h}, 19, 12).pix);
    }
  }
  // Random damage inside the stream, the chunks' CRCs made to match: no
  // crash, and where both decode, the same pixels.
  static std::uint32_t seed = 7;
  for (int round = 0; round < 300; ++round) {
    std::string file = tp::handPng(tp::pixels(w, h, 3, noise), w, h, 2, {round % 5}, 50, [](std::string& z) {
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        z[(seed >> 8) % z.size()] = static_cast<char>(seed >> 24);
      }
    });
    auto whole = decode(file);
    auto grey = decodeWanting(file, Want::kGray);
    if (whole && grey) {
      EXPECT_EQ(ToGray(*grey).pix, ToGray(*whole).pix) << "round " << round;
    }
  }
  // A damaged IDAT chunk (its CRC no longer matches) fails as in the library.
  std::string file = tp::handPng(tp::pixels(w, h, 3, noise), w, h, 2, {4}, 64);
  file[file.find("IDAT") + 10] ^= 0x40;
  EXPECT_FALSE(decode(file));
  EXPECT_FALSE(decodeWanting(file, Want::kGray));
}

// Shrinking straight to a size, a JPEG's rows go from the library into the
// resampler as they come: the same pixels as decoding it whole at the
// library's scale, turning it grey and resampling, and the decoded size is
// the library's. Turned and CMYK files take that whole way themselves.
TEST(Decode, JpegShrinksRowByRowAsTheWholePictureWould) {
  const int w = 203, h = 157;  // no side a whole number of blocks
  auto texture = [](int x, int y, int c) { return (x * 5 + y * 3 + c * 70 + (x * y) % 23) & 0xff; };
  tp::Bytes rgb = tp::pixels(w, h, 3, texture), grey = tp::pixels(w, h, 1, texture);
  tp::Bytes cmyk = tp::pixels(w, h, 4, texture);
  std::string base = tp::jpeg(rgb, w, h, TJPF_RGB, TJSAMP_420, 90);
  struct Case {
    const char* name;
    std::string bytes;
    Shrink to;
  } cases[] = {
      {"4:2:0 at three eighths", base, {61, 47}},
      {"4:2:0 at full size", base, {190, 147}},
      {"4:4:4 at a quarter", tp::jpeg(rgb, w, h, TJPF_RGB, TJSAMP_444, 90), {40, 31}},
      {"4:2:2 at a half", tp::jpeg(rgb, w, h, TJPF_RGB, TJSAMP_422, 90), {100, 77}},
      {"grey", tp::jpeg(grey, w, h, TJPF_GRAY, TJSAMP_GRAY, 90), {61, 47}},
      {"progressive", tp::jpeg(rgb, w, h, TJPF_RGB, TJSAMP_420, 90, TJFLAG_PROGRESSIVE), {61, 47}},
      {"turned", withOrientation(base, 6), {47, 61}},
      {"mirrored", withOrientation(base, 2), {61, 47}},
      {"CMYK", tp::jpeg(cmyk, w, h, TJPF_CMYK, TJSAMP_444, 90), {61, 47}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = decodeWanting(c.bytes, Want::kGray, c.to);
    ASSERT_TRUE(whole) << whole.error().message();
    Gray expected = resample(ToGray(*whole), Rect{0, 0, whole->width, whole->height}, c.to.width, c.to.height);
    auto shrunk = decodeShrunk(c.bytes, c.to);
    ASSERT_TRUE(shrunk) << shrunk.error().message();
    EXPECT_EQ(shrunk->decoded.width, whole->width);
    EXPECT_EQ(shrunk->decoded.height, whole->height);
    EXPECT_EQ(shrunk->gray.width, c.to.width);
    EXPECT_EQ(shrunk->gray.height, c.to.height);
    ASSERT_EQ(shrunk->gray.pix, expected.pix);
  }
}

// A JPEG's first scan with the Huffman tables just before it: the segments
// up to the next marker after its data. A progressive file's first scan
// (the DC coefficients' high bits) decodes the same again after the others,
// with only a warning.
std::string firstScan(const std::string& j) {
  const std::size_t sos = j.find("\xFF\xDA");
  const std::size_t from = j.rfind("\xFF\xC4", sos);
  std::size_t end = sos + 2;
  auto at = [&j](std::size_t i) { return static_cast<unsigned char>(j[i]); };
  while (end + 1 < j.size() && !(at(end) == 0xFF && at(end + 1) != 0 && (at(end + 1) < 0xD0 || at(end + 1) > 0xD7))) {
    ++end;
  }
  return j.substr(from, end - from);
}

// Damage shows the same way through the shrinking path as through decode:
// data that ends early fails, other damage the library works around passes,
// and a progressive file of too many scans is refused.
TEST(Decode, DamagedJpegsFailAlikeWhenShrinking) {
  const tp::Bytes px = tp::pixels(64, 48, 3, [](int x, int y, int c) { return (x * 9 + y * 4 + c * 60) & 0xff; });
  const std::string j = tp::jpeg(px, 64, 48, TJPF_RGB, TJSAMP_420, 90);
  const std::string prog = tp::jpeg(px, 64, 48, TJPF_RGB, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
  auto repeated = [&](int times) {
    std::string out = prog.substr(0, prog.size() - 2);
    for (int i = 0; i < times; ++i) out += firstScan(prog);
    return out + "\xFF\xD9";
  };
  const std::size_t sos = j.find("\xFF\xDA");
  std::string junk = j;
  junk.insert(j.size() - 2, "\x01\x02\x03");  // stray bytes before a marker: a warning
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {"cut in the scan", j.substr(0, (sos + j.size()) / 2), "damaged jpeg image: Premature end of JPEG file"},
      {"cut before the end marker", j.substr(0, j.size() - 2), "damaged jpeg image: Premature end of JPEG file"},
      {"stray bytes before the end marker", junk, nullptr},
      {"its first scan twenty times more", repeated(20), nullptr},
      {"its first scan six hundred times more", repeated(600), "damaged jpeg image: more than 500 scans"},
  };
  const Shrink to{20, 15};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = decodeWanting(c.bytes, Want::kGray, to);
    auto shrunk = decodeShrunk(c.bytes, to);
    if (c.error == nullptr) {
      ASSERT_TRUE(whole) << whole.error().message();
      ASSERT_TRUE(shrunk) << shrunk.error().message();
      continue;
    }
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().message(), c.error);
    ASSERT_FALSE(shrunk);
    EXPECT_EQ(shrunk.error().message(), c.error);
  }
  // Truncations and flipped bytes fail or decode without touching memory they do not own.
  std::uint32_t seed = 7;
  for (std::size_t n = 0; n < prog.size(); n += 5) {
    (void)decodeShrunk(j.substr(0, std::min(n, j.size())), to);
    (void)decodeShrunk(prog.substr(0, n), to);
  }
  for (const std::string* whole : {&j, &prog}) {
    for (int round = 0; round < 100; ++round) {
      std::string bent = *whole;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        bent[(seed >> 8) % bent.size()] = static_cast<char>(seed >> 24);
      }
      (void)decodeShrunk(bent, to);
    }
  }
}

TEST(Decode, GifUsesItsFirstFrameWithItsOwnRectangle) {
  tp::Bytes black(5 * 4, 1), white(10 * 10, 0);
  std::string animated = tp::gif(10, 10, {255, 255, 255, 0, 0, 0}, {{2, 3, 5, 4, black}, {0, 0, 10, 10, white}});
  auto pic = decode(animated);
  ASSERT_TRUE(pic) << pic.error().message();
  EXPECT_EQ(pic->x, 2);
  EXPECT_EQ(pic->y, 3);
  EXPECT_EQ(pic->width, 5);
  EXPECT_EQ(pic->height, 4);
  EXPECT_EQ(grayAt(*pic, 0, 0), 0);

  std::string outside = tp::gif(10, 10, {255, 255, 255, 0, 0, 0}, {{8, 8, 5, 4, black}});
  auto bad = decode(outside);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "damaged gif image: frame bounds larger than image bounds");
}

TEST(Decode, AnimatedWebpGivesItsFirstFrame) {
  auto white = tp::solid(12, 10, {255, 255, 255, 255});
  auto black = tp::solid(12, 10, {0, 0, 0, 255});
  auto pic = decode(tp::webpAnimated({black, white, white}, 12, 10));
  ASSERT_TRUE(pic) << pic.error().message();
  EXPECT_EQ(pic->width, 12);
  EXPECT_EQ(pic->height, 10);
  EXPECT_EQ(grayAt(*pic, 5, 5), 0);
}

TEST(Decode, PixelCapIsCheckedOnTheHeaderAlone) {
  std::string smallPng = tp::png(tp::solid(4, 4, {0, 0, 0}), 4, 4, SPNG_COLOR_TYPE_TRUECOLOR, 8);
  std::string smallJpeg = tp::jpeg(tp::solid(8, 8, {0, 0, 0}), 8, 8, TJPF_RGB);
  std::string smallGif = tp::gif(4, 4, {0, 0, 0, 255, 255, 255}, {{0, 0, 4, 4, tp::Bytes(16, 0)}});
  std::string smallWebp = tp::webpLossless(tp::solid(4, 4, {0, 0, 0, 255}), 4, 4);
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {tp::pngWithSize(smallPng, 100000, 100000), "png image is too large (100000×100000)"},
      {tp::pngWithSize(smallPng, 10000, 5001), "png image is too large (10000×5001)"},
      {tp::jpegWithSize(smallJpeg, 60000, 60000), "jpeg image is too large (60000×60000)"},
      {tp::gifWithScreen(smallGif, 65535, 65535), "gif image is too large (65535×65535)"},
      {tp::webpWithSize(smallWebp, 16384, 16384), "webp image is too large (16384×16384)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto pic = decode(c.bytes);
    ASSERT_FALSE(pic);
    EXPECT_EQ(pic.error().message(), c.message);
  }
  // Exactly 50,000,000 pixels pass the cap; this body then fails to decode.
  auto edge = decode(tp::pngWithSize(smallPng, 10000, 5000));
  ASSERT_FALSE(edge);
  EXPECT_TRUE(edge.error().message().starts_with("damaged png image: ")) << edge.error().message();
}

// The memory estimate read from the header covers the decoded picture and
// its grey copy, and is 0 where the decode fails before any pixel.
TEST(Decode, PeakEstimateCoversTheDecodedPicture) {
  const int w = 40, h = 30;
  tp::Bytes rgb16;
  for (std::uint8_t b : redBlueRGB(w, h)) rgb16.insert(rgb16.end(), {b, b});
  std::string smallPng = tp::png(tp::solid(4, 4, {0, 0, 0}), 4, 4, SPNG_COLOR_TYPE_TRUECOLOR, 8);
  struct Case {
    const char* name;
    std::string bytes;
    Want want;
  } cases[] = {
      {"jpeg colour", tp::jpeg(redBlueRGB(w, h), w, h, TJPF_RGB), Want::kColour},
      {"jpeg for grey", tp::jpeg(redBlueRGB(w, h), w, h, TJPF_RGB), Want::kGray},
      {"jpeg cmyk", tp::jpeg(tp::solid(w, h, {255, 0, 0, 255}), w, h, TJPF_CMYK), Want::kGray},
      {"jpeg turned", withOrientation(tp::jpeg(redBlueRGB(w, h), w, h, TJPF_RGB), 6), Want::kColour},
      {"png grey", tp::png(tp::solid(w, h, {9}), w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8), Want::kGray},
      {"png 16-bit", tp::png(rgb16, w, h, SPNG_COLOR_TYPE_TRUECOLOR, 16), Want::kGray},
      {"png rgba", tp::png(redBlueRGBA(w, h), w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8), Want::kColour},
      {"gif", tp::gif(w, h, {255, 0, 0, 0, 0, 255}, {{0, 0, w, h, tp::Bytes(w * h, 1)}}), Want::kColour},
      {"webp lossless", tp::webpLossless(redBlueRGBA(w, h), w, h), Want::kColour},
      {"webp lossy", tp::webpLossy(redBlueRGB(w, h), w, h), Want::kColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = decodeWanting(c.bytes, c.want);
    ASSERT_TRUE(pic) << pic.error().message();
    const std::int64_t pixels = std::int64_t{w} * h;
    const std::int64_t peak = peakBytes(c.bytes, false, kProfile, c.want);
    EXPECT_GE(peak, static_cast<std::int64_t>(pic->pix.size()) + pixels);
    EXPECT_LE(peak, pixels * 24);  // an estimate, not a blanket figure
  }
  EXPECT_EQ(peakBytes(tp::pngWithSize(smallPng, 10000, 5001), false, kProfile, Want::kGray), 0);
  EXPECT_EQ(peakBytes("hello, world", false, kProfile, Want::kGray), 0);
  EXPECT_EQ(peakBytes(smallPng.substr(0, 20), false, kProfile, Want::kGray), 0);
  // An SVG is drawn within the device's box, whatever it claims.
  const std::int64_t box = std::int64_t{kProfile.MaxImageWidth} * kProfile.MaxImageHeight;
  const std::int64_t svg = peakBytes("<svg width='900000' height='900000'/>", true, kProfile, Want::kGray);
  EXPECT_GE(svg, box * 5);
  EXPECT_LE(svg, box * 24);
}

TEST(Decode, DamagedInputsFailCleanly) {
  std::string p = tp::png(redBlueRGB(64, 64), 64, 64, SPNG_COLOR_TYPE_TRUECOLOR, 8);
  std::string j = tp::jpeg(redBlueRGB(64, 64), 64, 64, TJPF_RGB);
  std::string g = tp::gif(64, 64, {0, 0, 0, 255, 255, 255},
                          {{0, 0, 64, 64, tp::pixels(64, 64, 1, [](int x, int y, int) { return (x * y) % 2; })}});
  std::string w = tp::webpLossy(redBlueRGB(64, 64), 64, 64);
  struct Case {
    std::string bytes;
    const char* prefix;
  } cases[] = {
      {"", "unsupported or damaged image: unknown format"},
      {"hello, world", "unsupported or damaged image: unknown format"},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "unsupported or damaged image: unknown format"},
      {p.substr(0, 20), "unsupported or damaged image: "},
      {j.substr(0, 4), "unsupported or damaged image: "},
      {g.substr(0, 8), "unsupported or damaged image: "},
      {w.substr(0, 16), "unsupported or damaged image: "},
      {p.substr(0, p.size() / 2), "damaged png image: "},
      {j.substr(0, (j.find("\xFF\xDA") + j.size()) / 2), "damaged jpeg image: "},
      {g.substr(0, g.size() / 2), "damaged gif image: "},
      {w.substr(0, w.size() / 2), "damaged webp image: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto pic = decode(c.bytes);
    ASSERT_FALSE(pic);
    EXPECT_TRUE(pic.error().message().starts_with(c.prefix)) << pic.error().message();
  }
  // Truncations and flipped bytes fail or decode without touching memory
  // they do not own, in colour and through the grey rows.
  std::uint32_t seed = 1;
  for (const std::string* whole : {&p, &j, &g, &w}) {
    for (std::size_t n = 0; n < whole->size(); n += 7) {
      (void)decode(whole->substr(0, n));
      (void)decodeWanting(whole->substr(0, n), Want::kGray);
    }
    for (int round = 0; round < 100; ++round) {
      std::string bent = *whole;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        bent[(seed >> 8) % bent.size()] = static_cast<char>(seed >> 24);
      }
      (void)decode(bent);
      (void)decodeWanting(bent, Want::kGray);
    }
  }
}

TEST(LooksLikeSvg, FindsTheTagInTheFirstKilobyte) {
  EXPECT_TRUE(looksLikeSVG("<?xml version='1.0'?>\n<SVG width='1'>"));
  EXPECT_TRUE(looksLikeSVG(std::string(1019, ' ') + "<svg "));
  EXPECT_FALSE(looksLikeSVG(std::string(1021, ' ') + "<svg"));
  EXPECT_FALSE(looksLikeSVG("<html><body>svg</body></html>"));
}

TEST(RasterizeSvg, SizeComesFromTheViewBox) {
  struct Case {
    const char* name;
    std::string svg;
    int width, height;
  } cases[] = {
      {"icon", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><rect width='24' height='24'/></svg>", 48, 48},
      {"no size", "<svg xmlns='http://www.w3.org/2000/svg'><rect width='10' height='10'/></svg>", 1404, 1053},
      {"zero width view box", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 0 50'/>", 1404, 1053},
      {"width and height", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'/>", 200, 100},
      {"tall", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 5000'/>", 37, 1872},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = rasterizeSVG(kCtx, c.svg, kProfile);
    ASSERT_TRUE(pic) << pic.error().message();
    EXPECT_EQ(pic->width, c.width);
    EXPECT_EQ(pic->height, c.height);
  }
}

TEST(RasterizeSvg, DrawsScaledOntoTransparency) {
  // A black square in the left half of a 20 × 10 view box, drawn at 40 × 20.
  auto pic = rasterizeSVG(kCtx, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 20 10'>"
                                "<rect x='0' y='0' width='10' height='10' fill='black'/></svg>",
                                kProfile);
  ASSERT_TRUE(pic) << pic.error().message();
  ASSERT_EQ(pic->width, 40);
  EXPECT_EQ(grayAt(*pic, 10, 10), 0);
  EXPECT_EQ(grayAt(*pic, 30, 10), 255);
  EXPECT_EQ(pic->pix[(10 * 40 + 30) * 4 + 3], 0);  // transparent before flattening

  // Without a view box the width and height set the scale in the same way.
  auto sized = rasterizeSVG(kCtx, "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                  "<rect x='0' y='0' width='10' height='10' fill='black'/></svg>",
                                  kProfile);
  ASSERT_TRUE(sized) << sized.error().message();
  EXPECT_EQ(grayAt(*sized, 18, 10), 0);
  EXPECT_EQ(grayAt(*sized, 30, 10), 255);
}

TEST(RasterizeSvg, LoadsNothingFromOutside) {
  // A black picture on disk that the document tries to show in three ways.
  core::testing::TempFolder dir("inkfold-svg");
  auto file = dir.path() / "black.png";
  std::ofstream(file, std::ios::binary) << tp::png(tp::solid(8, 8, {0, 0, 0}), 8, 8, SPNG_COLOR_TYPE_TRUECOLOR, 8);
  std::string href = "file://" + file.string();
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                    "viewBox='0 0 8 8'>"
                    "<image width='8' height='8' xlink:href='" + href + "'/>"
                    "<image width='8' height='8' href='" + file.string() + "'/>"
                    "<image width='8' height='8' href='black.png'/></svg>";
  auto pic = rasterizeSVG(kCtx, svg, kProfile);
  ASSERT_TRUE(pic) << pic.error().message();
  Gray g = ToGray(*pic);
  for (std::uint8_t v : g.pix) ASSERT_EQ(v, 255);
}

TEST(RasterizeSvg, BrokenDocumentsFail) {
  for (std::string svg : {"<svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>", "not svg at all", ""}) {
    SCOPED_TRACE(svg);
    auto pic = rasterizeSVG(kCtx, svg, kProfile);
    ASSERT_FALSE(pic);
    EXPECT_TRUE(pic.error().message().starts_with("damaged SVG image: ")) << pic.error().message();
  }
}

}  // namespace
}  // namespace inkfold::assets

namespace inkfold::assets {
namespace {

// Pictures made to hurt: each fails, or comes out small, within moments.
TEST(Hostile, BombsAndDegenerateShapesStaySane) {
  // 7000 × 7000 of one grey: a small file whose area sits just under the cap.
  std::string bomb = tp::png(tp::Bytes(7000u * 7000u, 255), 7000, 7000, SPNG_COLOR_TYPE_GRAYSCALE, 8);
  EXPECT_LT(bomb.size(), 1u << 20);
  auto pic = decode(bomb);
  ASSERT_TRUE(pic) << pic.error().message();
  EXPECT_EQ(pic->pix.size(), 7000u * 7000u);  // one byte a pixel, no wider canvas

  // A GIF whose only frame is empty is a spacer.
  std::string empty = tp::gif(16, 16, {0, 0, 0, 255, 255, 255}, {{0, 0, 0, 0, {}}});
  auto frame = decodeAny(kCtx, empty, false, kProfile);
  ASSERT_FALSE(frame);
  EXPECT_TRUE(core::is(frame.error(), errTrackingPixel)) << frame.error().message();
}

TEST(Hostile, SvgEntitiesAndHugeViewBoxes) {
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'lollollollollol'>";
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string("<!ENTITY ") + c + " '";
    for (int i = 0; i < 10; ++i) laughs += "&" + prev + ";";
    laughs += "'>";
  }
  laughs += "]><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><text>&j;</text></svg>";
  (void)rasterizeSVG(kCtx, laughs, kProfile);  // refused or drawn; the helper's limits bound it

  for (std::string box : {"0 0 1000000000 1000000000", "0 0 1000000000 1", "0 0 1 1000000000"}) {
    SCOPED_TRACE(box);
    auto pic = rasterizeSVG(kCtx, "<svg xmlns='http://www.w3.org/2000/svg' viewBox='" + box +
                                      "'><rect width='500000000' height='500000000'/></svg>",
                                  kProfile);
    if (!pic) continue;
    EXPECT_LE(pic->width, kProfile.MaxImageWidth);
    EXPECT_LE(pic->height, kProfile.MaxImageHeight);
  }
}

}  // namespace
}  // namespace inkfold::assets
