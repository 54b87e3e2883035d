// PNG through libspng, always to 8-bit samples: opaque grey pictures of up to
// 8 bits decode to grey, other opaque ones to RGB, everything else (palettes,
// tRNS, alpha) to RGBA with transparency applied. The library turns 16-bit
// samples into 8 bits row by row, keeping the high byte, so a 16-bit picture
// never holds more than its 8-bit output. Gamma chunks are ignored. When only
// grey is wanted, rows go one at a time through the grey conversion, into the
// resampler when a smaller picture is wanted, so the colours are never held
// whole; the rows of plain 8-bit pictures (most photographs) come from our
// own row reader (png_rows.h), which inflates faster than the library.
#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "assets/decoders.h"
#include "assets/png_rows.h"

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

// Whether the picture is turned grey a row at a time as it decodes: only grey
// is wanted and the rows come in order (an interlaced file's come in seven
// passes).
bool greyRows(const spng_ihdr& ihdr, Want want) { return want == Want::kGray && ihdr.interlace_method == 0; }

// Whether those grey rows go straight into the resampler, at shrink's size.
bool streams(const spng_ihdr& ihdr, Want want, Shrink shrink) {
  return greyRows(ihdr, want) && shrink.width > 0 && shrink.height > 0;
}

// The bytes a pixel of a row takes in the row-by-row decode: the decoded row
// and the one above it (which the row reader keeps to unfilter) and its grey
// copy; streaming also sums a few rows in floats.
constexpr std::int64_t kRowBytesPerPixel = 4 + 4 + 1;
constexpr std::int64_t kStreamRowBytesPerPixel = kRowBytesPerPixel + 8 * 4;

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
  if (greyRows(ihdr, want)) {
    std::int64_t out = std::int64_t{w} * h;
    return Size{w, h, false, out, out + std::int64_t{w} * kRowBytesPerPixel};
  }
  int perPixel = layout == PixelLayout::kGray8 ? 1 : layout == PixelLayout::kRGB8 ? 3 : 4;
  return wholePicture(w, h, perPixel);
}

// The channels of a picture whose rows PngRows reads (8-bit grey, RGB or
// RGBA, not interlaced, no tRNS), else 0: libspng decodes it. A tRNS chunk
// that libspng could not read leaves it to libspng too, to report.
int plainChannels(spng_ctx* ctx, const spng_ihdr& ihdr) {
  spng_trns trns{};
  if (ihdr.bit_depth != 8 || ihdr.interlace_method != 0 || spng_get_trns(ctx, &trns) != SPNG_ECHUNKAVAIL) return 0;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 0;
  }
}

// The rows through PngRows, each turned grey and handed to take.
template <typename Take>
core::Result<void> plainGreyRows(PngRows rows, const spng_ihdr& ihdr, PixelLayout layout, Take take) {
  std::vector<std::uint8_t> grey(ihdr.width);
  for (std::uint32_t y = 0; y < ihdr.height; ++y) {
    INKFOLD_TRY(const std::uint8_t* row, rows.Next());
    grayRow(layout, row, grey.data(), grey.size());
    take(grey.data());
  }
  return rows.Finish();
}

// Decodes the rows in order, each turned grey and handed to take.
template <typename Take>
core::Result<void> decodeGreyRows(std::string_view bytes, spng_ctx* ctx, const spng_ihdr& ihdr, int fmt, PixelLayout layout, Take take) {
  if (int channels = plainChannels(ctx, ihdr); channels > 0) {
    auto rows = PngRows::Open(bytes, static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), channels);
    if (rows) return plainGreyRows(std::move(*rows), ihdr, layout, take);
  }
  std::size_t len = 0;
  if (int rc = spng_decoded_image_size(ctx, fmt, &len); rc != 0) return core::fail(spngError(rc));
  if (int rc = spng_decode_image(ctx, nullptr, 0, fmt, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE); rc != 0) {
    return core::fail(spngError(rc));
  }
  std::vector<std::uint8_t> row(len / ihdr.height), grey(ihdr.width);
  for (int rc = 0; rc != SPNG_EOI;) {
    rc = spng_decode_row(ctx, row.data(), row.size());
    if (rc != 0 && rc != SPNG_EOI) return core::fail(spngError(rc));
    grayRow(layout, row.data(), grey.data(), grey.size());
    take(grey.data());
  }
  return core::ok();
}

Picture greyPicture(int width, int height, Pixels pix) {
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.layout = PixelLayout::kGray8;
  pic.pix = std::move(pix);
  return pic;
}

// Shrunk to shrink's size on the way: the whole picture is never held.
core::Result<Picture> shrinkingBody(std::string_view bytes, spng_ctx* ctx, const spng_ihdr& ihdr, int fmt, PixelLayout layout, Shrink shrink) {
  RowResampler resampler(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), shrink.width, shrink.height);
  INKFOLD_TRY_VOID(decodeGreyRows(bytes, ctx, ihdr, fmt, layout, [&](const std::uint8_t* grey) { resampler.Add(grey); }));
  Gray out = resampler.Finish();
  return greyPicture(out.width, out.height, std::move(out.pix));
}

// At its own size in grey: the picture's colours are never held whole.
core::Result<Picture> greyBody(std::string_view bytes, spng_ctx* ctx, const spng_ihdr& ihdr, int fmt, PixelLayout layout) {
  const std::size_t w = ihdr.width, h = ihdr.height;
  Pixels pix;
  pix.resize(w * h);
  std::size_t y = 0;
  INKFOLD_TRY_VOID(decodeGreyRows(bytes, ctx, ihdr, fmt, layout, [&](const std::uint8_t* grey) {
    if (y < h) std::copy(grey, grey + w, pix.data() + y++ * w);
  }));
  return greyPicture(static_cast<int>(w), static_cast<int>(h), std::move(pix));
}

core::Result<Picture> bodyPng(std::string_view bytes, Want want, Shrink shrink) {
  INKFOLD_TRY(SpngCtx ctx, open(bytes));
  INKFOLD_TRY(spng_ihdr ihdr, readIhdr(ctx.get()));
  Picture pic;
  pic.width = static_cast<int>(ihdr.width);
  pic.height = static_cast<int>(ihdr.height);
  int fmt = 0;
  chooseFormat(ctx.get(), ihdr, fmt, pic.layout);
  if (streams(ihdr, want, shrink)) return shrinkingBody(bytes, ctx.get(), ihdr, fmt, pic.layout, shrink);
  if (greyRows(ihdr, want)) return greyBody(bytes, ctx.get(), ihdr, fmt, pic.layout);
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
