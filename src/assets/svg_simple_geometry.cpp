// Geometry of simple SVGs: numbers, path data, transforms and the basic
// shapes, all in user space. Arcs become cubic Béziers of at most a quarter
// turn each, from the centre form of the arc (the endpoint form converted as
// SVG's implementation notes describe, radii grown when they cannot reach).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "assets/svg_simple_parts.h"
#include "text/ascii.h"

namespace inkfold::assets::svgsimple {

namespace {

// Turns path data and transform lists into Path and Affine values, and builds rectangles and
// ellipses as the same kind of Path. A Scanner walks the text and hands out numbers, flags and
// separators; PathDataReader groups them into commands, and PathBuilder appends the verbs and
// points while charging each one to a budget. Quadratics and arcs are rewritten as cubics on the
// way, so a Path holds only moves, lines, cubics and closes. The parsers give nullopt at the first
// thing they do not accept, never the part read so far.
constexpr double kPi = std::numbers::pi;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Point lerp(Point p, Point q, double t) { return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; }
Point reflect(Point ctrl, Point about) { return {2 * about.x - ctrl.x, 2 * about.y - ctrl.y}; }
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The angle from u to v, in (-π, π].
double angleBetween(double ux, double uy, double vx, double vy) {
  // Cross product against dot product: both carry the same factor of the two lengths, so the
  // vectors need not be unit vectors, and atan2 keeps the sign of the turn, which acos would lose.
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

// An arc in centre form: the ellipse's centre, radii and rotation, and the
// start angle and sweep of the arc on it.
struct CentreArc {
  double cx, cy, rx, ry, cosPhi, sinPhi, theta, delta;

  // Takes a point in the frame of the unit circle, scales it by the radii, rotates it and moves it
  // to the centre. The point may lie off the circle, which is how arcTo places its control points.
  Point at(double x, double y) const {
    return {cx + rx * cosPhi * x - ry * sinPhi * y, cy + rx * sinPhi * x + ry * cosPhi * y};
  }
};

// Needs nonzero radii and distinct end points, which arcTo ensures. Example: from (1,0) to (0,1)
// with radii 1, small arc, sweep set: x1 = 0.5, y1 = -0.5, k = 1, so the centre is (0,0), theta 0
// and delta π/2. With largeArc also set, k = -1 moves the centre to (1,1) and delta becomes 3π/2.
CentreArc centreArc(Point p1, Point p2, double rx, double ry, double phiDeg, bool largeArc, bool sweep) {
  const double phi = std::fmod(phiDeg, 360.0) * kPi / 180;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double hx = (p1.x - p2.x) / 2, hy = (p1.y - p2.y) / 2;
  const double x1 = cosPhi * hx + sinPhi * hy, y1 = -sinPhi * hx + cosPhi * hy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too short to span the two points are grown by the same factor, which keeps the ellipse's
  // proportions. Points 10 apart with radii 3 give lambda = 25/9, so both radii become 5 and the
  // centre falls midway.
  if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After the radii have been grown num is zero in theory, but rounding can push it just below;
  // the clamp keeps the square root from giving NaN.
  double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses of these radii pass through both points, with centres on opposite sides of the
  // chord; the two flags together choose the side.
  if (largeArc == sweep) k = -k;
  const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
  CentreArc arc{};
  arc.cx = cosPhi * cxp - sinPhi * cyp + (p1.x + p2.x) / 2;
  arc.cy = sinPhi * cxp + cosPhi * cyp + (p1.y + p2.y) / 2;
  arc.rx = rx, arc.ry = ry, arc.cosPhi = cosPhi, arc.sinPhi = sinPhi;
  const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry, vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
  arc.theta = angleBetween(1, 0, ux, uy);
  double delta = angleBetween(ux, uy, vx, vy);
  // The raw angle is the shorter way round. A full turn is added or taken off when its sign
  // disagrees with the sweep flag, so the arc runs the requested way: -π/2 with sweep set becomes
  // 3π/2.
  if (!sweep && delta > 0) delta -= 2 * kPi;
  if (sweep && delta < 0) delta += 2 * kPi;
  arc.delta = delta;
  return arc;
}

}  // namespace

// The result applies i first and o second, so the order of arguments matters: a translation by 10
// as o and a scale by 2 as i take x = 1 to 12, not 22.
Affine compose(const Affine& o, const Affine& i) {
  return {o.a * i.a + o.c * i.b, o.b * i.a + o.d * i.b, o.a * i.c + o.c * i.d,
          o.b * i.c + o.d * i.d, o.a * i.e + o.c * i.f + o.e, o.b * i.e + o.d * i.f + o.f};
}

// Moving the control points is enough, because an affine map of a cubic Bézier is the cubic of the
// mapped points. Verbs and the number of points stay the same.
Path transformed(const Path& path, const Affine& m) {
  Path out;
  out.verbs = path.verbs;
  out.points.reserve(path.points.size());
  for (Point p : path.points) out.points.push_back(m.apply(p));
  return out;
}

// Scanner

bool Scanner::eat(char c) {
  if (done() || s_[i_] != c) return false;
  ++i_;
  return true;
}

void Scanner::skipSpace() {
  while (!done() && text::isAsciiSpace(s_[i_])) ++i_;
}

// Takes at most one comma, so a doubled comma stays in the input and makes the following number()
// fail.
void Scanner::skipCommaSpace() {
  skipSpace();
  if (eat(',')) skipSpace();
}

std::size_t Scanner::digits() {
  std::size_t start = i_;
  while (!done() && isDigit(s_[i_])) ++i_;
  return i_ - start;
}

// Reads the longest number at the cursor and needs no separator after it, so "10-5" is read as 10
// and -5, and "1.5.5" as 1.5 and .5. On failure the cursor goes back to where it started.
std::optional<double> Scanner::number() {
  const std::size_t start = i_;
  bool negative = false;
  if (eat('-')) {
    negative = true;
  } else {
    eat('+');
  }
  // The sign is kept out of the converted text because std::from_chars does not accept a leading
  // plus.
  const std::size_t body = i_;
  std::size_t whole = digits(), fraction = 0;
  if (eat('.')) fraction = digits();
  if (whole == 0 && fraction == 0) {
    i_ = start;
    return std::nullopt;
  }
  // An exponent only when digits follow: the "e" of "1em" is not one.
  if (peek() == 'e' || peek() == 'E') {
    std::size_t mark = i_++;
    if (peek() == '+' || peek() == '-') ++i_;
    if (digits() == 0) i_ = mark;
  }
  double v = 0;
  // Values out of double's range, such as 1e999, are refused here rather than turned into
  // infinity.
  auto [end, ec] = std::from_chars(s_.data() + body, s_.data() + i_, v);
  if (ec != std::errc() || end != s_.data() + i_ || !std::isfinite(v)) {
    i_ = start;
    return std::nullopt;
  }
  return negative ? -v : v;
}

// Takes exactly one character, since arc flags may be packed together: in "a1 1 0 0110 5" the
// flags are 0 and 1, followed by x = 10 and y = 5. Reading them with number() would swallow 0110
// whole.
std::optional<bool> Scanner::flag() {
  if (eat('0')) return false;
  if (eat('1')) return true;
  return std::nullopt;
}

// Whole values

std::optional<double> parseNumber(std::string_view s) {
  Scanner in(s);
  in.skipSpace();
  auto v = in.number();
  in.skipSpace();
  if (!v || !in.done()) return std::nullopt;
  return v;
}

// Empty or blank text gives an empty list, not a failure. A comma is accepted only between two
// numbers: a leading or trailing one leaves number() with nothing to read.
std::optional<std::vector<double>> parseNumberList(std::string_view s) {
  Scanner in(s);
  std::vector<double> out;
  in.skipSpace();
  while (!in.done()) {
    if (!out.empty()) in.skipCommaSpace();
    auto v = in.number();
    if (!v) return std::nullopt;
    out.push_back(*v);
    in.skipSpace();
  }
  return out;
}

std::optional<double> parseLength(std::string_view s) {
  Scanner in(s);
  in.skipSpace();
  auto v = in.number();
  if (!v) return std::nullopt;
  // Only a lower-case px directly after the number is accepted. In "12 px", "50%" or "1em"
  // something is left over and the length is refused.
  if (in.rest().starts_with("px")) in = Scanner(in.rest().substr(2));
  in.skipSpace();
  if (!in.done()) return std::nullopt;
  return v;
}

// PathBuilder

bool PathBuilder::spend(std::size_t n) {
  // A refusal also empties the budget, so later requests are refused too.
  if (budget_ < n) {
    budget_ = 0;
    return false;
  }
  budget_ -= n;
  return true;
}

// After a close the next segment starts a new subpath at the point the closed one began, since
// close() put current_ back there. The move added here costs one unit of budget on top of the
// segment itself.
bool PathBuilder::beginIfClosed() {
  if (inSubpath_) return true;
  return moveTo(current_);
}

bool PathBuilder::moveTo(Point p) {
  // Charged even when the move only replaces the previous one, so a long run of moves still uses
  // up the budget.
  if (!finite(p) || !spend(1)) return false;
  if (!path_.verbs.empty() && path_.verbs.back() == Verb::kMove) {
    path_.points.back() = p;  // a move right after a move replaces it
  } else {
    path_.verbs.push_back(Verb::kMove);
    path_.points.push_back(p);
  }
  current_ = start_ = p;
  inSubpath_ = true;
  return true;
}

bool PathBuilder::lineTo(Point p) {
  if (!finite(p) || !beginIfClosed() || !spend(1)) return false;
  path_.verbs.push_back(Verb::kLine);
  path_.points.push_back(p);
  current_ = p;
  return true;
}

bool PathBuilder::cubicTo(Point c1, Point c2, Point p) {
  if (!finite(c1) || !finite(c2) || !finite(p) || !beginIfClosed() || !spend(1)) return false;
  path_.verbs.push_back(Verb::kCubic);
  path_.points.insert(path_.points.end(), {c1, c2, p});
  current_ = p;
  return true;
}

bool PathBuilder::close() {
  if (!inSubpath_) return true;  // a second close in a row changes nothing
  if (!spend(1)) return false;
  path_.verbs.push_back(Verb::kClose);
  current_ = start_;
  inSubpath_ = false;
  return true;
}

// Appends the arc as equal pieces of at most a quarter turn. Following SVG, negative radii lose
// their sign, a zero radius gives a straight line, and equal end points draw nothing.
bool PathBuilder::arcTo(double rx, double ry, double xRotationDeg, bool largeArc, bool sweep, Point p) {
  const Point from = current_;
  if (!finite(p) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(xRotationDeg)) return false;
  if (from.x == p.x && from.y == p.y) return beginIfClosed();  // no arc at all
  rx = std::fabs(rx), ry = std::fabs(ry);
  if (rx == 0 || ry == 0) return lineTo(p);
  const CentreArc arc = centreArc(from, p, rx, ry, xRotationDeg, largeArc, sweep);
  if (!std::isfinite(arc.cx) || !std::isfinite(arc.cy) || !std::isfinite(arc.delta)) return false;
  // The small subtraction absorbs rounding, so that a quarter turn computed a hair too large stays
  // one cubic instead of two. A sweep of 3π/2 gives 3 pieces.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(arc.delta) / (kPi / 2) - 1e-7)));
  // t is the length of the control arms on the unit circle, about 0.5523 for a quarter turn. It
  // takes the sign of step, so the arms point the right way for either sweep.
  const double step = arc.delta / pieces, t = 4.0 / 3.0 * std::tan(step / 4);
  double a = arc.theta;
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // The last piece ends on p itself, not on a computed point, so rounding leaves no gap before
    // the next segment.
    const Point end = i + 1 == pieces ? p : arc.at(cb, sb);
    if (!cubicTo(arc.at(ca - t * sa, sa + t * ca), arc.at(cb + t * sb, sb - t * cb), end)) return false;
    a = b;
  }
  return true;
}

// Path data

namespace {

// How many numbers one repetition of a command takes.
int argumentCount(char command) {
  switch (command) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    default: return -1;
  }
}

class PathDataReader {
 public:
  PathDataReader(std::string_view d, std::size_t& budget) : in_(d), b_(budget) {}
  std::optional<Path> run();

 private:
  bool arguments(char upper, double* args);
  bool apply(char command, const double* args);
  Point at(bool relative, double x, double y) const {
    return relative ? Point{b_.current().x + x, b_.current().y + y} : Point{x, y};
  }

  Scanner in_;
  PathBuilder b_;
  // Stored in upper case, also for relative commands. lastCtrl_ has a meaning only while this is
  // C, S, Q or T.
  char last_ = 0;  // the command of the previous segment, for S and T
  Point lastCtrl_;
};

// Fills args with one repetition of the command; the caller's array must hold 7 values, the most a
// command takes (A).
bool PathDataReader::arguments(char upper, double* args) {
  const int n = argumentCount(upper);
  for (int i = 0; i < n; ++i) {
    if (i > 0) in_.skipCommaSpace();
    if (upper == 'A' && (i == 3 || i == 4)) {
      auto f = in_.flag();
      if (!f) return false;
      args[i] = *f ? 1 : 0;
      continue;
    }
    auto v = in_.number();
    if (!v) return false;
    args[i] = *v;
  }
  return true;
}

// Relative points are worked out before the builder is called, so every point of a curve is
// measured from the start of that segment.
bool PathDataReader::apply(char command, const double* a) {
  const bool rel = command >= 'a';
  const char up = static_cast<char>(rel ? command - 'a' + 'A' : command);
  const Point cur = b_.current();
  bool ok = true;
  Point ctrl = lastCtrl_;
  switch (up) {
    case 'M': ok = b_.moveTo(at(rel, a[0], a[1])); break;
    case 'L': ok = b_.lineTo(at(rel, a[0], a[1])); break;
    case 'H': ok = b_.lineTo({rel ? cur.x + a[0] : a[0], cur.y}); break;
    case 'V': ok = b_.lineTo({cur.x, rel ? cur.y + a[0] : a[0]}); break;
    case 'C':
      ctrl = at(rel, a[2], a[3]);
      ok = b_.cubicTo(at(rel, a[0], a[1]), ctrl, at(rel, a[4], a[5]));
      break;
    case 'S': {
      // A smooth curve continues the previous one by mirroring its control point about the current
      // point: (1,2) about (4,4) gives (7,6). After any other kind of segment the current point
      // stands in for it.
      Point c1 = (last_ == 'C' || last_ == 'S') ? reflect(lastCtrl_, cur) : cur;
      ctrl = at(rel, a[0], a[1]);
      ok = b_.cubicTo(c1, ctrl, at(rel, a[2], a[3]));
      break;
    }
    case 'Q':
    case 'T': {
      Point q = up == 'Q' ? at(rel, a[0], a[1]) : (last_ == 'Q' || last_ == 'T') ? reflect(lastCtrl_, cur) : cur;
      Point end = up == 'Q' ? at(rel, a[2], a[3]) : at(rel, a[0], a[1]);
      ctrl = q;
      // Raises the quadratic to a cubic of the same shape: each control point lies two thirds of
      // the way from its end to q. From (0,0) by (3,3) to (6,0) they are (2,2) and (4,2).
      ok = b_.cubicTo(lerp(cur, q, 2.0 / 3), lerp(end, q, 2.0 / 3), end);
      break;
    }
    case 'A': ok = b_.arcTo(a[0], a[1], a[2], a[3] != 0, a[4] != 0, at(rel, a[5], a[6])); break;
    default: return false;
  }
  last_ = up;
  lastCtrl_ = ctrl;
  return ok;
}

// Each turn of the loop reads one segment. Without a new letter the previous command is repeated,
// so "L1 1 2 2" draws two lines. Empty data gives an empty path.
std::optional<Path> PathDataReader::run() {
  char command = 0;
  bool needArguments = false;
  for (;;) {
    in_.skipSpace();
    if (in_.done()) break;
    char c = in_.peek();
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      if (needArguments) return std::nullopt;
      in_.eat(c);
      if (command == 0 && c != 'M' && c != 'm') return std::nullopt;
      if (c == 'Z' || c == 'z') {
        if (!b_.close()) return std::nullopt;
        command = c, last_ = 'Z';
        continue;
      }
      if (argumentCount(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c) < 0) return std::nullopt;
      command = c, needArguments = true;
      in_.skipSpace();
    } else if (command == 0 || command == 'Z' || command == 'z') {
      return std::nullopt;
    }
    double args[7] = {};
    const char upper = command >= 'a' ? static_cast<char>(command - 'a' + 'A') : command;
    if (!arguments(upper, args) || !apply(command, args)) return std::nullopt;
    needArguments = false;
    if (upper == 'M') command = command == 'm' ? 'l' : 'L';  // pairs after a move are lines
    in_.skipSpace();
    // A comma after a segment must lead to another set of numbers, not to a letter or the end of
    // the data.
    if (in_.eat(',')) {
      in_.skipSpace();
      if (in_.done() || !(isDigit(in_.peek()) || in_.peek() == '.' || in_.peek() == '-' || in_.peek() == '+')) {
        return std::nullopt;
      }
    }
  }
  if (needArguments) return std::nullopt;
  return b_.take();
}

// One transform function's arguments between its parentheses.
std::optional<std::vector<double>> transformArguments(Scanner& in) {
  in.skipSpace();
  if (!in.eat('(')) return std::nullopt;
  std::vector<double> args;
  in.skipSpace();
  while (!in.eat(')')) {
    if (!args.empty()) in.skipCommaSpace();
    auto v = in.number();
    if (!v || args.size() == 6) return std::nullopt;
    args.push_back(*v);
    in.skipSpace();
  }
  return args;
}

Affine rotation(double deg) {
  const double r = std::fmod(deg, 360.0) * kPi / 180, c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, 0, 0};
}

std::optional<Affine> transformFunction(std::string_view name, const std::vector<double>& v) {
  const std::size_t n = v.size();
  if (name == "matrix" && n == 6) return Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (name == "translate" && (n == 1 || n == 2)) return Affine{1, 0, 0, 1, v[0], n == 2 ? v[1] : 0};
  if (name == "scale" && (n == 1 || n == 2)) return Affine{v[0], 0, 0, n == 2 ? v[1] : v[0], 0, 0};
  if (name == "rotate" && n == 1) return rotation(v[0]);
  if (name == "rotate" && n == 3) {
    // Rotation about a point: move it to the origin, turn, move back. With rotate(90 10 0) the
    // point (10,0) stays where it is.
    Affine m = compose(Affine{1, 0, 0, 1, v[1], v[2]}, rotation(v[0]));
    return compose(m, Affine{1, 0, 0, 1, -v[1], -v[2]});
  }
  if (name == "skewX" && n == 1) return Affine{1, 0, std::tan(v[0] * kPi / 180), 1, 0, 0};
  if (name == "skewY" && n == 1) return Affine{1, std::tan(v[0] * kPi / 180), 0, 1, 0, 0};
  return std::nullopt;
}

}  // namespace

std::optional<Path> parsePathData(std::string_view d, std::size_t& budget) { return PathDataReader(d, budget).run(); }

std::optional<Affine> parseTransform(std::string_view s) {
  Scanner in(s);
  Affine m;
  in.skipSpace();
  bool first = true;
  while (!in.done()) {
    if (!first) in.skipCommaSpace();
    first = false;
    std::string_view rest = in.rest();
    std::size_t len = 0;
    while (len < rest.size() && ((rest[len] >= 'a' && rest[len] <= 'z') || (rest[len] >= 'A' && rest[len] <= 'Z'))) {
      ++len;
    }
    if (len == 0) return std::nullopt;
    in = Scanner(rest.substr(len));
    auto args = transformArguments(in);
    if (!args) return std::nullopt;
    auto t = transformFunction(rest.substr(0, len), *args);
    if (!t) return std::nullopt;
    // The leftmost function ends up outermost: "translate(10) scale(2)" scales first and takes x =
    // 1 to 12.
    m = compose(m, *t);
    in.skipSpace();
  }
  const double values[] = {m.a, m.b, m.c, m.d, m.e, m.f};
  // Finite arguments can still overflow when multiplied, as in scale(1e200) scale(1e200), hence
  // the check on the product.
  if (!std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  return m;
}

// Shapes

Path rectPath(double x, double y, double w, double h, double rx, double ry, std::size_t& budget) {
  PathBuilder b(budget);
  // Radii stop at half the side, so opposite corners meet at most: width 10 with rx = 8 uses 5. If
  // either radius is then zero or less, the corners are square.
  rx = std::min(rx, w / 2), ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    (void)(b.moveTo({x, y}) && b.lineTo({x + w, y}) && b.lineTo({x + w, y + h}) && b.lineTo({x, y + h}) &&
           b.close());
    return b.take();
  }
  (void)(b.moveTo({x + rx, y}) && b.lineTo({x + w - rx, y}) && b.arcTo(rx, ry, 0, false, true, {x + w, y + ry}) &&
         b.lineTo({x + w, y + h - ry}) && b.arcTo(rx, ry, 0, false, true, {x + w - rx, y + h}) &&
         b.lineTo({x + rx, y + h}) && b.arcTo(rx, ry, 0, false, true, {x, y + h - ry}) &&
         b.lineTo({x, y + ry}) && b.arcTo(rx, ry, 0, false, true, {x + rx, y}) && b.close());
  return b.take();
}

// Four quarter arcs, starting at the rightmost point and passing through the lowest one first, as
// y grows downwards. Each becomes one cubic, so an ellipse costs 6 units of budget with its move
// and close.
Path ellipsePath(double cx, double cy, double rx, double ry, std::size_t& budget) {
  PathBuilder b(budget);
  (void)(b.moveTo({cx + rx, cy}) && b.arcTo(rx, ry, 0, false, true, {cx, cy + ry}) &&
         b.arcTo(rx, ry, 0, false, true, {cx - rx, cy}) && b.arcTo(rx, ry, 0, false, true, {cx, cy - ry}) &&
         b.arcTo(rx, ry, 0, false, true, {cx + rx, cy}) && b.close());
  return b.take();
}

}  // namespace inkfold::assets::svgsimple
