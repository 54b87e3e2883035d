// PNG through libspng, always to 8-bit samples: opaque grey pictures of up to
// 8 bits decode to grey, other opaque ones to RGB, everything else (palettes,
// tRNS, alpha) to RGBA with transparency applied. The library turns 16-bit
// samples into 8 bits row by row, keeping the high byte, so a 16-bit picture
// never holds more than its 8-bit output. Gamma chunks are ignored.
#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "assets/decoders.h"

namespace inkfold::assets {

namespace {

struct SpngFree {
  void operator()(spng_ctx* c) const noexcept { spng_ctx_free(c); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;

// Ancillary chunks above this size, or all of them together, are refused.
constexpr std::size_t kChunkLimit = 16u << 20;
constexpr std::size_t kChunkCacheLimit = 32u << 20;

core::Error spngError(int code) { return core::newError(spng_strerror(code)); }

core::Result<SpngCtx> open(std::string_view bytes) {
  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) return core::fail(core::newError("out of memory"));
  spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCacheLimit);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); rc != 0) return core::fail(spngError(rc));
  return ctx;
}

core::Result<spng_ihdr> readIhdr(spng_ctx* ctx) {
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx, &ihdr); rc != 0) return core::fail(spngError(rc));
  return ihdr;
}

bool sniffPng(std::string_view b) { return b.starts_with("\x89PNG\r\n\x1a\n"); }

// The output format for the picture and the layout it gives. The library
// has no grey output for 16-bit grey: that goes to RGB.
void chooseFormat(spng_ctx* ctx, const spng_ihdr& ihdr, int& fmt, PixelLayout& layout) {
  spng_trns trns{};
  bool hasTrns = spng_get_trns(ctx, &trns) == 0;
  bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
  bool opaque = !hasTrns && (grey || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR);
  if (opaque && grey && ihdr.bit_depth <= 8) {
    fmt = SPNG_FMT_G8, layout = PixelLayout::kGray8;
  } else if (opaque) {
    fmt = SPNG_FMT_RGB8, layout = PixelLayout::kRGB8;
  } else {
    fmt = SPNG_FMT_RGBA8, layout = PixelLayout::kRGBA8;
  }
}

// The decoded picture is the only whole-picture buffer; the library's own
// are a few rows.
core::Result<Size> headerPng(std::string_view bytes, Want) {
  INKFOLD_TRY(SpngCtx ctx, open(bytes));
  INKFOLD_TRY(spng_ihdr ihdr, readIhdr(ctx.get()));
  int fmt = 0;
  PixelLayout layout = PixelLayout::kRGBA8;
  chooseFormat(ctx.get(), ihdr, fmt, layout);
  int perPixel = layout == PixelLayout::kGray8 ? 1 : layout == PixelLayout::kRGB8 ? 3 : 4;
  return Size{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), perPixel};
}

core::Result<Picture> bodyPng(std::string_view bytes, Want) {
  INKFOLD_TRY(SpngCtx ctx, open(bytes));
  INKFOLD_TRY(spng_ihdr ihdr, readIhdr(ctx.get()));
  Picture pic;
  pic.width = static_cast<int>(ihdr.width);
  pic.height = static_cast<int>(ihdr.height);
  int fmt = 0;
  chooseFormat(ctx.get(), ihdr, fmt, pic.layout);
  std::size_t len = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), fmt, &len); rc != 0) return core::fail(spngError(rc));
  pic.pix.resize(len);
  if (int rc = spng_decode_image(ctx.get(), pic.pix.data(), len, fmt, SPNG_DECODE_TRNS); rc != 0) {
    return core::fail(spngError(rc));
  }
  return pic;
}

}  // namespace

const Decoder pngDecoder{"png", sniffPng, headerPng, bodyPng};

}  // namespace inkfold::assets
