// Drawing one SVG document with librsvg and cairo: the work of the helper
// program (and of the SVG fuzz target). inkfold itself never links this; it
// runs the helper through rasterizeSVG.
#pragma once

#include <string_view>

#include "assets/picture.h"
#include "core/result.h"

namespace inkfold::assets::svghelper {

// The SVG drawn at min(2, box ÷ size) times its view box size (its width and
// height without a view box, 800 × 600 without either) onto a transparent
// canvas, as premultiplied RGBA; the canvas never exceeds the box. Nothing
// outside the bytes is ever loaded. Fails with the library's own text (the
// caller adds "damaged SVG image: ").
core::Result<Picture> drawSVG(std::string_view bytes, int boxWidth, int boxHeight);

}  // namespace inkfold::assets::svghelper
