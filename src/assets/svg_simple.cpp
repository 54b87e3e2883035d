// Reading a simple SVG with expat in namespace mode, one event at a time,
// into a list of shapes in device pixels, then drawing the list. Each open
// element has a frame (its inherited style, its transform to the canvas, the
// opacity over it), so nothing recurses on the document's depth. The reader
// refuses at the first thing outside the subset and stops the parse; the
// drawing starts only once the whole document has been read.
//
// The canvas follows the helper's rules: the view box, or the width and
// height, set the size; the view box (else the width and height, a
// percentage taken of the canvas) is fitted into the whole canvas by
// preserveAspectRatio; the outermost svg clips to nothing but the canvas.
#include "assets/svg_simple.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assets/svg_simple_parts.h"
#include "text/ascii.h"
#include "xml/expat.h"

namespace inkfold::assets {

namespace {

using namespace svgsimple;

constexpr std::size_t kMaxElements = 5000;
constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kMaxSegments = 100'000;
// Canvases wider or taller than this are left to the helper (FreeType's spans
// hold 16-bit positions).
constexpr int kMaxCanvasSide = 16384;
constexpr double kDefaultWidth = 800, kDefaultHeight = 600;

// Between a namespace and a local name in expat's names; no URI holds a space.
constexpr char kNsSep = ' ';
constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";

using xml::ExpatPtr;
using xml::QName;

QName split(std::string_view name) { return xml::splitName(name, kNsSep); }

// The inherited properties.
struct Style {
  Paint fill{PaintKind::kColour, Colour{}};
  Paint stroke;
  double fillOpacity = 1, strokeOpacity = 1;
  FillRule fillRule = FillRule::kNonZero;
  double strokeWidth = 1;
  LineCap cap = LineCap::kButt;
  LineJoin join = LineJoin::kMiter;
  double miterLimit = 4;
};

enum class Kind { kContainer, kShape, kSkipped };

struct Frame {
  Kind kind = Kind::kContainer;
  Style style;
  Affine ctm;                    // user space to canvas pixels
  double opacity = 1;            // of the groups around and of this one
  bool translucent = false;      // this group's own opacity is under 1
  std::size_t shapesBefore = 0;  // shapes painted before this element opened
};

// A shape ready to draw: its outline in canvas pixels and what paints it.
struct Shape {
  Path path;
  std::optional<Colour> fill;
  FillRule fillRule = FillRule::kNonZero;
  std::optional<Colour> stroke;
  StrokeStyle strokeStyle;
};

// A length of the root: a number of pixels or a percentage of the canvas.
struct Dimension {
  double value = 100;
  bool percent = true;
};

std::optional<Dimension> parseDimension(std::string_view s) {
  s = text::trimAsciiSpace(s);
  Dimension d{0, s.ends_with('%')};
  auto v = d.percent ? parseNumber(s.substr(0, s.size() - 1)) : parseLength(s);
  if (!v || !(*v > 0)) return std::nullopt;
  d.value = *v;
  return d;
}

struct Fit {
  int x = 1, y = 1;   // 0 min, 1 mid, 2 max; x -1: none
  bool slice = false;
};

std::optional<Fit> parseAspect(std::string_view s) {
  s = text::trimAsciiSpace(s);
  std::string_view align = s.substr(0, s.find_first_of(" \t\r\n\f"));
  std::string_view mode = text::trimAsciiSpace(s.substr(align.size()));
  Fit fit;
  if (mode == "slice") {
    fit.slice = true;
  } else if (!mode.empty() && mode != "meet") {
    return std::nullopt;  // "defer" and anything unusual
  }
  if (align == "none") {
    fit.x = -1;
    return fit;
  }
  static constexpr std::string_view kPos[] = {"Min", "Mid", "Max"};
  if (align.size() != 8 || align[0] != 'x' || align[4] != 'Y') return std::nullopt;
  auto pos = [](std::string_view p) { return static_cast<int>(std::find(kPos, kPos + 3, p) - kPos); };
  fit.x = pos(align.substr(1, 3)), fit.y = pos(align.substr(5, 3));
  if (fit.x > 2 || fit.y > 2) return std::nullopt;
  return fit;
}

// The view box (x, y, width, height) fitted into a width × height canvas.
Affine fitViewBox(const double vb[4], double width, double height, const Fit& fit) {
  double sx = width / vb[2], sy = height / vb[3], tx = 0, ty = 0;
  if (fit.x >= 0) {
    sx = sy = fit.slice ? std::max(sx, sy) : std::min(sx, sy);
    tx = (width - vb[2] * sx) * fit.x / 2;
    ty = (height - vb[3] * sy) * fit.y / 2;
  }
  return Affine{sx, 0, 0, sy, tx - vb[0] * sx, ty - vb[1] * sy};
}

// The scale a stroke takes under m, or nullopt when m stretches or skews.
std::optional<double> uniformScale(const Affine& m) {
  const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  const double tolerance = 1e-6 * std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
  const bool rotation = std::fabs(m.a - m.d) <= tolerance && std::fabs(m.b + m.c) <= tolerance;
  const bool reflection = std::fabs(m.a + m.d) <= tolerance && std::fabs(m.b - m.c) <= tolerance;
  if (!(scale > 0) || !std::isfinite(scale) || !(rotation || reflection)) return std::nullopt;
  return scale;
}

bool isProperty(std::string_view n) {
  static constexpr std::string_view kNames[] = {"fill",         "stroke",          "fill-opacity",
                                                "stroke-opacity", "opacity",       "fill-rule",
                                                "stroke-width", "stroke-linecap",  "stroke-linejoin",
                                                "stroke-miterlimit"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

// Attributes that change nothing in the drawing.
bool isIgnored(std::string_view n) {
  static constexpr std::string_view kNames[] = {"id", "class", "version", "baseProfile", "role", "focusable", "lang"};
  return n.starts_with("aria-") || n.starts_with("data-") ||
         std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

// The attributes that give shapes and the root their geometry.
bool isGeometry(std::string_view n) {
  static constexpr std::string_view kNames[] = {"x",  "y",  "width", "height", "rx", "ry", "cx",     "cy",
                                                "r",  "x1", "y1",    "x2",     "y2", "d",  "points", "viewBox",
                                                "preserveAspectRatio"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

std::optional<double> unitOpacity(std::string_view v) {
  auto n = parseNumber(v);
  if (!n) return std::nullopt;
  return std::clamp(*n, 0.0, 1.0);
}

// One property's value into style (or opacity); false when the value is not understood.
bool applyProperty(std::string_view name, std::string_view value, Style& s, double& opacity) {
  value = text::trimAsciiSpace(value);
  if (name == "fill" || name == "stroke") {
    auto p = parsePaint(value);
    if (!p) return false;
    (name == "fill" ? s.fill : s.stroke) = *p;
    return true;
  }
  if (name == "fill-opacity" || name == "stroke-opacity" || name == "opacity") {
    auto o = unitOpacity(value);
    if (!o) return false;
    (name == "opacity" ? opacity : name == "fill-opacity" ? s.fillOpacity : s.strokeOpacity) = *o;
    return true;
  }
  if (name == "stroke-width") {
    auto w = parseLength(value);
    if (!w || *w < 0) return false;
    s.strokeWidth = *w;
    return true;
  }
  if (name == "stroke-miterlimit") {
    auto m = parseNumber(value);
    if (!m || *m < 1) return false;
    s.miterLimit = *m;
    return true;
  }
  if (name == "fill-rule" && (value == "nonzero" || value == "evenodd")) {
    s.fillRule = value == "nonzero" ? FillRule::kNonZero : FillRule::kEvenOdd;
    return true;
  }
  if (name == "stroke-linecap" && (value == "butt" || value == "round" || value == "square")) {
    s.cap = value == "butt" ? LineCap::kButt : value == "round" ? LineCap::kRound : LineCap::kSquare;
    return true;
  }
  if (name == "stroke-linejoin" && (value == "miter" || value == "round" || value == "bevel")) {
    s.join = value == "miter" ? LineJoin::kMiter : value == "round" ? LineJoin::kRound : LineJoin::kBevel;
    return true;
  }
  return false;
}

// A style attribute's declarations, each a property of the subset.
bool applyStyleAttribute(std::string_view css, Style& s, double& opacity) {
  if (css.find("/*") != std::string_view::npos || css.find('!') != std::string_view::npos ||
      css.find('\\') != std::string_view::npos) {
    return false;
  }
  while (!css.empty()) {
    std::size_t end = std::min(css.find(';'), css.size());
    std::string_view decl = text::trimAsciiSpace(css.substr(0, end));
    css.remove_prefix(std::min(end + 1, css.size()));
    if (decl.empty()) continue;
    std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = text::trimAsciiSpace(decl.substr(0, colon));
    if (!isProperty(name) || !applyProperty(name, decl.substr(colon + 1), s, opacity)) return false;
  }
  return true;
}

// The geometry attributes of one element, as written.
struct Geometry {
  std::vector<std::pair<std::string_view, std::string_view>> values;

  std::optional<std::string_view> get(std::string_view name) const {
    for (const auto& [n, v] : values) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
};

class Reader {
 public:
  Reader(int boxWidth, int boxHeight) : boxWidth_(boxWidth), boxHeight_(boxHeight) {}

  // Reads the document; false when it is not simple.
  bool Run(std::string_view bytes);
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<Shape>& shapes() const { return shapes_; }

 private:
  static Reader& self(void* p) { return *static_cast<Reader*>(p); }
  static void XMLCALL onStart(void* p, const XML_Char* name, const XML_Char** attrs) { self(p).start(name, attrs); }
  static void XMLCALL onEnd(void* p, const XML_Char*) { self(p).end(); }
  static void XMLCALL onDoctype(void* p, const XML_Char*, const XML_Char*, const XML_Char*, int internalSubset) {
    if (internalSubset != 0) self(p).refuse();
  }
  static void XMLCALL onEntityDecl(void* p, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    self(p).refuse();
  }
  static void XMLCALL onSkipped(void* p, const XML_Char*, int) { self(p).refuse(); }
  static void XMLCALL onInstruction(void* p, const XML_Char*, const XML_Char*) { self(p).refuse(); }
  static int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*) {
    return XML_STATUS_ERROR;
  }

  void refuse();
  void pushSkipped() {
    frames_.emplace_back();
    frames_.back().kind = Kind::kSkipped;
  }
  void start(std::string_view name, const XML_Char** attrs);
  void end();
  bool root(const Geometry& g, Frame& frame);
  bool attributes(const XML_Char** attrs, Frame& frame, double& opacity, Geometry& g);
  bool element(std::string_view local, const XML_Char** attrs, const Frame& parent);
  std::optional<Path> shapePath(std::string_view local, const Geometry& g);
  bool addShape(std::string_view local, const Geometry& g, const Frame& frame, double opacity);

  XML_Parser parser_ = nullptr;
  bool refused_ = false;
  int boxWidth_, boxHeight_;
  int width_ = 0, height_ = 0;
  std::size_t elements_ = 0;
  std::size_t budget_ = kMaxSegments;
  std::vector<Frame> frames_;
  std::vector<Shape> shapes_;
};

void Reader::refuse() {
  if (refused_) return;
  refused_ = true;
  XML_StopParser(parser_, XML_FALSE);
}

bool Reader::attributes(const XML_Char** attrs, Frame& frame, double& opacity, Geometry& g) {
  const XML_Char* style = nullptr;
  for (std::size_t i = 0; attrs[i] != nullptr; i += 2) {
    QName n = split(attrs[i]);
    std::string_view value = attrs[i + 1];
    if (!n.ns.empty() || isIgnored(n.local)) continue;  // xml:space, editors' own attributes
    if (isProperty(n.local)) {
      if (!applyProperty(n.local, value, frame.style, opacity)) return false;
    } else if (n.local == "style") {
      style = attrs[i + 1];
    } else if (n.local == "transform") {
      auto t = parseTransform(value);
      if (!t || frames_.empty()) return false;  // the root's transform is left to the helper
      frame.ctm = compose(frame.ctm, *t);
    } else if (isGeometry(n.local)) {
      g.values.emplace_back(n.local, value);
    } else {
      return false;
    }
  }
  return style == nullptr || applyStyleAttribute(style, frame.style, opacity);
}

void Reader::start(std::string_view name, const XML_Char** attrs) {
  if (refused_) return;
  if (++elements_ > kMaxElements || frames_.size() >= kMaxDepth) return refuse();
  const QName n = split(name);
  const bool svg = n.ns == kSvgNs;
  const bool described = n.local == "title" || n.local == "desc" || n.local == "metadata";
  if (frames_.empty()) {
    if (!svg || n.local != "svg") return refuse();
  } else if (frames_.back().kind == Kind::kSkipped) {
    // Inside title, desc, metadata or a foreign element: only foreign content.
    if (svg) return refuse();
    return pushSkipped();
  } else if (!svg || described) {
    return pushSkipped();
  } else if (frames_.back().kind == Kind::kShape) {
    return refuse();  // animations and the like
  }
  if (!element(n.local, attrs, frames_.empty() ? Frame{} : frames_.back())) refuse();
}

bool Reader::element(std::string_view local, const XML_Char** attrs, const Frame& parent) {
  static constexpr std::string_view kShapes[] = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"};
  const bool shape = std::find(std::begin(kShapes), std::end(kShapes), local) != std::end(kShapes);
  if (!shape && local != "g" && !(local == "svg" && frames_.empty())) return false;
  Frame frame = parent;
  frame.kind = shape ? Kind::kShape : Kind::kContainer;
  frame.translucent = false;
  frame.shapesBefore = shapes_.size();
  double opacity = 1;
  Geometry g;
  if (!attributes(attrs, frame, opacity, g)) return false;
  if (frames_.empty() && !root(g, frame)) return false;
  if (shape) {
    if (!addShape(local, g, frame, frame.opacity * opacity)) return false;
  } else if (opacity < 1) {
    frame.opacity *= opacity;
    frame.translucent = true;
  }
  frames_.push_back(std::move(frame));
  return true;
}

void Reader::end() {
  if (refused_ || frames_.empty()) return;
  const Frame& f = frames_.back();
  // A group's opacity applies to what it draws as one layer; drawn shape by
  // shape, that is the same only for a single shape.
  if (f.translucent && shapes_.size() - f.shapesBefore > 1) return refuse();
  frames_.pop_back();
}

bool Reader::root(const Geometry& g, Frame& frame) {
  std::optional<Dimension> w = Dimension{}, h = Dimension{};
  if (auto v = g.get("width")) w = parseDimension(*v);
  if (auto v = g.get("height")) h = parseDimension(*v);
  if (!w || !h) return false;
  double vb[4] = {};
  auto box = g.get("viewBox");
  if (box) {
    auto v = parseNumberList(*box);
    if (!v || v->size() != 4 || !((*v)[2] > 0) || !((*v)[3] > 0)) return false;
    std::copy(v->begin(), v->end(), vb);
  }
  Fit fit;
  if (auto par = g.get("preserveAspectRatio")) {
    auto f = parseAspect(*par);
    if (!f) return false;
    fit = *f;
  }
  double iw = box ? vb[2] : w->percent || h->percent ? 0 : w->value;
  double ih = box ? vb[3] : w->percent || h->percent ? 0 : h->value;
  if (!(iw > 0) || !(ih > 0)) iw = kDefaultWidth, ih = kDefaultHeight;
  const double s = std::min({2.0, boxWidth_ / iw, boxHeight_ / ih});
  width_ = std::max(1, static_cast<int>(std::floor(iw * s)));
  height_ = std::max(1, static_cast<int>(std::floor(ih * s)));
  if (width_ > kMaxCanvasSide || height_ > kMaxCanvasSide) return false;
  if (!box) {
    vb[2] = w->percent ? w->value / 100 * width_ : w->value;
    vb[3] = h->percent ? h->value / 100 * height_ : h->value;
  }
  frames_.reserve(kMaxDepth);
  frame.ctm = fitViewBox(vb, width_, height_, fit);
  return std::isfinite(frame.ctm.a) && std::isfinite(frame.ctm.d) && std::isfinite(frame.ctm.e) &&
         std::isfinite(frame.ctm.f);
}

std::optional<Path> Reader::shapePath(std::string_view local, const Geometry& g) {
  bool ok = true;
  // A length that may be missing (dflt); a malformed or, with nonNegative, negative one fails.
  auto len = [&](std::string_view name, double dflt, bool nonNegative = false) {
    auto v = g.get(name);
    if (!v) return dflt;
    auto n = parseLength(*v);
    if (!n || (nonNegative && *n < 0)) ok = false;
    return n.value_or(0);
  };
  Path path;
  if (local == "path") {
    auto d = g.get("d");
    if (!d) return Path{};
    auto p = parsePathData(*d, budget_);
    if (!p) return std::nullopt;
    path = std::move(*p);
  } else if (local == "rect") {
    double x = len("x", 0), y = len("y", 0), w = len("width", 0, true), h = len("height", 0, true);
    const bool hasRx = g.get("rx").has_value(), hasRy = g.get("ry").has_value();
    double rx = len("rx", 0, true), ry = len("ry", 0, true);
    if (hasRx && !hasRy) ry = rx;
    if (hasRy && !hasRx) rx = ry;
    if (ok && w > 0 && h > 0) path = rectPath(x, y, w, h, rx, ry, budget_);
  } else if (local == "circle") {
    double cx = len("cx", 0), cy = len("cy", 0), r = len("r", 0, true);
    if (ok && r > 0) path = ellipsePath(cx, cy, r, r, budget_);
  } else if (local == "ellipse") {
    if (!g.get("rx") || !g.get("ry")) return std::nullopt;  // "auto" radii are left to the helper
    double cx = len("cx", 0), cy = len("cy", 0), rx = len("rx", 0, true), ry = len("ry", 0, true);
    if (ok && rx > 0 && ry > 0) path = ellipsePath(cx, cy, rx, ry, budget_);
  } else if (local == "line") {
    PathBuilder b(budget_);
    (void)(b.moveTo({len("x1", 0), len("y1", 0)}) && b.lineTo({len("x2", 0), len("y2", 0)}));
    path = b.take();
  } else {
    auto v = parseNumberList(g.get("points").value_or(""));
    if (!v || v->size() % 2 != 0) return std::nullopt;
    PathBuilder b(budget_);
    for (std::size_t i = 0; i + 1 < v->size() && ok; i += 2) {
      ok = i == 0 ? b.moveTo({(*v)[i], (*v)[i + 1]}) : b.lineTo({(*v)[i], (*v)[i + 1]});
    }
    if (local == "polygon" && !v->empty()) ok = ok && b.close();
    path = b.take();
  }
  if (!ok || budget_ == 0) return std::nullopt;
  return path;
}

bool Reader::addShape(std::string_view local, const Geometry& g, const Frame& frame, double opacity) {
  auto path = shapePath(local, g);
  if (!path) return false;
  const Style& s = frame.style;
  Shape shape;
  if (s.fill.kind == PaintKind::kColour && local != "line") {
    Colour c = s.fill.colour;
    c.alpha *= s.fillOpacity * opacity;
    if (c.alpha > 0) shape.fill = c, shape.fillRule = s.fillRule;
  }
  if (s.stroke.kind == PaintKind::kColour && s.strokeWidth > 0) {
    Colour c = s.stroke.colour;
    c.alpha *= s.strokeOpacity * opacity;
    if (c.alpha > 0) shape.stroke = c;
  }
  if (path->verbs.empty() || (!shape.fill && !shape.stroke)) return true;
  if (opacity < 1 && shape.fill && shape.stroke) return false;  // one layer of fill and stroke
  if (shape.stroke) {
    auto scale = uniformScale(frame.ctm);
    if (!scale) return false;
    shape.strokeStyle = {s.strokeWidth * *scale, s.cap, s.join, s.miterLimit};
  }
  shape.path = transformed(*path, frame.ctm);
  shapes_.push_back(std::move(shape));
  return true;
}

bool Reader::Run(std::string_view bytes) {
  if (bytes.size() > kMaxSimpleSvgBytes) return false;
  ExpatPtr owner(XML_ParserCreateNS(nullptr, kNsSep));
  if (!owner) return false;
  parser_ = owner.get();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, onStart, onEnd);
  XML_SetStartDoctypeDeclHandler(parser_, onDoctype);
  XML_SetEntityDeclHandler(parser_, onEntityDecl);
  XML_SetSkippedEntityHandler(parser_, onSkipped);
  XML_SetProcessingInstructionHandler(parser_, onInstruction);
  XML_SetExternalEntityRefHandler(parser_, onExternalEntity);
  const bool parsed =
      XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
  return parsed && !refused_ && width_ > 0;
}

}  // namespace

std::optional<Picture> drawSimpleSVG(std::string_view bytes, int boxWidth, int boxHeight) {
  if (boxWidth < 1 || boxHeight < 1) return std::nullopt;
  Reader reader(boxWidth, boxHeight);
  if (!reader.Run(bytes)) return std::nullopt;
  Picture pic;
  pic.width = reader.width(), pic.height = reader.height(), pic.layout = PixelLayout::kRGBA8Premul;
  pic.pix.assign(static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height) * 4, 0);
  auto raster = Rasterizer::make(pic);
  if (!raster) return std::nullopt;
  for (const Shape& s : reader.shapes()) {
    if (s.fill && !raster->fill(s.path, s.fillRule, *s.fill)) return std::nullopt;
    if (s.stroke && !raster->stroke(s.path, s.strokeStyle, *s.stroke)) return std::nullopt;
  }
  return pic;
}

}  // namespace inkfold::assets
