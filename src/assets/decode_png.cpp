// PNG through libspng. Opaque 8-bit grey and truecolour pictures keep their
// samples; everything else (palettes, tRNS, alpha, low bit depths) becomes
// 8-bit RGBA with transparency applied, and 16-bit pictures 16-bit RGBA.
// Gamma chunks are ignored.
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

core::Result<Size> headerPng(std::string_view bytes) {
  INKFOLD_TRY(SpngCtx ctx, open(bytes));
  INKFOLD_TRY(spng_ihdr ihdr, readIhdr(ctx.get()));
  return Size{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)};
}

// The output format for the picture and the layout it gives.
void chooseFormat(spng_ctx* ctx, const spng_ihdr& ihdr, int& fmt, PixelLayout& layout) {
  spng_trns trns{};
  bool hasTrns = spng_get_trns(ctx, &trns) == 0;
  if (ihdr.bit_depth == 16) {
    fmt = SPNG_FMT_RGBA16, layout = PixelLayout::RGBA16;
  } else if (ihdr.bit_depth == 8 && ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && !hasTrns) {
    fmt = SPNG_FMT_G8, layout = PixelLayout::Gray8;
  } else if (ihdr.bit_depth == 8 && ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && !hasTrns) {
    fmt = SPNG_FMT_RGB8, layout = PixelLayout::RGB8;
  } else {
    fmt = SPNG_FMT_RGBA8, layout = PixelLayout::RGBA8;
  }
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
  void* out = nullptr;
  if (pic.layout == PixelLayout::RGBA16) {
    pic.pix16.resize(len / 2);
    out = pic.pix16.data();
  } else {
    pic.pix.resize(len);
    out = pic.pix.data();
  }
  if (int rc = spng_decode_image(ctx.get(), out, len, fmt, SPNG_DECODE_TRNS); rc != 0) return core::fail(spngError(rc));
  return pic;
}

}  // namespace

const Decoder pngDecoder{"png", sniffPng, headerPng, bodyPng};

}  // namespace inkfold::assets
