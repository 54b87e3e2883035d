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
// The stroke widths, in pixels, drawn here; wider ones go to the helper.
constexpr double kMaxStrokeWidth = 1 << 14;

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

// The path as contours, each closed: what a fill needs.
bool fillOutline(const Path& path, OutlineBuffer& out) {
  std::size_t p = 0;
  for (Verb verb : path.verbs) {
    int n = verb == Verb::kCubic ? 3 : verb == Verb::kClose ? 0 : 1;
    if (verb == Verb::kMove && !out.points.empty() &&
        (out.contours.empty() || out.contours.back() != static_cast<short>(out.points.size() - 1))) {
      out.contours.push_back(static_cast<short>(out.points.size() - 1));
    }
    for (int i = 0; i < n; ++i) {
      FT_Vector v;
      if (!toFixed(path.points[p + static_cast<std::size_t>(i)], v)) return false;
      out.points.push_back(v);
      out.tags.push_back(verb == Verb::kCubic && i < 2 ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON);
    }
    p += static_cast<std::size_t>(n);
    if (!out.fits()) return false;
  }
  if (!out.points.empty() && (out.contours.empty() || out.contours.back() != static_cast<short>(out.points.size() - 1))) {
    out.contours.push_back(static_cast<short>(out.points.size() - 1));
  }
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

// The outline drawn; false beyond the bound on painted pixels or when FreeType fails.
bool renderOutline(FT_Library ft, FT_Outline& outline, Picture& canvas, std::int64_t& painted, const Colour& colour) {
  if (outline.n_points == 0 || colour.alpha <= 0) return true;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const std::int64_t x0 = std::max<std::int64_t>(0, box.xMin >> 6), y0 = std::max<std::int64_t>(0, box.yMin >> 6);
  const std::int64_t x1 = std::min<std::int64_t>(canvas.width, (box.xMax + 63) >> 6);
  const std::int64_t y1 = std::min<std::int64_t>(canvas.height, (box.yMax + 63) >> 6);
  if (x0 >= x1 || y0 >= y1) return true;
  painted += (x1 - x0) * (y1 - y0);
  if (painted > kMaxPaintedPixels) return false;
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
  return renderOutline(lib_->ft, outline, *canvas_, painted_, colour);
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
  return renderOutline(lib_->ft, outline, *canvas_, painted_, colour);
}

}  // namespace inkfold::assets::svgsimple
