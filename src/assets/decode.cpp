// Format dispatch, the pixel cap and the memory estimate: the header is read
// alone first, so a picture that claims too many pixels costs nothing beyond
// its header.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>
#include <string_view>

#include "assets/convert.h"
#include "assets/decoders.h"
#include "core/format.h"

namespace inkfold::assets {

namespace {

const Decoder* const kDecoders[] = {&jpegDecoder, &pngDecoder, &gifDecoder, &webpDecoder};

// The grey copy that the conversion makes lives beside the decoded picture
// for a moment: one byte a pixel.
constexpr std::int64_t kGreyBytesPerPixel = 1;
// An SVG canvas (at most the device's box): cairo's surface and our copy of
// it, four bytes a pixel each.
constexpr std::int64_t kSvgBytesPerPixel = 8;

const Decoder* decoderFor(std::string_view bytes) {
  for (const Decoder* d : kDecoders) {
    if (d->sniff(bytes)) return d;
  }
  return nullptr;
}

const core::Error& errUnknownFormat() {
  static const core::Error err = core::newError("unknown format");
  return err;
}

// Destination (dx, dy) of an oriented picture reads source pixel (sx, sy).
void sourceOf(int orientation, int w, int h, int dx, int dy, int& sx, int& sy) {
  switch (orientation) {
    case 2: sx = w - 1 - dx, sy = dy; break;
    case 3: sx = w - 1 - dx, sy = h - 1 - dy; break;
    case 4: sx = dx, sy = h - 1 - dy; break;
    case 5: sx = dy, sy = dx; break;
    case 6: sx = dy, sy = h - 1 - dx; break;
    case 7: sx = w - 1 - dy, sy = h - 1 - dx; break;
    case 8: sx = w - 1 - dy, sy = dx; break;
    default: sx = dx, sy = dy; break;
  }
}

Pixels reorder(const Pixels& src, int orientation, int w, int h, int dw, int dh, std::size_t channels) {
  Pixels out(src.size());
  std::uint8_t* d = out.data();
  for (int dy = 0; dy < dh; ++dy) {
    for (int dx = 0; dx < dw; ++dx) {
      int sx = 0, sy = 0;
      sourceOf(orientation, w, h, dx, dy, sx, sy);
      const std::uint8_t* s = src.data() + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)) * channels;
      for (std::size_t c = 0; c < channels; ++c) *d++ = s[c];
    }
  }
  return out;
}

std::size_t channelsOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray8: return 1;
    case PixelLayout::kRGB8: return 3;
    default: return 4;
  }
}

}  // namespace

Picture orient(Picture picture, int orientation) {
  if (orientation < 2 || orientation > 8) return picture;
  int w = picture.width, h = picture.height;
  int dw = orientation >= 5 ? h : w, dh = orientation >= 5 ? w : h;
  picture.pix = reorder(picture.pix, orientation, w, h, dw, dh, channelsOf(picture.layout));
  picture.width = dw;
  picture.height = dh;
  return picture;
}

namespace {

// The decoder of bytes once its header passed the caps; decodeWanting's
// errors otherwise.
core::Result<const Decoder*> checkedDecoder(std::string_view bytes, Want want, Shrink shrink) {
  const Decoder* dec = decoderFor(bytes);
  if (dec == nullptr) return core::fail(core::errorf("unsupported or damaged image: %w", {errUnknownFormat()}));
  auto size = dec->header(bytes, want, shrink);
  if (!size) return core::fail(core::errorf("unsupported or damaged image: %w", {size.error()}));
  if (static_cast<std::int64_t>(size->width) * size->height > kMaxPixels) {
    return core::fail(core::newError(core::format("%s image is too large (%d×%d)", {dec->name, size->width, size->height})));
  }
  return dec;
}

// What decode() gives, running out of memory as an error, every error named
// after the decoder.
template <class T, class Fn>
core::Result<T> decodeBody(const Decoder& dec, Fn decode) {
  core::Result<T> out = core::fail(core::Error());
  try {
    out = decode();
  } catch (const std::bad_alloc&) {
    out = core::fail(core::newError("out of memory"));
  }
  if (!out) return core::fail(core::errorf("damaged %s image: %w", {dec.name, out.error()}));
  return out;
}

}  // namespace

core::Result<Picture> decodeWanting(std::string_view bytes, Want want, Shrink shrink) {
  INKFOLD_TRY(const Decoder* dec, checkedDecoder(bytes, want, shrink));
  return decodeBody<Picture>(*dec, [&] { return dec->body(bytes, want, shrink); });
}

core::Result<Shrunk> shrinkBody(const Decoder& dec, std::string_view bytes, Shrink shrink) {
  INKFOLD_TRY(Picture pic, dec.body(bytes, Want::kGray, shrink));
  // A GIF's frame may be empty whatever its screen's size: nothing to resample.
  if (pic.width < 1 || pic.height < 1) return core::fail(core::newError("empty frame"));
  Extent decoded{pic.width, pic.height};
  Gray gray = ToGray(std::move(pic));
  if (gray.width != shrink.width || gray.height != shrink.height) {
    gray = resample(gray, Rect{0, 0, gray.width, gray.height}, shrink.width, shrink.height);
  }
  return Shrunk{std::move(gray), decoded};
}

core::Result<Shrunk> decodeShrunk(std::string_view bytes, Shrink shrink) {
  INKFOLD_TRY(const Decoder* dec, checkedDecoder(bytes, Want::kGray, shrink));
  return decodeBody<Shrunk>(*dec, [&] { return dec->shrunk ? dec->shrunk(bytes, shrink) : shrinkBody(*dec, bytes, shrink); });
}

core::Result<Picture> decode(std::string_view bytes) { return decodeWanting(bytes, Want::kColour); }

Shrink shrinkFor(std::string_view bytes, const device::Profile& profile) {
  const Decoder* dec = decoderFor(bytes);
  if (dec == nullptr) return Shrink{};
  auto size = dec->header(bytes, Want::kGray, Shrink{});
  if (!size || size->width < 1 || size->height < 1) return Shrink{};
  int w = size->quarterTurn ? size->height : size->width;
  int h = size->quarterTurn ? size->width : size->height;
  Extent fit = fitSize(w, h, profile.MaxImageWidth, profile.MaxImageHeight);
  if (fit.width == w && fit.height == h) return Shrink{};
  return fit;
}

std::int64_t peakBytes(std::string_view bytes, bool svg, const device::Profile& profile, Want want, Shrink shrink) {
  if (svg) {
    std::int64_t box = std::int64_t{profile.MaxImageWidth} * profile.MaxImageHeight;
    return box * (kSvgBytesPerPixel + kGreyBytesPerPixel);
  }
  const Decoder* dec = decoderFor(bytes);
  if (dec == nullptr) return 0;
  auto size = dec->header(bytes, want, shrink);
  if (!size) return 0;
  std::int64_t pixels = static_cast<std::int64_t>(size->width) * size->height;
  if (pixels > kMaxPixels) return 0;
  return size->bodyBytes + size->outputPixels * kGreyBytesPerPixel;
}

}  // namespace inkfold::assets
