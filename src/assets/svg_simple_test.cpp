// The in-process drawing of simple SVGs: its parsers on the micro-syntaxes,
// its pictures against the helper's on the same made-up documents, the
// documents it must leave to the helper, and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "assets/convert.h"
#include "assets/svg_simple.h"
#include "assets/svg_simple_parts.h"
#include "assets/svg_helper/draw.h"

namespace inkfold::assets {
namespace {

using namespace svgsimple;

// Its MaxImageWidth and MaxImageHeight go to both ways of drawing a document, so the sizes of the
// two pictures can be compared for equality.
constexpr device::Profile kProfile = device::DefaultProfile;
const core::Context kCtx;  // never stopped

// Both arguments are pasted in as raw markup with nothing escaped, which is what lets a case pass
// an unclosed element or a malformed attribute. The namespace is always written here, so a test
// that needs a root without it has to spell out the whole document itself.
std::string svgDoc(const std::string& rootAttrs, const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' " + rootAttrs + ">" + body + "</svg>";
}

// --- Parsers ---

TEST(SimpleSvgParse, NumbersFollowSvgGrammar) {
  // An empty want stands for a refusal. The refused inputs cover what a general number reader
  // might let through: "nan", "inf", hexadecimal, a number followed by more text, an exponent
  // without digits, and 1e999, which has the right grammar but is too large for a double.
  struct Case {
    const char* in;
    std::optional<double> want;
  } cases[] = {
      {"1", 1},       {" -2.5 ", -2.5}, {"+.5", 0.5}, {"1e3", 1000}, {"1E-2", 0.01}, {"5.", 5},
      {"", {}},       {".", {}},        {"1e", {}},   {"1 2", {}},   {"1px", {}},   {"nan", {}},
      {"inf", {}},    {"1e999", {}},    {"--1", {}},  {"0x10", {}},
  };
  for (const Case& c : cases) {
    // Adds the input to the message of a failure inside the loop, since the line number alone
    // would not tell which row failed.
    SCOPED_TRACE(c.in);
    auto v = parseNumber(c.in);
    // Has to be an ASSERT: it ends the test on a mismatch, so the comparison below only
    // dereferences want when it holds a value.
    ASSERT_EQ(v.has_value(), c.want.has_value());
    if (v) {
      // Allows a few units in the last place, because a value such as 1E-2 has no exact binary
      // form and may be reached by scaling.
      EXPECT_DOUBLE_EQ(*v, *c.want);
    }
  }
  // The white space may stand around the unit as well as around a bare number. Units that depend
  // on a font or on the viewport are refused below instead of being read as plain numbers.
  EXPECT_EQ(parseLength(" 3px "), 3);
  EXPECT_FALSE(parseLength("3em"));
  EXPECT_FALSE(parseLength("3%"));
  // One comma may have white space on either side and white space alone separates too, so this
  // gives four numbers. Two commas in a row, or one with no number after it, refuse the whole
  // list.
  EXPECT_EQ(parseNumberList("1,2 3 ,4"), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_FALSE(parseNumberList("1,,2"));
  EXPECT_FALSE(parseNumberList("1,"));
}

// Writes a path as text so that a whole expected path fits in one string. Each verb becomes a
// letter followed by its points, and each point ends in a space. A close has no points and so no
// space, which is why a new subpath after it reads "ZM0,0 ".
std::string describe(const Path& p) {
  std::string out;
  std::size_t i = 0;
  char buf[64];
  for (Verb v : p.verbs) {
    // Indexes the letters by the enum's value, so the string must stay in the order of Verb:
    // kMove, kLine, kCubic, kClose.
    out += "MLCZ"[static_cast<int>(v)];
    // The number of points the verb owns. It must agree with the rule stated at Path, or i runs
    // out of step and every later point is printed under the wrong verb.
    int n = v == Verb::kCubic ? 3 : v == Verb::kClose ? 0 : 1;
    for (int k = 0; k < n; ++k, ++i) {
      // Rounds to thousandths so that the curve constants can be written by hand: a quarter of a
      // unit circle has its control points 0.5523 along the tangents, which prints as 0.552, and 1
      // - 0.5523 as 0.448. A coordinate of negative zero would print as "-0" and not match "0".
      std::snprintf(buf, sizeof buf, "%g,%g ", std::round(p.points[i].x * 1000) / 1000,
                    std::round(p.points[i].y * 1000) / 1000);
      out += buf;
    }
  }
  return out;
}

TEST(SimpleSvgParse, PathDataInAllItsForms) {
  // Curves are expected in cubic form. Q3 3 6 0 from the origin puts its controls two thirds of
  // the way to (3,3) from each end, at (2,2) and (4,2). The T after it mirrors (3,3) about (6,0)
  // to (9,-3), which gives (8,-2) and (10,-2). In "0012 0" the two flags are single digits,
  // leaving the end point (12,0); radii of 1 cannot span 12 units, so they grow to 6 and the
  // handles to 6 × 0.5523 = 3.314.
  struct Case {
    const char* d;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"", ""},
      {"M1 2L3 4", "M1,2 L3,4 "},
      {"m1 2 3 4 l1 1", "M1,2 L4,6 L5,7 "},          // pairs after a move are lines; the first m is absolute
      {"M1.5.5.5-1e1", "M1.5,0.5 L0.5,-10 "},        // compact numbers
      {"M0,0 H5 v5 h-5 Z", "M0,0 L5,0 L5,5 L0,5 Z"},
      {"M0 0Z l2 0", "M0,0 ZM0,0 L2,0 "},            // a segment after a close starts at the closed start
      {"M0 0 Q3 3 6 0 T12 0", "M0,0 C2,2 4,2 6,0 C8,-2 10,-2 12,0 "},
      {"M0 0 C0 3 3 3 3 0 S6 -3 6 0", "M0,0 C0,3 3,3 3,0 C3,-3 6,-3 6,0 "},
      {"M0 0 S1 1 2 0", "M0,0 C0,0 1,1 2,0 "},       // no previous curve: the current point
      {"M0 0 A1 1 0 0 1 2 0", "M0,0 C0,-0.552 0.448,-1 1,-1 C1.552,-1 2,-0.552 2,0 "},
      // flags without separators; radii grown to reach
      {"M0 0 a1 1 0 0012 0", "M0,0 C0,3.314 2.686,6 6,6 C9.314,6 12,3.314 12,0 "},
      {"M0 0 A0 5 0 0 1 4 0", "M0,0 L4,0 "},         // a zero radius: a line
      {"M3 3 A5 5 0 0 1 3 3", "M3,3 "},              // no arc to the same point
      {"L1 1", nullptr},
      {"M1", nullptr},
      {"M1 2 L", nullptr},
      {"M1 2 3", nullptr},
      {"M,1 2", nullptr},
      {"M1 2,", nullptr},
      {"M1 2 Z 3 4", nullptr},
      {"M1 2 X3 4", nullptr},
      {"M0 0 A1 1 0 2 1 2 0", nullptr},
      {"M0 0 L1e400 0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // Declared inside the loop because parsePathData takes the budget by reference and draws it
    // down; one shared by the rows would make a late row depend on the earlier ones.
    std::size_t budget = 100;
    auto p = parsePathData(c.d, budget);
    // Separates a refused path from an empty one: "" must give a path without verbs, while a
    // nullptr in want asks for nullopt. Past this check want is a real string whenever p holds a
    // path.
    ASSERT_EQ(p.has_value(), c.want != nullptr);
    if (p) {
      EXPECT_EQ(describe(*p), c.want);
    }
  }
  // Three units do not cover a move and three lines. Running out refuses the whole path instead of
  // handing back the part already read, which would be drawn as a different shape.
  std::size_t budget = 3;
  EXPECT_FALSE(parsePathData("M0 0 L1 1 L2 2 L3 3", budget));
}

TEST(SimpleSvgParse, TransformLists) {
  // The expected maps are in the member order a, b, c, d, e, f. The transform on the right is
  // applied first: in scale(2,3)translate(1,1) the shift of (1,1) is itself scaled and becomes
  // (2,3), while translate(10 20) scale(2) keeps its shift. For rotate(90 10 10) the origin moves
  // to (-10,-10), turns to (10,-10) and moves back to (20,0), hence e = 20 and f = 0.
  struct Case {
    const char* in;
    std::optional<Affine> want;
  } cases[] = {
      {"", Affine{}},
      {"translate(10)", Affine{1, 0, 0, 1, 10, 0}},
      {"translate(10 20) scale(2)", Affine{2, 0, 0, 2, 10, 20}},
      {"scale(2,3)translate(1,1)", Affine{2, 0, 0, 3, 2, 3}},
      {"rotate(90)", Affine{0, 1, -1, 0, 0, 0}},
      {"rotate(90 10 10)", Affine{0, 1, -1, 0, 20, 0}},
      {"matrix(1 2 3 4 5 6)", Affine{1, 2, 3, 4, 5, 6}},
      {"skewX(45)", Affine{1, 0, 1, 1, 0, 0}},
      {"skewY(45)", Affine{1, 1, 0, 1, 0, 0}},
      {"rotate(45deg)", std::nullopt},
      {"scale()", std::nullopt},
      {"matrix(1 2 3)", std::nullopt},
      {"translate(1),", std::nullopt},
      {"perspective(2)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto m = parseTransform(c.in);
    ASSERT_EQ(m.has_value(), c.want.has_value());
    // The check above has shown that both sides agree, so here the refusal was expected and there
    // is nothing to compare.
    if (!m) continue;
    const double got[] = {m->a, m->b, m->c, m->d, m->e, m->f};
    const double want[] = {c.want->a, c.want->b, c.want->c, c.want->d, c.want->e, c.want->f};
    // A tolerance is needed because the cosine of 90 degrees, computed from radians, comes out
    // near 6e-17 and not as 0. The streamed index tells which of the six members is off.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
  }
}

TEST(SimpleSvgParse, Colours) {
  // A short hex digit is doubled, so #f80 is ff, 88, 00 or 255, 136, 0, and the C of #F80C is cc,
  // 204 / 255 = 0.8. Channels above the range are clamped (300 to 255), and 50% is 127.5, rounded
  // up to 128. Mixing percentages with numbers in one rgb() is refused.
  struct Case {
    const char* in;
    std::optional<Colour> want;
  } cases[] = {
      {"#f80", Colour{255, 136, 0, 1}},
      {"#F80C", Colour{255, 136, 0, 0.8}},
      {"#0a0B0c", Colour{10, 11, 12, 1}},
      {"#0a0b0c80", Colour{10, 11, 12, 128 / 255.0}},
      {"rgb(1, 2, 300)", Colour{1, 2, 255, 1}},
      {"RGB(100%,50%,0%)", Colour{255, 128, 0, 1}},
      {"rgba(0,0,255,0.25)", Colour{0, 0, 255, 0.25}},
      {"rgba(0,0,255,25%)", Colour{0, 0, 255, 0.25}},
      {" RebeccaPurple ", Colour{0x66, 0x33, 0x99, 1}},
      {"aliceblue", Colour{0xf0, 0xf8, 0xff, 1}},
      {"yellowgreen", Colour{0x9a, 0xcd, 0x32, 1}},
      {"transparent", Colour{0, 0, 0, 0}},
      {"currentColor", Colour{0, 0, 0, 1}},
      {"#12345", std::nullopt},
      {"#ggg", std::nullopt},
      {"rgb(1,2)", std::nullopt},
      {"rgb(1%,2,3)", std::nullopt},
      {"rgb(1 2 3)", std::nullopt},
      {"hsl(0,0%,0%)", std::nullopt},
      {"url(#g)", std::nullopt},
      {"reddish", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parseColour(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->r, c.want->r);
    EXPECT_EQ(got->g, c.want->g);
    EXPECT_EQ(got->b, c.want->b);
    // Alpha is a double made by a division or a decimal read, so it is compared within a
    // tolerance, while the three colour channels are whole bytes and must match exactly.
    EXPECT_NEAR(got->alpha, c.want->alpha, 1e-9);
  }
  EXPECT_EQ(parsePaint("none")->kind, PaintKind::kNone);
  // A reference followed by a fallback colour is refused as a whole. Taking the readable "red"
  // would paint the shape in the fallback even where the reference resolves.
  EXPECT_FALSE(parsePaint("url(#g) red"));
}

// --- Pictures against the helper ---

struct Difference {
  double mean = 0;   // mean absolute difference per channel, in levels
  int max = 0;       // the largest difference of one channel
  // Kept apart from max because two rasterisers may disagree about the coverage of an edge pixel,
  // but not about the colour of a pixel well inside or outside a shape.
  int inside = 0;    // the largest away from edges: where the helper's 3 × 3 neighbourhood is of one colour
  // Starts true and is cleared by the first pixel with a non-zero alpha.
  bool blank = true; // whether the helper's picture is all transparent
};

// Tells whether a pixel and its eight neighbours hold the same four bytes, which marks it as away
// from any edge.
bool sameAround(const Picture& p, int x, int y) {
  const std::uint8_t* centre = &p.pix[(static_cast<std::size_t>(y) * p.width + x) * 4];
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      // Clamping makes a pixel on the border compare with itself or with another inside pixel
      // instead of reading outside the buffer: at (0,0) the neighbour at (-1,-1) becomes (0,0)
      // again.
      int nx = std::clamp(x + dx, 0, p.width - 1), ny = std::clamp(y + dy, 0, p.height - 1);
      if (std::memcmp(centre, &p.pix[(static_cast<std::size_t>(ny) * p.width + nx) * 4], 4) != 0) return false;
    }
  }
  return true;
}

// How far the picture drawn here is from the helper's.
Difference compare(const Picture& ours, const Picture& helper) {
  // Both pictures must have the same width and height, with four bytes a pixel, because one index
  // computed from ours is used for both buffers. The caller asserts the sizes before it calls.
  Difference d;
  // 64 bits, since a picture of 1404 × 1872 has 10,513,152 channel bytes, and a difference of 255
  // in each would add up to about 2.68 billion, more than a 32-bit int holds.
  std::int64_t sum = 0;
  for (int y = 0; y < ours.height; ++y) {
    for (int x = 0; x < ours.width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * ours.width + x) * 4;
      int worst = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        int diff = std::abs(static_cast<int>(ours.pix[i + k]) - static_cast<int>(helper.pix[i + k]));
        sum += diff;
        worst = std::max(worst, diff);
      }
      d.max = std::max(d.max, worst);
      // The cheap comparison comes first, so the nine-pixel check runs only where it could raise
      // the maximum. The order does not change the result.
      if (worst > d.inside && sameAround(helper, x, y)) d.inside = worst;
      if (helper.pix[i + 3] != 0) d.blank = false;
    }
  }
  // Averages over every channel byte, blank areas included, so a small mean alone can hide a local
  // fault: a 20 × 20 picture has 1600 bytes and reaches a mean of 0.25 only at a total difference
  // of 400. The two maxima cover that gap.
  d.mean = static_cast<double>(sum) / static_cast<double>(ours.pix.size());
  return d;
}

// Made-up icons and diagrams of every kind the subset holds.
const struct Drawing {
  // Goes into the failure trace to say which drawing is meant.
  const char* name;
  std::string svg;
} kDrawings[] = {
    {"check mark icon", svgDoc("viewBox='0 0 64 64' width='64' height='64'",
                               "<circle cx='32' cy='32' r='28' fill='none' stroke='#222' stroke-width='4'/>"
                               "<path d='M20 34 l8 8 l16 -20' fill='none' stroke='#222' stroke-width='5'/>")},
    {"tiny icon", svgDoc("viewBox='0 0 16 16' width='16' height='16'",
                         "<path d='M2 2h12v12H2z M4 4v8h8V4z' fill='navy'/><path d='M5 8h6' stroke='red' "
                         "stroke-width='.5'/>")},
    {"even-odd and non-zero", svgDoc("viewBox='0 0 200 100'",
                                     "<path fill-rule='evenodd' d='M50 5 L79 95 L2 39 L98 39 L21 95 Z'/>"
                                     "<path d='M150 5 L179 95 L102 39 L198 39 L121 95 Z' fill='teal'/>"
                                     "<path fill-rule='evenodd' fill='crimson' d='M100 50m-40 0a40 40 0 1 0 80 0"
                                     "a40 40 0 1 0-80 0zm20 0a20 20 0 1 0 40 0a20 20 0 1 0-40 0z'/>")},
    {"arcs", svgDoc("viewBox='0 0 120 120'",
                    "<path d='M60 60 L60 10 A50 50 0 0 1 103.3 85 Z' fill='orange'/>"
                    "<path d='M60 60 L103.3 85 A50 50 0 1 1 60 10 Z' fill='steelblue' fill-opacity='.6'/>"
                    "<path d='M10 110 a30 15 30 1 0 40 -20' fill='none' stroke='black' stroke-width='3'/>"
                    "<path d='M70 110 A20 5 -45 0 1 110 70' fill='none' stroke='purple' stroke-width='2'/>")},
    {"transforms", svgDoc("viewBox='0 0 100 100'",
                          "<g transform='translate(50 50) rotate(30)'><rect x='-20' y='-10' width='40' "
                          "height='20' fill='green' stroke='black' stroke-width='2'/></g>"
                          "<g transform='matrix(1 0 .5 1 -10 0)'><rect x='10' y='70' width='20' height='20' "
                          "fill='#888'/></g>"
                          "<ellipse transform='scale(1 .5) skewY(10)' cx='80' cy='40' rx='15' ry='10' fill='blue'/>"
                          "<circle transform='rotate(45 20 20) scale(1.5)' cx='13' cy='13' r='5' fill='none' "
                          "stroke='black'/>")},
    {"opacity", svgDoc("viewBox='0 0 100 60'",
                       "<rect width='60' height='40' fill='red' opacity='.5'/>"
                       "<g opacity='.5'><circle cx='60' cy='30' r='25' fill='blue'/></g>"
                       "<rect x='40' y='20' width='50' height='30' fill='rgba(0,128,0,.5)' stroke='black' "
                       "stroke-opacity='.4' stroke-width='6'/>"
                       "<g opacity='.8'><g opacity='.5'><path d='M0 60 L50 0' fill='none' stroke='#0f0' "
                       "stroke-width='8'/></g>"
                       "</g>")},
    {"rounded rects", svgDoc("viewBox='0 0 100 100'",
                             "<rect x='5' y='5' width='40' height='30' rx='8' fill='#345'/>"
                             "<rect x='55' y='5' width='40' height='30' ry='20' fill='#543'/>"
                             "<rect x='5' y='50' width='40' height='40' rx='5' ry='15' fill='none' stroke='#000' "
                             "stroke-width='3'/><rect x='60' y='50' width='30' height='40' rx='100' fill='gray'/>")},
    {"joins and caps", svgDoc("viewBox='0 0 100 100'",
                              "<polyline points='10,30 30,10 50,30 70,10 90,30' fill='none' stroke='black' "
                              "stroke-width='6'/><polyline points='10,60 30,40 50,60' fill='none' stroke='black' "
                              "stroke-width='6' stroke-linejoin='round' stroke-linecap='round'/>"
                              "<polyline points='60,60 75,40 90,60' fill='none' stroke='black' stroke-width='6' "
                              "stroke-linejoin='bevel' stroke-linecap='square'/>"
                              "<path d='M10 95 L50 80 L90 95' fill='none' stroke='black' stroke-width='4' "
                              "stroke-miterlimit='2'/><path d='M10 75 L50 70 L90 75' fill='none' stroke='black' "
                              "stroke-width='2' stroke-miterlimit='20'/>")},
    {"curves and compact data", svgDoc("viewBox='0 0 100 100'",
                                       "<path d='M10 50Q30 10 50 50T90 50' fill='none' stroke='#c00' "
                                       "stroke-width='3'/><path d='m10 80c10-20 30-20 40 0s30 20 40 0' "
                                       "fill='none' stroke='#00c' stroke-width='2'/>"
                                       "<path d='M10.5.5h20.5v20H10.5z' fill='#999'/>")},
    {"size without view box", svgDoc("width='120' height='80px'",
                                     "<line x1='0' y1='0' x2='120' y2='80' stroke='black' stroke-width='3'/>"
                                     "<polygon points='60,10 110,70 10,70' fill='gold' stroke='black'/>")},
    {"percent size", svgDoc("width='50%' height='100%'", "<rect x='10' y='10' width='300' height='200' fill='blue'/>")},
    {"slice into a corner", svgDoc("viewBox='0 0 100 50' preserveAspectRatio='xMinYMax slice'",
                                   "<circle cx='50' cy='25' r='24' fill='black'/>")},
    {"stretched", svgDoc("viewBox='0 0 100 50' width='100' height='100' preserveAspectRatio='none'",
                         "<circle cx='50' cy='25' r='24' fill='black'/>")},
    {"styles and names", svgDoc("viewBox='0 0 60 60' fill='darkolivegreen'",
                                "<title>A chart</title><desc>three bars</desc><metadata><x xmlns='urn:x'/>"
                                "</metadata><rect x='5' y='20' width='10' height='35'/>"
                                "<rect x='25' y='10' width='10' height='45' style='fill: #f80; stroke:currentColor;"
                                " stroke-width: 2px'/><rect x='45' y='30' width='10' height='25' fill='red' "
                                "style='fill:rgb(10%,20%,30%)' id='c' class='bar' aria-hidden='true' data-v='3'/>")},
};

// Draws each document both ways and compares the pixels. A new kind of drawing is covered by
// adding a row to kDrawings, as long as it lies within the subset.
TEST(SimpleSvg, DrawsLikeTheHelper) {
  auto helper = svgHelperPath();
  ASSERT_TRUE(helper) << helper.error().message();
  for (const Drawing& d : kDrawings) {
    SCOPED_TRACE(d.name);
    // Calls the in-process drawing directly and requires a picture. Going through an entry point
    // that falls back to the helper would end up comparing the helper with itself, and the test
    // would pass without showing anything.
    auto fast = drawSimpleSVG(d.svg, kProfile.MaxImageWidth, kProfile.MaxImageHeight);
    ASSERT_TRUE(fast) << "not drawn in process";
    auto slow = rasterizeSVGWith(kCtx, *helper, d.svg, kProfile);
    ASSERT_TRUE(slow) << slow.error().message();
    // The two size checks are ASSERTs because compare() walks both buffers with the width and
    // height of the first.
    ASSERT_EQ(fast->width, slow->width);
    ASSERT_EQ(fast->height, slow->height);
    EXPECT_EQ(fast->layout, PixelLayout::kRGBA8Premul);
    Difference diff = compare(*fast, *slow);
    // Measured: means up to 0.09 levels, edge pixels up to 40 levels apart
    // (the two rasterisers' coverage of slanted and curved edges), nothing
    // apart away from edges.
    EXPECT_LE(diff.mean, 0.25);
    // Looser than the 40 levels measured at edges, but still low enough to catch a shape that is
    // missing or displaced, which puts pixels far further apart.
    EXPECT_LE(diff.max, 64);
    // One level is room for rounding. An alpha of 0.5 at full coverage is 127.5, which paintSpans
    // rounds to 128, while arithmetic that rounds down gives 127.
    EXPECT_LE(diff.inside, 1);
    // Two empty pictures would agree perfectly and meet each limit above, so the helper's must
    // contain something.
    EXPECT_FALSE(diff.blank);
  }
}

// Each of these holds one thing outside the subset: none is drawn here, and
// rasterizeSVG gives exactly what the helper's library gives.
TEST(SimpleSvg, LeavesEverythingElseToTheHelper) {
  // A rectangle that is drawn in process when it stands alone, so that a refusal of a case using
  // it comes from what the case puts around it.
  const std::string shape = "<rect width='10' height='10'/>";
  const std::string box = "viewBox='0 0 20 20'";
  // Each row should hold a single unsupported thing. With two, the row would still pass after one
  // of them came to be accepted, and would no longer test what its name says.
  const struct {
    const char* name;
    std::string svg;
  } cases[] = {
      {"text", svgDoc(box, "<text x='2' y='10'>Hi</text>")},
      {"style sheet", svgDoc(box, "<style>rect{fill:red}</style>" + shape)},
      {"defs and use", svgDoc(box, "<defs><rect id='r' width='5' height='5'/></defs><use href='#r'/>")},
      {"gradient", svgDoc(box, "<linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient>"
                               "<rect width='10' height='10' fill='url(#g)'/>")},
      {"pattern", svgDoc(box, "<pattern id='p' width='2' height='2'/>")},
      {"clip path", svgDoc(box, "<clipPath id='c'>" + shape + "</clipPath>")},
      {"mask attribute", svgDoc(box, "<rect width='10' height='10' mask='url(#m)'/>")},
      {"filter", svgDoc(box, "<filter id='f'><feGaussianBlur stdDeviation='2'/></filter>")},
      {"marker", svgDoc(box, "<marker id='m'/><path d='M0 0 L9 9' stroke='red' marker-end='url(#m)'/>")},
      {"image", svgDoc(box, "<image width='5' height='5' href='data:image/png;base64,AAAA'/>")},
      {"foreign object", svgDoc(box, "<foreignObject width='5' height='5'/>")},
      {"switch", svgDoc(box, "<switch>" + shape + "</switch>")},
      {"symbol", svgDoc(box, "<symbol id='s'>" + shape + "</symbol>")},
      {"link", svgDoc(box, "<a href='#x'>" + shape + "</a>")},
      {"nested svg", svgDoc(box, "<svg width='5' height='5'>" + shape + "</svg>")},
      {"dashes", svgDoc(box, "<path d='M0 5 H20' stroke='red' stroke-dasharray='2 2'/>")},
      {"dashes in style", svgDoc(box, "<path d='M0 5 H20' style='stroke:red;stroke-dasharray:2'/>")},
      {"visibility", svgDoc(box, "<rect width='10' height='10' visibility='hidden'/>")},
      {"display", svgDoc(box, "<rect width='10' height='10' style='display:none'/>")},
      {"paint order", svgDoc(box, "<rect width='10' height='10' stroke='red' paint-order='stroke'/>")},
      {"vector effect", svgDoc(box, "<rect width='10' height='10' vector-effect='non-scaling-stroke'/>")},
      {"font", svgDoc(box, "<g font-size='20'>" + shape + "</g>")},
      {"color", svgDoc(box, "<g color='red'><rect width='10' height='10' fill='currentColor'/></g>")},
      {"crisp edges", svgDoc(box, "<rect width='10' height='10' shape-rendering='crispEdges'/>")},
      {"inherit", svgDoc(box, "<rect width='10' height='10' fill='inherit'/>")},
      {"important", svgDoc(box, "<rect width='10' height='10' style='fill:red !important'/>")},
      {"comment in style", svgDoc(box, "<rect width='10' height='10' style='fill:/**/red'/>")},
      {"hsl colour", svgDoc(box, "<rect width='10' height='10' fill='hsl(0,100%,50%)'/>")},
      {"group opacity over two shapes", svgDoc(box, "<g opacity='.5'>" + shape + "<circle r='5'/></g>")},
      {"opacity over fill and stroke", svgDoc(box, "<rect width='10' height='10' stroke='red' opacity='.5'/>")},
      {"stroke under a skew", svgDoc(box, "<rect width='10' height='10' stroke='red' transform='skewX(20)'/>")},
      {"stroke stretched", svgDoc(box, "<g transform='scale(1 2)'><path d='M0 0 L9 9' stroke='red'/></g>")},
      {"round dot", svgDoc(box, "<path d='M5 5 Z' stroke='red' stroke-width='4' stroke-linecap='round'/>")},
      {"malformed path", svgDoc(box, "<path d='M0 0 L10'/>")},
      {"percent geometry", svgDoc(box, "<rect width='50%' height='10'/>")},
      {"em width", svgDoc("width='2em' height='20'", shape)},
      {"negative size", svgDoc(box, "<rect width='-5' height='10'/>")},
      {"odd points", svgDoc(box, "<polygon points='0,0 10,0 10'/>")},
      {"ellipse with one radius", svgDoc(box, "<ellipse rx='5'/>")},
      {"zero view box", svgDoc("viewBox='0 0 0 20'", shape)},
      {"deferred aspect", svgDoc(box + " preserveAspectRatio='defer xMidYMid'", shape)},
      {"transform on the root", svgDoc(box + " transform='scale(2)'", shape)},
      {"miter clip", svgDoc(box, "<path d='M0 0 L9 9 L18 0' stroke='red' stroke-linejoin='miter-clip'/>")},
      {"no namespace", "<svg viewBox='0 0 20 20'>" + shape + "</svg>"},
      {"not svg", "<html xmlns='http://www.w3.org/2000/svg'/>"},
      {"internal subset", "<!DOCTYPE svg [<!ATTLIST rect fill CDATA 'red'>]>" + svgDoc(box, shape)},
      {"entity", "<!DOCTYPE svg [<!ENTITY e 'x'>]>" + svgDoc(box, shape)},
      {"style sheet instruction", "<?xml-stylesheet href='data:text/css,rect{fill:red}'?>" + svgDoc(box, shape)},
      {"undeclared entity", "<!DOCTYPE svg SYSTEM 'x.dtd'>" + svgDoc(box, "<title>&nbsp;</title>" + shape)},
      {"broken XML", svgDoc(box, "<rect>")},
      {"SVG inside ignored content", svgDoc(box, "<metadata>" + shape + "</metadata>")},
      {"animation", svgDoc(box, "<rect width='10' height='10'><animate attributeName='x' to='5' dur='1s'/></rect>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Prints the document on failure, because a picture here means that something outside the
    // subset was silently ignored or misread.
    EXPECT_FALSE(drawSimpleSVG(c.svg, kProfile.MaxImageWidth, kProfile.MaxImageHeight)) << c.svg;
    auto drawn = rasterizeSVG(kCtx, c.svg, kProfile);
    // Draws with the helper's library inside the test, giving a reference result for what
    // rasterizeSVG returned above.
    auto library = svghelper::drawSVG(c.svg, kProfile.MaxImageWidth, kProfile.MaxImageHeight);
    // Some of these documents, such as the one with broken XML, may fail in the library too, so
    // what is required is the same outcome and not success. It also keeps the branches below from
    // reading a value or an error that is not there.
    ASSERT_EQ(drawn.has_value(), library.has_value());
    if (drawn) {
      // Exact equality and no tolerance: the fallback has to hand on the library's pixels
      // unchanged.
      EXPECT_TRUE(drawn->pix == library->pix);
    } else {
      // The library's own message must come through whole behind the prefix, so a failure keeps
      // its cause.
      EXPECT_EQ(drawn.error().message(), "damaged SVG image: " + library.error().message());
    }
  }
}

// What every document of its kind carries and the drawing ignores.
TEST(SimpleSvg, DrawsWhatEditorsAndPagesAddAround) {
  // The additions are a prologue with a public DOCTYPE, elements and attributes in an editor's
  // namespace, accessibility attributes, stray character data, and a title inside a shape. Each
  // document also paints the square from (0,0) to (5,5), which the checks below rely on.
  const std::string svgs[] = {
      "<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n<!-- made by hand -->\n"
      "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>\n"
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:ed='urn:editor' version='1.1' viewBox='0 0 10 10'>"
      "<ed:view ed:zoom='2'><ed:guide/></ed:view><g ed:label='Layer 1' xml:space='preserve'>"
      "<rect width='5' height='5'/></g></svg>",
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10' aria-hidden='true' focusable='false' role='img' "
      "data-icon='x' class='icon'><![CDATA[ text ]]><path d='M0 0h5v5h-5z'/></svg>",
      svgDoc("viewBox='0 0 10 10'", "<rect width='5' height='5'><title>a tip</title><desc/></rect>"),
  };
  for (const std::string& svg : svgs) {
    SCOPED_TRACE(svg);
    auto pic = drawSimpleSVG(svg, kProfile.MaxImageWidth, kProfile.MaxImageHeight);
    ASSERT_TRUE(pic);
    // A view box of 10 units without a width or height comes out 20 pixels wide, two pixels a
    // unit. The limits test below builds on the same scale.
    EXPECT_EQ(pic->width, 20);
    // Byte 3 is the alpha of pixel (0,0), so 255 shows that the square was painted there at full
    // coverage and that the surrounding additions did not stop it.
    EXPECT_EQ(pic->pix[3], 255);  // the top-left corner is black
  }
}

// Documents past the limits go to the helper, within moments.
TEST(SimpleSvg, LimitsSendLargeDocumentsToTheHelper) {
  // Joins n copies of s; the calls are nested where a repeated element itself holds repeated path
  // data.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string box = "viewBox='0 0 100 100'";
  // Within each row the two documents differ only in a count or a size, so the refusal of the
  // second can be put down to one limit. The root counts as well: 4998 groups make 4999 elements
  // and 5000 make 5001, and 63 nested groups are 64 levels deep. With their moves, the ten paths
  // come to 99,990 segments on one side and 100,010 on the other.
  struct Case {
    const char* name;
    // Two pixels a unit turn 702 × 936 into 1404 × 1872, so 16 rectangles meet kMaxPaintedPixels
    // exactly, which is still allowed, and the 17th passes it. An outline counts its points in a
    // short: 1 + 32,000 fit below 32,767 and 1 + 32,800 do not. For far coordinates, 30,000 units
    // are 60,000 pixels, inside kMaxCoordinate's 65,536, and 40,000 are 80,000, outside it.
    std::string within, beyond;
  } cases[] = {
      {"bytes", svgDoc(box, "<!--" + std::string(200'000, ' ') + "-->"),
       svgDoc(box, "<!--" + std::string(kMaxSimpleSvgBytes, ' ') + "-->")},
      {"elements", svgDoc(box, repeat("<g/>", 4998)), svgDoc(box, repeat("<g/>", 5000))},
      {"nesting", svgDoc(box, repeat("<g>", 63) + repeat("</g>", 63)),
       svgDoc(box, repeat("<g>", 64) + repeat("</g>", 64))},
      {"segments", svgDoc(box, repeat("<path d='M0 0" + repeat("h1", 9'998) + "'/>", 10)),
       svgDoc(box, repeat("<path d='M0 0" + repeat("h1", 10'000) + "'/>", 10))},
      {"painted pixels", svgDoc("viewBox='0 0 702 936'", repeat("<rect width='702' height='936'/>", 16)),
       svgDoc("viewBox='0 0 702 936'", repeat("<rect width='702' height='936'/>", 17))},
      {"points of one outline", svgDoc(box, "<path d='M0 0" + repeat(" L1 1 L2 0", 16'000) + "'/>"),
       svgDoc(box, "<path d='M0 0" + repeat(" L1 1 L2 0", 16'400) + "'/>")},
      // Edges from far above the canvas to far below it, walked along 120,000 rows each.
      {"edges reaching far off the canvas",
       svgDoc("viewBox='0 0 702 936'", "<path d='M0-30000" + repeat("l1 60000 l1-60000", 1) + "'/>"),
       svgDoc("viewBox='0 0 702 936'", "<path d='M0-30000" + repeat("l1 60000 l1-60000", 5) + "'/>")},
      // Hundreds of edges in every row: the rasteriser works a row at a time.
      {"dense edges",
       svgDoc("viewBox='0 0 702 936'", "<path d='M0 0" + repeat("l1.4 936 l1.4-936", 10) + "'/>"),
       svgDoc("viewBox='0 0 702 936'", "<path d='M0 0" + repeat("l1.4 936 l1.4-936", 125) + "'/>")},
      {"far coordinates", svgDoc(box, "<path d='M0 0 L30000 5 L0 10'/>"),
       svgDoc(box, "<path d='M0 0 L40000 5 L0 10'/>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The step counts follow from rasterSteps, which splits 1872 rows into 23 bands. Two edges of
    // 120,001 rows fit the cell pool at the first try: 2 × 120,001 × 23 is about 5.5 million. The
    // 20 dense edges touch 40 cells a row, so each band is halved three times, 15 tries in all, or
    // about 13 million steps. Both stay under the 60 million of kMaxRasterSteps.
    EXPECT_TRUE(drawSimpleSVG(c.within, kProfile.MaxImageWidth, kProfile.MaxImageHeight));
    // Ten far-reaching edges touch 20 cells a row, so each band is halved twice and tried seven
    // times: 10 × 120,001 × 161 is about 193 million steps. The 250 dense edges touch 500 cells a
    // row, so even two rows overflow the pool and the bands split down to single rows, about 1.7
    // billion steps. The estimate is made before rendering, so the refusal does not cost that
    // work.
    EXPECT_FALSE(drawSimpleSVG(c.beyond, kProfile.MaxImageWidth, kProfile.MaxImageHeight));
  }
}

}  // namespace
}  // namespace inkfold::assets
