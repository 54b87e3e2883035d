// Shapes of simple SVGs turned into pixels with FreeType: a path becomes an
// outline in 26.6 fixed point (strokes go through FT_Stroker first), the
// anti-aliasing rasteriser hands back spans of coverage, and each span is
// composited over the canvas at once. Nothing recurses and every outline is
// checked against FreeType's limits before it is built.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "assets/svg_simple_parts.h"

namespace inkfold::assets::svgsimple {

struct Rasterizer::Library {
  FT_Library ft = nullptr;
  FT_Stroker stroker = nullptr;
};

void Rasterizer::LibraryFree::operator()(Library* lib) const noexcept {
  if (lib->stroker != nullptr) FT_Stroker_Done(lib->stroker);
  if (lib->ft != nullptr) FT_Done_FreeType(lib->ft);
  delete lib;
}

namespace {

// Points further than this from the canvas's corner (in pixels) are refused:
// far inside what the rasteriser takes, and no picture that fits the box
// needs them.
constexpr double kMaxCoordinate = 1 << 16;
// The pixels of all the shapes' boxes in a drawing, a bound on its cost
// (a few tens of milliseconds): 16 full canvases of the largest box.
constexpr std::int64_t kMaxPaintedPixels = std::int64_t{16} * 1404 * 1872;
// The rasteriser's steps along edges in a drawing (rasterSteps), the other
// bound on its cost, about half a second: an icon takes a few thousand, a
// full-page diagram of a hundred curves a few million.
constexpr std::int64_t kMaxRasterSteps = 60'000'000;
// FreeType's gray rasteriser (2.10 and later) works through the rows in
// bands of at most kBandRows, each holding at most kPoolCells cells (its
// 16 KiB pool of 24-byte cells, less a pointer a row).
constexpr int kBandRows = 85;
constexpr std::int64_t kPoolCells = 16384 / 24;
// The stroke widths, in pixels, drawn here; wider ones go to the helper.
constexpr double kMaxStrokeWidth = 1 << 14;
// How far an outline may reach from the canvas's corner, in 26.6 units: a
// stroke's miters reach beyond the path's points.
constexpr FT_Pos kMaxOutlineReach = FT_Pos{4} * (1 << 16) * 64;

bool toFixed(Point p, FT_Vector& v) {
  if (!(std::fabs(p.x) <= kMaxCoordinate) || !(std::fabs(p.y) <= kMaxCoordinate)) return false;
  v.x = static_cast<FT_Pos>(std::lround(p.x * 64));
  v.y = static_cast<FT_Pos>(std::lround(p.y * 64));
  return true;
}

// An FT_Outline over vectors of its own.
struct OutlineBuffer {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;

  bool fits() const { return points.size() <= SHRT_MAX && contours.size() <= SHRT_MAX; }
  FT_Outline outline(int flags) {
    FT_Outline o{};
    o.n_points = static_cast<short>(points.size());
    o.n_contours = static_cast<short>(contours.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = contours.data();
    o.flags = flags;
    return o;
  }
};

// Ends the contour being built, if it has points.
void endContour(OutlineBuffer& out) {
  if (out.points.empty()) return;
  const auto last = static_cast<short>(out.points.size() - 1);
  if (out.contours.empty() || out.contours.back() != last) out.contours.push_back(last);
}

// The path as contours, each closed: what a fill needs.
bool fillOutline(const Path& path, OutlineBuffer& out) {
  std::size_t p = 0;
  for (Verb verb : path.verbs) {
    int n = verb == Verb::kCubic ? 3 : verb == Verb::kClose ? 0 : 1;
    if (verb == Verb::kMove) endContour(out);
    for (int i = 0; i < n; ++i) {
      FT_Vector v;
      if (!toFixed(path.points[p + static_cast<std::size_t>(i)], v)) return false;
      out.points.push_back(v);
      out.tags.push_back(verb == Verb::kCubic && i < 2 ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON);
    }
    p += static_cast<std::size_t>(n);
    if (!out.fits()) return false;
  }
  endContour(out);
  return out.fits();
}

// One subpath in fixed point, its segments of no length left out.
struct FixedSubpath {
  FT_Vector start{};
  std::vector<Verb> verbs;  // kLine or kCubic
  std::vector<FT_Vector> points;
  bool closed = false;
};

bool same(const FT_Vector& a, const FT_Vector& b) { return a.x == b.x && a.y == b.y; }

// The subpaths of path; false when a point is out of range.
bool fixedSubpaths(const Path& path, std::vector<FixedSubpath>& out) {
  std::size_t p = 0;
  FT_Vector last{};
  for (Verb verb : path.verbs) {
    if (verb == Verb::kMove) {
      out.emplace_back();
      if (!toFixed(path.points[p++], out.back().start)) return false;
      last = out.back().start;
      continue;
    }
    FixedSubpath& s = out.back();
    if (verb == Verb::kClose) {
      s.closed = true;
      continue;
    }
    const int n = verb == Verb::kCubic ? 3 : 1;
    FT_Vector v[3];
    for (int i = 0; i < n; ++i) {
      if (!toFixed(path.points[p++], v[i])) return false;
    }
    const bool moves = !same(v[n - 1], last) || (n == 3 && (!same(v[0], last) || !same(v[1], last)));
    if (!moves) continue;
    s.verbs.push_back(verb);
    s.points.insert(s.points.end(), v, v + n);
    last = v[n - 1];
  }
  return true;
}

FT_Stroker_LineCap ftCap(LineCap cap) {
  switch (cap) {
    case LineCap::kRound: return FT_STROKER_LINECAP_ROUND;
    case LineCap::kSquare: return FT_STROKER_LINECAP_SQUARE;
    case LineCap::kButt: break;
  }
  return FT_STROKER_LINECAP_BUTT;
}

FT_Stroker_LineJoin ftJoin(LineJoin join) {
  switch (join) {
    case LineJoin::kRound: return FT_STROKER_LINEJOIN_ROUND;
    case LineJoin::kBevel: return FT_STROKER_LINEJOIN_BEVEL;
    case LineJoin::kMiter: break;
  }
  return FT_STROKER_LINEJOIN_MITER_FIXED;  // SVG's miter: a bevel past the limit
}

bool strokeSubpath(FT_Stroker stroker, FixedSubpath& s) {
  if (FT_Stroker_BeginSubPath(stroker, &s.start, s.closed ? 0 : 1) != 0) return false;
  std::size_t p = 0;
  for (Verb verb : s.verbs) {
    FT_Error err = verb == Verb::kLine
                       ? FT_Stroker_LineTo(stroker, &s.points[p])
                       : FT_Stroker_CubicTo(stroker, &s.points[p], &s.points[p + 1], &s.points[p + 2]);
    if (err != 0) return false;
    p += verb == Verb::kLine ? 1 : 3;
  }
  return FT_Stroker_EndSubPath(stroker) == 0;
}

struct SpanTarget {
  Picture* canvas;
  Colour colour;
};

// Source-over of the colour at each span's coverage, on premultiplied bytes.
void paintSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto* t = static_cast<const SpanTarget*>(user);
  Picture& c = *t->canvas;
  if (y < 0 || y >= c.height) return;
  std::uint8_t* row = c.pix.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) * 4;
  for (int i = 0; i < count; ++i) {
    const int x0 = std::max(0, static_cast<int>(spans[i].x));
    const int x1 = std::min(c.width, static_cast<int>(spans[i].x) + static_cast<int>(spans[i].len));
    const int a = static_cast<int>(std::lround(spans[i].coverage * t->colour.alpha));
    if (a <= 0 || x0 >= x1) continue;
    const int src[4] = {(t->colour.r * a + 127) / 255, (t->colour.g * a + 127) / 255, (t->colour.b * a + 127) / 255,
                        a};
    const int keep = 255 - a;
    for (std::uint8_t* px = row + 4 * x0; px < row + 4 * x1; px += 4) {
      for (int k = 0; k < 4; ++k) px[k] = static_cast<std::uint8_t>(src[k] + (px[k] * keep + 127) / 255);
    }
  }
}

}  // namespace

std::optional<Rasterizer> Rasterizer::make(Picture& canvas) {
  auto lib = std::make_unique<Library>();
  if (FT_Init_FreeType(&lib->ft) != 0) return std::nullopt;
  if (FT_Stroker_New(lib->ft, &lib->stroker) != 0) {
    LibraryFree()(lib.release());
    return std::nullopt;
  }
  return Rasterizer(canvas, lib.release());
}

namespace {

// Calls f(from, to) for each edge of the outline's control polygon, which
// bounds the edges the rasteriser walks (curves stay within it).
template <class F>
void forEachEdge(const FT_Outline& o, F f) {
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    for (int i = first; i <= last; ++i) f(o.points[i], o.points[i == last ? first : i + 1]);
    first = last + 1;
  }
}

// How many steps FreeType's rasteriser takes for the outline over rows
// [top, bottom) of the canvas, at most. It tries each band of rows in turn,
// walking every edge that reaches into the band along all the rows the edge
// spans (even those outside the canvas); a band whose cells overflow the
// pool is halved and tried again. The cells of each row are estimated from
// the edges crossing it, so dense outlines (hundreds of edges a row) and
// edges reaching far off the canvas cost what they really cost.
std::int64_t rasterSteps(const FT_Outline& o, int top, int bottom) {
  const auto rows = static_cast<std::size_t>(bottom - top);
  // By row offset: the cells starting and ending there, and the walks of
  // the edges whose first (last) row in the canvas is there.
  std::vector<std::int64_t> cellDiff(rows + 1, 0), walkByFirst(rows + 1, 0), walkByLast(rows + 1, 0);
  std::int64_t walkInside = 0;
  forEachEdge(o, [&](const FT_Vector& a, const FT_Vector& b) {
    const FT_Pos dy = std::abs(b.y - a.y), dx = std::abs(b.x - a.x);
    const FT_Pos r0 = std::max<FT_Pos>(top, std::min(a.y, b.y) >> 6);
    const FT_Pos r1 = std::min<FT_Pos>(bottom - 1, std::max(a.y, b.y) >> 6);
    if (r0 > r1) return;  // never reaches a band
    const std::int64_t walk = (dy >> 6) + 1;
    const auto first = static_cast<std::size_t>(r0 - top), last = static_cast<std::size_t>(r1 - top);
    walkInside += walk;
    walkByFirst[first] += walk;
    walkByLast[last] += walk;
    if (dy == 0) return;  // a level edge makes no cells
    const std::int64_t cells = 2 + dx / std::max<FT_Pos>(dy, 64);  // cells the edge touches in each row
    cellDiff[first] += cells;
    cellDiff[last + 1] -= cells;
  });
  // cellSums[i]: the cells of rows 0 .. i - 1; endedBefore[i]: the walks of
  // edges whose last row is before i; startedFrom[i]: those whose first row
  // is i or later.
  std::vector<std::int64_t> cellSums(rows + 1, 0), endedBefore(rows + 1, 0), startedFrom(rows + 1, 0);
  std::int64_t cellsInRow = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    cellsInRow += cellDiff[i];
    cellSums[i + 1] = cellSums[i] + cellsInRow;
    endedBefore[i + 1] = endedBefore[i] + walkByLast[i];
  }
  for (std::size_t i = rows; i-- > 0;) startedFrom[i] = startedFrom[i + 1] + walkByFirst[i];
  const int height = bottom - top;
  const int bands = (height + kBandRows - 1) / kBandRows, bandRows = (height + bands - 1) / bands;
  std::int64_t steps = 0;
  std::vector<std::pair<int, int>> pending;  // bands still to try, as [from, to) offsets
  for (int b = height; b > 0; b -= bandRows) pending.emplace_back(std::max(0, b - bandRows), b);
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
    pending.pop_back();
    steps += walkInside - endedBefore[f] - startedFrom[t];
    // A single row that still overflows makes the rasteriser give up.
    if (cellSums[t] - cellSums[f] + (to - from) / 3 <= kPoolCells || to - from == 1) continue;
    const int mid = from + (to - from) / 2;
    pending.emplace_back(mid, to);
    pending.emplace_back(from, mid);
  }
  return steps;
}

struct Work {
  std::int64_t& painted;
  std::int64_t& steps;
};

// The outline drawn; false beyond the bounds on reach and work, or when FreeType fails.
bool renderOutline(FT_Library ft, FT_Outline& outline, Picture& canvas, Work work, const Colour& colour) {
  if (outline.n_points == 0 || colour.alpha <= 0) return true;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  if (std::max({-box.xMin, -box.yMin, box.xMax, box.yMax}) > kMaxOutlineReach) return false;
  const std::int64_t x0 = std::max<std::int64_t>(0, box.xMin >> 6), y0 = std::max<std::int64_t>(0, box.yMin >> 6);
  const std::int64_t x1 = std::min<std::int64_t>(canvas.width, (box.xMax + 63) >> 6);
  const std::int64_t y1 = std::min<std::int64_t>(canvas.height, (box.yMax + 63) >> 6);
  if (x0 >= x1 || y0 >= y1) return true;
  work.painted += (x1 - x0) * (y1 - y0);
  if (work.painted > kMaxPaintedPixels) return false;
  work.steps += rasterSteps(outline, static_cast<int>(y0), static_cast<int>(y1));
  if (work.steps > kMaxRasterSteps) return false;
  SpanTarget target{&canvas, colour};
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = paintSpans;
  params.user = &target;
  params.clip_box = {0, 0, canvas.width, canvas.height};
  return FT_Outline_Render(ft, &outline, &params) == 0;
}

}  // namespace

bool Rasterizer::fill(const Path& path, FillRule rule, const Colour& colour) {
  OutlineBuffer buf;
  if (!fillOutline(path, buf)) return false;
  FT_Outline outline = buf.outline(rule == FillRule::kEvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE);
  return renderOutline(lib_->ft, outline, *canvas_, {painted_, steps_}, colour);
}

bool Rasterizer::stroke(const Path& path, const StrokeStyle& style, const Colour& colour) {
  if (!(style.width > 0) || style.width > kMaxStrokeWidth || !(style.miterLimit >= 1)) return false;
  std::vector<FixedSubpath> subpaths;
  if (!fixedSubpaths(path, subpaths)) return false;
  const auto radius = static_cast<FT_Fixed>(std::lround(style.width * 32));
  if (radius == 0) return true;  // under 1/32 pixel wide: no visible coverage
  FT_Stroker stroker = lib_->stroker;
  FT_Stroker_Set(stroker, radius, ftCap(style.cap), ftJoin(style.join),
                 static_cast<FT_Fixed>(std::lround(std::min(style.miterLimit, 1e4) * 65536)));
  for (FixedSubpath& s : subpaths) {
    if (s.verbs.empty()) {
      // A subpath of no length: nothing with butt caps, a dot or a square
      // otherwise, whose drawing is left to the helper.
      if (style.cap == LineCap::kButt) continue;
      return false;
    }
    if (!strokeSubpath(stroker, s)) return false;
  }
  FT_UInt points = 0, contours = 0;
  if (FT_Stroker_GetCounts(stroker, &points, &contours) != 0 || points > SHRT_MAX || contours > SHRT_MAX) {
    return false;
  }
  OutlineBuffer buf;
  buf.points.resize(points);
  buf.tags.resize(points);
  buf.contours.resize(contours);
  FT_Outline outline = buf.outline(FT_OUTLINE_NONE);
  outline.n_points = 0, outline.n_contours = 0;
  FT_Stroker_Export(stroker, &outline);
  return renderOutline(lib_->ft, outline, *canvas_, {painted_, steps_}, colour);
}

}  // namespace inkfold::assets::svgsimple
