// PNG through libspng, always to 8-bit samples: opaque grey pictures of up to
// 8 bits decode to grey, other opaque ones to RGB, everything else (palettes,
// tRNS, alpha) to RGBA with transparency applied. The library turns 16-bit
// samples into 8 bits row by row, keeping the high byte, so a 16-bit picture
// never holds more than its 8-bit output. Gamma chunks are ignored. When only
// a smaller grey picture is wanted, rows go one at a time through the grey
// conversion into the resampler and the whole picture is never held.
#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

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

// Whether the picture goes straight to grey at shrink's size, a row at a
// time: only grey is wanted, at a smaller size, and the rows come in order
// (an interlaced file's come in seven passes).
bool streams(const spng_ihdr& ihdr, Want want, Shrink shrink) {
  return want == Want::kGray && shrink.width > 0 && shrink.height > 0 && ihdr.interlace_method == 0;
}

// The bytes a pixel of a row takes in the streaming decode: the decoded row,
// its grey copy and the few rows being summed in floats.
constexpr std::int64_t kStreamRowBytesPerPixel = 4 + 1 + 8 * 4;

// Whole: the decoded picture is the only whole-picture buffer; the
// library's own are a few rows. Streaming: the shrunk picture and a few rows.
core::Result<Size> headerPng(std::string_view bytes, Want want, Shrink shrink) {
  INKFOLD_TRY(SpngCtx ctx, open(bytes));
  INKFOLD_TRY(spng_ihdr ihdr, readIhdr(ctx.get()));
  int fmt = 0;
  PixelLayout layout = PixelLayout::kRGBA8;
  chooseFormat(ctx.get(), ihdr, fmt, layout);
  int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
  if (streams(ihdr, want, shrink)) {
    std::int64_t out = std::int64_t{shrink.width} * shrink.height;
    return Size{w, h, false, out, out + std::int64_t{w} * kStreamRowBytesPerPixel};
  }
  int perPixel = layout == PixelLayout::kGray8 ? 1 : layout == PixelLayout::kRGB8 ? 3 : 4;
  return wholePicture(w, h, perPixel);
}

// Decodes row by row, each row turned grey and handed to the resampler.
core::Result<Picture> shrinkingBody(spng_ctx* ctx, const spng_ihdr& ihdr, int fmt, PixelLayout layout, Shrink shrink) {
  std::size_t len = 0;
  if (int rc = spng_decoded_image_size(ctx, fmt, &len); rc != 0) return core::fail(spngError(rc));
  if (int rc = spng_decode_image(ctx, nullptr, 0, fmt, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE); rc != 0) {
    return core::fail(spngError(rc));
  }
  const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
  std::vector<std::uint8_t> row(len / ihdr.height), grey(ihdr.width);
  RowResampler resampler(w, h, shrink.width, shrink.height);
  for (int rc = 0; rc != SPNG_EOI;) {
    rc = spng_decode_row(ctx, row.data(), row.size());
    if (rc != 0 && rc != SPNG_EOI) return core::fail(spngError(rc));
    grayRow(layout, row.data(), grey.data(), grey.size());
    resampler.Add(grey.data());
  }
  Gray out = resampler.Finish();
  Picture pic;
  pic.width = out.width;
  pic.height = out.height;
  pic.layout = PixelLayout::kGray8;
  pic.pix = std::move(out.pix);
  return pic;
}

core::Result<Picture> bodyPng(std::string_view bytes, Want want, Shrink shrink) {
  INKFOLD_TRY(SpngCtx ctx, open(bytes));
  INKFOLD_TRY(spng_ihdr ihdr, readIhdr(ctx.get()));
  Picture pic;
  pic.width = static_cast<int>(ihdr.width);
  pic.height = static_cast<int>(ihdr.height);
  int fmt = 0;
  chooseFormat(ctx.get(), ihdr, fmt, pic.layout);
  if (streams(ihdr, want, shrink)) return shrinkingBody(ctx.get(), ihdr, fmt, pic.layout, shrink);
  std::size_t len = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), fmt, &len); rc != 0) return core::fail(spngError(rc));
  pic.pix.resize(len);
  if (int rc = spng_decode_image(ctx.get(), pic.pix.data(), len, fmt, SPNG_DECODE_TRNS); rc != 0) {
    return core::fail(spngError(rc));
  }
  return pic;
}

}  // namespace

const Decoder pngDecoder{"png", sniffPng, headerPng, bodyPng, nullptr};

}  // namespace inkfold::assets
