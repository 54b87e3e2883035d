// The parser keeps an inline svg as elements in the SVG namespace with the
// names and attributes HTML gave them (viewBox, xlink:href). Written out as
// XML they make the document an SVG file would hold; what XML cannot take
// (names the HTML tokenizer accepts and XML does not, undeclared prefixes)
// or what a picture does not need (scripts, handlers, HTML inside
// foreignObject) stays behind.
#include "clean/inline_svg.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "clean/picture_source.h"
#include "clean/tree.h"
#include "codec/base64.h"
#include "text/ascii.h"
#include "text/space.h"
#include "xml/escape.h"

namespace inkfold::clean {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

bool isSvgElement(const html::Node* n, std::string_view name) {
  return n->isElement() && n->ns() == html::Namespace::kSvg && n->name() == name;
}

// The elements that put something on the canvas by themselves.
bool isDrawing(const html::Node* n) {
  static const std::unordered_set<std::string_view> kDrawing{"path",     "rect",    "circle", "ellipse", "line",
                                                              "polyline", "polygon", "text",   "image"};
  return n->isElement() && n->ns() == html::Namespace::kSvg && kDrawing.contains(n->name());
}

// An XML name without a prefix, in ASCII.
bool isPlainName(std::string_view name) {
  static const RE2 re("[A-Za-z_][A-Za-z0-9._-]*", RE2::Quiet);
  return RE2::FullMatch(name, re);
}

bool isHidden(const html::Node* svg) {
  if (html::hasAttr(svg, "hidden") || text::equalNoCase(text::trimSpace(html::attr(svg, "aria-hidden")), "true")) {
    return true;
  }
  std::string_view style = html::attr(svg, "style");
  return text::lowerAscii(styleValue(style, "display")).starts_with("none") ||
         text::lowerAscii(styleValue(style, "visibility")).starts_with("hidden");
}

// The width and height of a viewBox ("0 0 640 480"); 0 for a side it does
// not give.
DeclaredSize viewBoxSize(std::string_view viewBox) {
  std::vector<std::string_view> numbers;
  std::size_t i = 0;
  while (i < viewBox.size() && numbers.size() <= 4) {
    std::size_t end = viewBox.find_first_of(" \t\n\r\f,", i);
    if (end == std::string_view::npos) end = viewBox.size();
    if (end > i) numbers.push_back(viewBox.substr(i, end - i));
    i = end + 1;
  }
  if (numbers.size() != 4) return {};
  return DeclaredSize{pixelLength(numbers[2]).value_or(0), pixelLength(numbers[3]).value_or(0)};
}

// The size the svg is drawn at in the page: what it declares, a missing
// side following the viewBox's proportions; the viewBox's size when it
// declares none.
DeclaredSize svgSize(const html::Node* svg) {
  DeclaredSize size = declaredSize(svg);
  DeclaredSize box = viewBoxSize(html::attr(svg, "viewBox"));
  if (size.width == 0 && size.height == 0) return box;
  if (box.width == 0 || box.height == 0) return size;
  if (size.height == 0) size.height = size.width * box.height / box.width;
  if (size.width == 0) size.width = size.height * box.width / box.height;
  return size;
}

// Elements below an svg that a picture leaves out, with everything in them.
bool isLeftOut(const html::Node* n) {
  return n->ns() != html::Namespace::kSvg || n->name() == "script" || n->name() == "foreignObject" ||
         !isPlainName(n->name());
}

void writeAttrs(const html::Node* el, std::string& out) {
  for (const html::Attribute& a : el->attrs()) {
    // The root declares both namespaces the parser knows; nothing else may.
    if (a.ns == "xmlns" || (a.ns.empty() && a.key == "xmlns")) continue;
    if (!isPlainName(a.key) || (a.ns.empty() && text::lowerAscii(a.key).starts_with("on"))) continue;
    if (!a.ns.empty() && a.ns != "xlink" && a.ns != "xml") continue;
    out += ' ';
    if (!a.ns.empty()) out += a.ns + ":";
    out += a.key;
    out += "=\"";
    xml::AppendEscaped(out, a.value, xml::Escaping::kNamed);
    out += '"';
  }
}

// Writes n's text or start tag; true when n is an element whose children
// follow and whose end tag is due.
bool open(const html::Node* n, const html::Node* root, std::string& out) {
  if (n->isText()) {
    xml::AppendEscaped(out, n->data(), xml::Escaping::kNamed);
    return false;
  }
  if (!n->isElement() || (n != root && isLeftOut(n))) return false;
  out += '<';
  out += n->name();
  if (n == root) {
    out += " xmlns=\"" + std::string(kSvgNamespace) + "\" xmlns:xlink=\"" + std::string(kXlinkNamespace) + "\"";
  }
  writeAttrs(n, out);
  out += '>';
  return true;
}

void close(const html::Node* n, std::string& out) { out += "</" + n->name() + ">"; }

// The text a reader is given for the diagram: its aria-label, else its title.
std::string altText(const html::Node* svg) {
  std::string label = text::collapseSpace(html::attr(svg, "aria-label"));
  if (!label.empty()) return label;
  for (const html::Node* c = svg->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (isSvgElement(c, "title")) return text::collapseSpace(html::text(c));
  }
  return "";
}

html::Node* pictureOf(html::Document& doc, const html::Node* svg, const std::string& document) {
  html::Node* img = doc.createElement(html::Tag::kImg);
  html::setAttr(img, "src", "data:image/svg+xml;base64," + codec::EncodeBase64(document));
  if (std::string alt = altText(svg); !alt.empty()) html::setAttr(img, "alt", alt);
  DeclaredSize size = declaredSize(svg);
  if (size.width != 0) html::setAttr(img, "width", std::to_string(size.width));
  if (size.height != 0) html::setAttr(img, "height", std::to_string(size.height));
  return img;
}

}  // namespace

bool isDiagram(const html::Node* svg) {
  if (isHidden(svg)) return false;
  DeclaredSize size = svgSize(svg);
  if (std::max(size.width, size.height) < kMinDiagramSide) return false;
  bool draws = false;
  forEachNode(svg, [&draws](const html::Node* n) {
    if (isDrawing(n)) draws = true;
    return !draws;
  });
  return draws;
}

std::optional<std::string> svgDocument(const html::Node* svg, std::size_t limit) {
  std::string out;
  const html::Node* n = svg;
  for (;;) {
    if (out.size() > limit) return std::nullopt;
    const bool opened = open(n, svg, out);
    if (opened && n->firstChild() != nullptr) {
      n = n->firstChild();
      continue;
    }
    if (opened) close(n, out);
    while (n != svg && n->nextSibling() == nullptr) {
      n = n->parent();
      close(n, out);
    }
    if (n == svg) break;
    n = n->nextSibling();
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

void svgsToPictures(html::Document& doc, html::Node* root, std::size_t each, std::size_t total) {
  std::vector<html::Node*> svgs;
  forEachNode(root, [&svgs](html::Node* n) {
    if (!isSvgElement(n, "svg")) return true;
    svgs.push_back(n);
    return false;
  });
  for (html::Node* svg : svgs) {
    if (svg->parent() == nullptr || !isDiagram(svg)) continue;
    std::optional<std::string> document = svgDocument(svg, std::min(each, total));
    if (!document) continue;
    total -= document->size();
    svg->parent()->insertBefore(pictureOf(doc, svg, *document), svg);
    svg->detach();
  }
}

}  // namespace inkfold::clean
