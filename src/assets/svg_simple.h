// Simple SVG pictures (icons, plain diagrams) drawn inside inkfold, so that
// they cost no helper process: paths and basic shapes in solid colours, with
// transforms, strokes and opacity. Whatever lies outside that subset, or
// leaves any doubt about how the helper would draw it, is not drawn here and
// goes to the helper (rasterizeSVGWith) as before.
#pragma once

#include <optional>
#include <string_view>

#include "assets/picture.h"

namespace inkfold::assets {

// The largest document drawn here, in bytes; larger ones go to the helper.
inline constexpr std::size_t kMaxSimpleSvgBytes = 256u << 10;

// The document drawn as the helper draws it: at min(2, box ÷ size) times
// its view box size (its width and height in pixels without a view box,
// 800 × 600 without either), onto a transparent canvas that never exceeds
// the box, as premultiplied RGBA; only anti-aliased edge pixels differ from
// the helper's (its rasteriser covers slanted and curved edges a little
// differently). nullopt when the document is not simple: not
// well-formed XML, a DOCTYPE with an internal subset, an entity declaration
// or processing instruction, a root other than an svg in the SVG namespace,
// any SVG element other than g, path, rect, circle, ellipse, line, polyline,
// polygon, title, desc and metadata (the last three and foreign-namespace
// elements are skipped), a property or attribute outside the ones drawn
// here, a malformed value, a group opacity over more than one shape, an
// opacity over a shape both filled and stroked, a stroke under a non-uniform
// transform; or beyond the limits: kMaxSimpleSvgBytes, 5,000 elements,
// nesting 64 deep, 100,000 path segments, and bounds on the painted pixels
// and the rasteriser's work (a fraction of a second at most). Reads nothing
// but the bytes, keeps no state, never fails otherwise; safe from many
// threads at once.
std::optional<Picture> drawSimpleSVG(std::string_view bytes, int boxWidth, int boxHeight);

}  // namespace inkfold::assets
