// Internal to the clean module: inline svg diagrams of a page turned into
// pictures. A diagram is written out as a standalone SVG document and put in
// an img as a data: URL, so that it reaches the book the way every other
// picture does (the picture stage draws it, in process or with the SVG
// helper); icons stay svg elements, which extraction drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "html/node.h"

namespace inkfold::clean {

// The largest SVG document made of an inline svg, in bytes, and of all the
// documents of a page together; a diagram over either is left out like an
// icon. Diagrams take tens of kilobytes; this leaves room for charts of
// thousands of points, and bounds what a page of countless svgs costs.
inline constexpr std::size_t kMaxInlineSvgBytes = 4u << 20;
inline constexpr std::size_t kMaxInlineSvgTotal = 16u << 20;

// A side under this many pixels makes an svg an icon.
inline constexpr std::int64_t kMinDiagramSide = 48;

// True for an svg element worth a picture: not hidden (hidden, aria-hidden,
// display: none), a size whose larger side is at least kMinDiagramSide (its
// width and height, from attributes or inline style, a missing one following
// the viewBox's proportions; else the viewBox's size), and at least one
// shape, text or image inside it (an svg that only uses a symbol defined
// elsewhere on the page would draw nothing on its own).
bool isDiagram(const html::Node* svg);

// svg and everything below it as a standalone XML document: the SVG and
// XLink namespaces declared on the root, SVG elements only (no script, no
// foreignObject and nothing outside the SVG namespace), attributes whose
// names XML accepts without event handlers, text escaped, comments left
// out. nullopt once it would exceed limit bytes; the work stops there.
std::optional<std::string> svgDocument(const html::Node* svg, std::size_t limit = kMaxInlineSvgBytes);

// Replaces every outermost svg element below root that isDiagram accepts by
// an img whose src is the data: URL of its svgDocument, whose alt is its
// aria-label or else its title, and whose width and height are those it
// declares; in document order, while a document stays within each bytes and
// all of them within total. doc owns root; the new nodes are created in it.
void svgsToPictures(html::Document& doc, html::Node* root, std::size_t each = kMaxInlineSvgBytes,
                    std::size_t total = kMaxInlineSvgTotal);

}  // namespace inkfold::clean
