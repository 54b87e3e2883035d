// The conversion chain and the content tests that choose the encoding.
#include "assets/convert.h"

#include "assets/decoders.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/parallel.h"
#include "text/ascii.h"

namespace inkfold::assets {

const core::Error errTrackingPixel = core::newError("image is a tracking pixel or spacer");

namespace {

bool isTrackingPixel(int width, int height) { return width <= 2 || height <= 2; }

core::Result<Picture> decodeAnyWanting(const core::Context& ctx, std::string_view bytes, bool svg,
                                       const device::Profile& profile, Want want, Shrink shrink) {
  INKFOLD_TRY(Picture pic, svg ? rasterizeSVG(ctx, bytes, profile) : decodeWanting(bytes, want, shrink));
  if (isTrackingPixel(pic.width, pic.height)) return core::fail(errTrackingPixel);
  return pic;
}

// The size the grey picture is shown at: shrink when the decoder was asked
// for one (the decoder may have stopped short of it, at a larger size), else
// fitted into the profile's box.
Extent shownSize(const Gray& gray, Shrink shrink, const device::Profile& profile) {
  if (shrink.width < 1 || shrink.height < 1) {
    return fitSize(gray.width, gray.height, profile.MaxImageWidth, profile.MaxImageHeight);
  }
  return shrink;
}

// A grey picture already at the size it is shown, encoded for the device.
core::Result<encoded> encodeGray(const Gray& gray, const device::Profile& profile) {
  if (isLineArt(gray, profile.GrayLevels)) {
    INKFOLD_TRY(std::string png, encodePalettePNG(quantize(gray, profile.GrayLevels)));
    return encoded{std::move(png), "image/png", ".png"};
  }
  INKFOLD_TRY(std::string jpeg, encodeGrayJPEG(gray, profile.JPEGQuality));
  return encoded{std::move(jpeg), "image/jpeg", ".jpg"};
}

// The grey picture encoded at the size it is shown; a copy is made only when
// that size differs from its own.
core::Result<encoded> encodeShown(const Gray& gray, Shrink shrink, const device::Profile& profile) {
  Extent size = shownSize(gray, shrink, profile);
  if (size.width == gray.width && size.height == gray.height) return encodeGray(gray, profile);
  return encodeGray(resample(gray, Rect{0, 0, gray.width, gray.height}, size.width, size.height), profile);
}

}  // namespace

core::Result<Picture> decodeAny(const core::Context& ctx, std::string_view bytes, bool svg,
                                const device::Profile& profile, Extent atLeast) {
  return decodeAnyWanting(ctx, bytes, svg, profile, Want::kColour, atLeast);
}

core::Result<encoded> convert(const core::Context& ctx, std::string_view bytes, bool svg,
                              const device::Profile& profile) {
  // The size it is shown at is known from the header: decoders that can
  // shrink while decoding stop near it instead of making the whole picture.
  Shrink shrink = svg ? Shrink{} : shrinkFor(bytes, profile);
  if (shrink.width > 0 && shrink.height > 0) {
    // The decoder brings it to that size itself (a JPEG as its rows come).
    INKFOLD_TRY(Shrunk shrunk, decodeShrunk(bytes, shrink));
    if (isTrackingPixel(shrunk.decoded.width, shrunk.decoded.height)) return core::fail(errTrackingPixel);
    return encodeGray(shrunk.gray, profile);
  }
  INKFOLD_TRY(Picture pic, decodeAnyWanting(ctx, bytes, svg, profile, Want::kGray, shrink));
  return encodeShown(ToGray(std::move(pic)), shrink, profile);
}

Shrink keepingShrink(std::string_view bytes, bool svg, const device::Profile& profile, Extent atLeast) {
  Shrink shown = svg ? Shrink{} : shrinkFor(bytes, profile);
  if (shown.width < 1 || shown.height < 1 || atLeast.width < 1 || atLeast.height < 1) return Shrink{};
  return Shrink{std::max(shown.width, atLeast.width), std::max(shown.height, atLeast.height)};
}

core::Result<Converted> convertKeeping(const core::Context& ctx, std::string_view bytes, bool svg,
                                       const device::Profile& profile, Extent atLeast, const KeptFn& alongside) {
  Shrink shown = svg ? Shrink{} : shrinkFor(bytes, profile);
  INKFOLD_TRY(Picture pic,
              decodeAnyWanting(ctx, bytes, svg, profile, Want::kGray, keepingShrink(bytes, svg, profile, atLeast)));
  Gray gray = ToGray(std::move(pic));
  std::optional<core::Result<encoded>> encodedCopy;
  {
    std::optional<core::Beside> beside;
    if (alongside) beside.emplace([&alongside, &gray] { alongside(gray); });
    encodedCopy = encodeShown(gray, shown, profile);
  }
  INKFOLD_TRY(encoded out, std::move(*encodedCopy));
  Picture kept;
  kept.width = gray.width;
  kept.height = gray.height;
  kept.pix = std::move(gray.pix);  // grey, as the default layout says
  return Converted{std::move(out), std::move(kept)};
}

bool looksLikeSVG(std::string_view bytes) {
  return text::lowerAscii(bytes.substr(0, 1024)).find("<svg") != std::string::npos;
}

bool isLineArt(const Gray& picture, int levels) {
  // Four tables in turn, so that a run of one grey does not wait on one counter.
  std::array<std::array<std::uint64_t, 256>, 4> part{};
  const std::uint8_t* p = picture.pix.data();
  const std::size_t n = picture.pix.size();
  std::size_t at = 0;
  for (; at + 4 <= n; at += 4) ++part[0][p[at]], ++part[1][p[at + 1]], ++part[2][p[at + 2]], ++part[3][p[at + 3]];
  for (; at < n; ++at) ++part[0][p[at]];
  std::array<std::uint64_t, 256> counts{};
  for (std::size_t v = 0; v < counts.size(); ++v) counts[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
  std::sort(counts.begin(), counts.end(), std::greater<>());
  std::size_t keep = static_cast<std::size_t>(std::clamp(levels, 0, 256));
  std::uint64_t covered = 0;
  for (std::size_t i = 0; i < keep; ++i) covered += counts[i];
  return static_cast<double>(covered) >= 0.9 * static_cast<double>(picture.pix.size());
}

Paletted quantize(const Gray& picture, int levels) {
  levels = std::clamp(levels, 2, 256);  // counts outside this range have no meaning here
  int step = 255 / (levels - 1);
  Paletted out;
  out.width = picture.width;
  out.height = picture.height;
  for (int i = 0; i < levels; ++i) out.palette.push_back(static_cast<std::uint8_t>(std::min(255, step * i)));
  std::array<std::uint8_t, 256> index{};
  for (int v = 0; v < 256; ++v) {
    // Some counts round the lightest greys past the last entry; they keep to it.
    index[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::min((v + step / 2) / step, levels - 1));
  }
  out.pix.resize(picture.pix.size());
  std::transform(picture.pix.begin(), picture.pix.end(), out.pix.begin(),
                 [&index](std::uint8_t v) { return index[v]; });
  return out;
}

}  // namespace inkfold::assets
