// Module-internal parts of the in-process drawing of simple SVGs
// (svg_simple.h): geometry, the property values it understands, and the
// rasteriser. Every parser here reads a whole attribute value and answers
// nullopt for anything outside the subset, so the caller can hand the
// document to the helper instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "assets/picture.h"

namespace inkfold::assets::svgsimple {

struct Point {
  double x = 0;
  double y = 0;
};

// The map x' = a x + c y + e, y' = b x + d y + f (the order of SVG's matrix()).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
};

// inner applied first, then outer.
Affine compose(const Affine& outer, const Affine& inner);

enum class Verb : std::uint8_t { kMove, kLine, kCubic, kClose };

// Subpaths of lines and cubic Béziers. kMove and kLine take one point, kCubic
// three (two control points and the end), kClose none. Every subpath starts
// with kMove.
struct Path {
  std::vector<Verb> verbs;
  std::vector<Point> points;
};

// The path with every point mapped by m.
Path transformed(const Path& path, const Affine& m);

// Builds a Path by SVG's rules: a segment after a close starts a new subpath
// at the closed one's start, arcs become cubic Béziers. Every segment takes
// one from budget (an arc up to four); once budget is spent, every call
// answers false and the path is to be given up.
class PathBuilder {
 public:
  explicit PathBuilder(std::size_t& budget) : budget_(budget) {}

  bool moveTo(Point p);
  bool lineTo(Point p);
  bool cubicTo(Point c1, Point c2, Point p);
  // The elliptical arc of the path data's A command from the current point to p.
  bool arcTo(double rx, double ry, double xRotationDeg, bool largeArc, bool sweep, Point p);
  bool close();
  Point current() const { return current_; }
  Path take() { return std::move(path_); }

 private:
  bool spend(std::size_t n);
  bool beginIfClosed();

  std::size_t& budget_;
  Path path_;
  Point current_, start_;
  bool inSubpath_ = false;
};

// Reads SVG's micro-syntaxes (numbers, flags, comma-separated lists) from
// the front of a string.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool done() const { return i_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[i_]; }
  std::string_view rest() const { return s_.substr(i_); }
  // Takes c when it comes next.
  bool eat(char c);
  void skipSpace();
  // White space, at most one comma, white space.
  void skipCommaSpace();
  // A number by SVG's grammar (sign, digits, fraction, exponent) at once, or
  // nothing taken; finite values only.
  std::optional<double> number();
  // An arc flag: one '0' or '1'.
  std::optional<bool> flag();

 private:
  std::size_t digits();

  std::string_view s_;
  std::size_t i_ = 0;
};

// A number by SVG's grammar (sign, digits, fraction, exponent), the whole
// string but for surrounding white space; finite values only.
std::optional<double> parseNumber(std::string_view s);
// Numbers separated by white space and at most one comma each.
std::optional<std::vector<double>> parseNumberList(std::string_view s);
// A user-space length: a number with no unit or "px".
std::optional<double> parseLength(std::string_view s);
// The d attribute; nullopt when it is malformed anywhere (an empty one is an
// empty path) or the budget runs out.
std::optional<Path> parsePathData(std::string_view d, std::size_t& budget);
// The transform attribute: matrix, translate, scale, rotate (with an optional
// centre), skewX and skewY, in sequence; "" is the identity.
std::optional<Affine> parseTransform(std::string_view s);

// The outline of the basic shapes, as SVG defines them, in user space.
Path rectPath(double x, double y, double w, double h, double rx, double ry, std::size_t& budget);
Path ellipsePath(double cx, double cy, double rx, double ry, std::size_t& budget);

// A colour with straight (not premultiplied) components.
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  double alpha = 1;
};

enum class PaintKind { kNone, kColour };
struct Paint {
  PaintKind kind = PaintKind::kNone;
  Colour colour;
};

// #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() and rgba() with numbers or
// percentages, the CSS colour names, transparent, and currentColor (black:
// the color property is outside the subset). ASCII case does not matter.
std::optional<Colour> parseColour(std::string_view s);
// none or a colour.
std::optional<Paint> parsePaint(std::string_view s);

enum class FillRule { kNonZero, kEvenOdd };
enum class LineCap { kButt, kRound, kSquare };
enum class LineJoin { kMiter, kRound, kBevel };

// A stroke in device pixels.
struct StrokeStyle {
  double width = 1;
  LineCap cap = LineCap::kButt;
  LineJoin join = LineJoin::kMiter;
  double miterLimit = 4;
};

// Draws anti-aliased shapes given in device pixels (y down) over a canvas of
// premultiplied RGBA with FreeType's rasteriser and stroker, compositing
// source-over. A call answers false, having drawn nothing, when the shape is
// beyond what it draws safely: coordinates far outside the canvas, more
// points than an outline holds, or more pixels or rasteriser steps in all
// than a bounded drawing takes. The canvas is then unfinished and to be
// thrown away.
class Rasterizer {
 public:
  struct Library;  // module-internal: the FreeType handles
  struct LibraryFree {
    void operator()(Library* lib) const noexcept;
  };

  // nullopt when FreeType cannot start.
  static std::optional<Rasterizer> make(Picture& canvas);

  bool fill(const Path& path, FillRule rule, const Colour& colour);
  bool stroke(const Path& path, const StrokeStyle& style, const Colour& colour);

 private:
  Rasterizer(Picture& canvas, Library* lib) : canvas_(&canvas), lib_(lib) {}

  Picture* canvas_;
  std::unique_ptr<Library, LibraryFree> lib_;
  std::int64_t painted_ = 0;  // pixels of the shapes' boxes so far
  std::int64_t steps_ = 0;    // the rasteriser's steps along edges so far
};

}  // namespace inkfold::assets::svgsimple
