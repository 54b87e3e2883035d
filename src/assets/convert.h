// E-ink conversion of one picture file: decode (JPEG, PNG, GIF, WebP, or SVG
// in process when simple, else through the helper program inkfold-svg),
// reject tracking pixels, flatten onto white, shrink to the device and encode
// as a grey palette PNG (line art) or grey JPEG. Every function keeps no
// state and is safe from many threads at once; only the SVG drawing looks at
// a cancellation token (the bitmap work is bounded by the caps below, the
// drawing by the in-process drawing's limits or the helper's).
//
// Caps: a picture of more than kMaxPixels pixels is refused from its header
// alone, before any pixel is decoded (so one decoded picture holds at most
// 200 MB of 8-bit RGBA; 16-bit PNGs decode to 8 bits); a GIF frame must lie on its
// logical screen; JPEGs with an unreasonable number of progressive scans and
// PNGs with an ancillary chunk over 16 MB (32 MB in all) are refused while
// decoding. An SVG canvas never exceeds the device's box. JPEG EXIF
// orientation is applied, as browsers do; convert reads a colour JPEG's luma
// channel alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "assets/picture.h"
#include "core/context.h"
#include "core/result.h"
#include "device/profile.h"

namespace inkfold::assets {

// The result of a conversion.
struct encoded {
  std::string data;       // the encoded file
  std::string mediaType;  // "image/png" or "image/jpeg"
  std::string ext;        // ".png" or ".jpg"
};

// Returned (by identity) for pictures of at most 2 pixels in width or height.
// Message: "image is a tracking pixel or spacer".
extern const core::Error errTrackingPixel;

// Returned (by identity) when an SVG's drawing goes over the helper's CPU time
// (5 s) or the wall-clock limit (15 s). Message: "SVG image takes too long to draw".
extern const core::Error errSvgTooSlow;

// Pictures with more pixels than this are refused from their header alone.
inline constexpr std::int64_t kMaxPixels = 50'000'000;

// The whole chain: decodeAny, ToGray, scaleToFit to the profile's box, then a
// palette PNG of profile.GrayLevels greys for line art or a grey baseline JPEG
// at profile.JPEGQuality. Errors of decodeAny and of the encoders unchanged.
core::Result<encoded> convert(const core::Context& ctx, std::string_view bytes, bool svg,
                              const device::Profile& profile);

// rasterizeSVG when svg is set, otherwise decode; then errTrackingPixel when
// the width or height is 2 or less. A bitmap may come out smaller than its
// own size but never below atLeast on either side (a JPEG shrinks while it
// decodes), keeping its aspect ratio; atLeast 0 × 0: its own size. Errors of
// the decoders unchanged.
core::Result<Picture> decodeAny(const core::Context& ctx, std::string_view bytes, bool svg,
                                const device::Profile& profile, Extent atLeast = {});

// A bitmap (JPEG, PNG, GIF first frame, WebP first frame) in its own colours.
// Fails with "unsupported or damaged image: %w" for an unknown format or a
// broken header, "%s image is too large (%d×%d)" beyond kMaxPixels, and
// "damaged %s image: %w" when the body does not decode (a truncated JPEG too).
core::Result<Picture> decode(std::string_view bytes);

// Whether "<svg" occurs, case-insensitively, in the first 1024 bytes.
bool looksLikeSVG(std::string_view bytes);

// The SVG drawn at min(2, box ÷ size) times its view box size (its width and
// height without a view box, 800 × 600 without either) onto a transparent
// canvas, as premultiplied RGBA: in process when it is simple
// (drawSimpleSVG), else by the helper program inkfold-svg beside the running
// program (svgHelperPath). Nothing outside the bytes is ever loaded.
// Fails with "damaged SVG image: %w" when the document does not draw (the
// library's text, or "larger than 32 MiB"); errSvgTooSlow; core::Canceled
// when ctx stops during the drawing; "SVG image could not be drawn: its
// drawing program ..." when the helper crashes or answers nonsense; and
// "cannot draw SVG images: %s: %s" (what failed, the system's text) when the
// helper cannot be started, e.g. because it is missing. The helper is killed
// and reaped before any failure returns.
core::Result<Picture> rasterizeSVG(const core::Context& ctx, std::string_view bytes, const device::Profile& profile);

// The SVG drawn by the helper program at the path program, however simple it is.
core::Result<Picture> rasterizeSVGWith(const core::Context& ctx, const std::string& program, std::string_view bytes,
                                       const device::Profile& profile);

// inkfold-svg in the folder of the running program (read from
// /proc/self/exe), where cmake --install puts it and where the build makes
// it (or links it) for every program that draws SVGs. Fails with "cannot
// draw SVG images: /proc/self/exe: %s" when that link cannot be read.
core::Result<std::string> svgHelperPath();

// Whether the levels most frequent greys cover at least 90 % of the pixels.
// Counts above 256 count as 256.
bool isLineArt(const Gray& picture, int levels);

// Each grey mapped to the nearest of levels evenly stepped greys (step
// ⌊255 ÷ (levels − 1)⌋, ties to the lighter), no dithering. Meant for 2 to 16
// levels; other counts are clamped to 2..256 and indices to the last entry.
Paletted quantize(const Gray& picture, int levels);

// An indexed-colour PNG with the picture's opaque grey palette, at the
// smallest bit depth that holds it (1, 2, 4 or 8). Fails with the encoder's text.
core::Result<std::string> encodePalettePNG(const Paletted& picture);

// A baseline JPEG with one grey component at quality 1..100.
// Fails with the encoder's text.
core::Result<std::string> encodeGrayJPEG(const Gray& picture, int quality);

}  // namespace inkfold::assets
