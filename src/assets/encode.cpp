// The two output encoders: indexed-colour PNG through libspng (rows packed at
// the palette's bit depth) and one-component baseline JPEG through TurboJPEG.
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets/convert.h"

namespace inkfold::assets {

namespace {

// Turns a finished picture into the bytes of a PNG or JPEG file held in a string. The PNG path
// picks the smallest bit depth that can number the palette, packs the one-byte indices to that
// depth, and passes the rows to libspng with a matching header and palette. The JPEG path gives
// the grey samples to TurboJPEG as they are. Library handles and output buffers sit in unique_ptrs
// whose deleters call the matching release function, so early error returns free them too.
struct SpngFree {
  void operator()(spng_ctx* c) const noexcept { spng_ctx_free(c); }
};
struct MallocFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
struct TjFree {
  void operator()(void* h) const noexcept { tjDestroy(h); }
};
struct TjBufFree {
  void operator()(unsigned char* p) const noexcept { tjFree(p); }
};

// Indexed PNG allows only depths 1, 2, 4 and 8, so 5 entries already take 4 bits.
int bitDepthFor(std::size_t entries) {
  if (entries <= 2) return 1;
  if (entries <= 4) return 2;
  if (entries <= 16) return 4;
  return 8;
}

// Rows of indices packed most significant bits first, each row whole bytes.
std::vector<std::uint8_t> pack(const Paletted& p, int depth) {
  std::size_t w = static_cast<std::size_t>(p.width);
  // Rounds up to whole bytes: 5 pixels at depth 2 are 10 bits, so 2 bytes.
  std::size_t rowBytes = (w * static_cast<std::size_t>(depth) + 7) / 8;
  std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(p.height));
  for (std::size_t y = 0; y < static_cast<std::size_t>(p.height); ++y) {
    const std::uint8_t* src = p.pix.data() + y * w;
    std::uint8_t* dst = out.data() + y * rowBytes;
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t bit = x * static_cast<std::size_t>(depth);
      // At depth 2, pixel 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. The OR relies
      // on the zero-filled buffer and on each index fitting in depth bits; a larger one would
      // spill into its neighbours.
      dst[bit >> 3] |= static_cast<std::uint8_t>(src[x] << (8 - depth - static_cast<int>(bit & 7)));
    }
  }
  return out;
}

core::Error spngError(int code) { return core::newError(spng_strerror(code)); }

}  // namespace

core::Result<std::string> encodePalettePNG(const Paletted& picture) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return core::fail(core::newError("out of memory"));
  int depth = bitDepthFor(picture.palette.size());
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(picture.width);
  ihdr.height = static_cast<std::uint32_t>(picture.height);
  ihdr.bit_depth = static_cast<std::uint8_t>(depth);
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_plte plte{};
  plte.n_entries = static_cast<std::uint32_t>(std::min<std::size_t>(picture.palette.size(), 256));
  for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
    plte.entries[i].red = plte.entries[i].green = plte.entries[i].blue = picture.palette[i];
  }
  std::vector<std::uint8_t> rows = pack(picture, depth);
  // Each step runs only if the ones before it returned 0, so the single check below reports the
  // first failure.
  int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) rc = spng_set_plte(ctx.get(), &plte);
  // SPNG_FMT_PNG means the rows are already in the header's own format, hence the packing
  // beforehand.
  if (rc == 0) rc = spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) return core::fail(spngError(rc));
  std::size_t len = 0;
  // The caller owns the buffer libspng hands over, and must release it with free.
  std::unique_ptr<void, MallocFree> buf(spng_get_png_buffer(ctx.get(), &len, &rc));
  if (!buf) return core::fail(spngError(rc));
  return std::string(static_cast<const char*>(buf.get()), len);
}

core::Result<std::string> encodeGrayJPEG(const Gray& picture, int quality) {
  std::unique_ptr<void, TjFree> h(tjInitCompress());
  if (!h) return core::fail(core::newError(tjGetErrorStr2(nullptr)));
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  // Pitch 0 means rows without padding; the null raw makes TurboJPEG allocate the output itself.
  int rc = tjCompress2(h.get(), picture.pix.data(), picture.width, 0, picture.height, TJPF_GRAY, &raw, &size,
                       TJSAMP_GRAY, std::clamp(quality, 1, 100), 0);
  // Owned before rc is checked, so a buffer left by a failed compression is freed as well.
  std::unique_ptr<unsigned char, TjBufFree> buf(raw);
  if (rc != 0) return core::fail(core::newError(tjGetErrorStr2(h.get())));
  return std::string(reinterpret_cast<const char*>(buf.get()), size);
}

}  // namespace inkfold::assets
