// Flattening onto white and conversion to grey. The arithmetic follows 16-bit
// premultiplied source-over onto an 8-bit white canvas: with the source's alpha
// sa and premultiplied colour sc (both 0..65535), the canvas sample becomes
// ((65535 - sa) + sc) >> 8; that sample then counts as v × 257 in the grey sum.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "assets/picture.h"

namespace inkfold::assets {

namespace {

constexpr std::uint32_t kMax16 = 0xffff;

// Grey of an opaque 8-bit sample triple, from per-channel tables.
struct GrayTables {
  std::array<std::uint32_t, 256> r{}, g{}, b{};
  GrayTables() {
    for (std::uint32_t v = 0; v < 256; ++v) {
      r[v] = 19595 * v * 257;
      g[v] = 38470 * v * 257;
      b[v] = 7471 * v * 257;
    }
  }
  std::uint8_t operator()(std::uint32_t cr, std::uint32_t cg, std::uint32_t cb) const {
    return static_cast<std::uint8_t>((r[cr] + g[cg] + b[cb] + 32768) >> 24);
  }
};

const GrayTables& tables() {
  static const GrayTables t;
  return t;
}

// Canvas sample after drawing premultiplied colour sc with alpha sa over white.
inline std::uint32_t overWhite(std::uint32_t sc, std::uint32_t sa) { return ((kMax16 - sa) + sc) >> 8; }

void fromRGB8(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const auto& t = tables();
  for (std::size_t i = 0; i < n; ++i, s += 3) d[i] = t(s[0], s[1], s[2]);
}

void fromRGBA8(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const auto& t = tables();
  for (std::size_t i = 0; i < n; ++i, s += 4) {
    std::uint32_t a = s[3];
    if (a == 255) {
      d[i] = t(s[0], s[1], s[2]);
    } else {
      std::uint32_t sa = a * 257;
      d[i] = t(overWhite(s[0] * sa / 255, sa), overWhite(s[1] * sa / 255, sa), overWhite(s[2] * sa / 255, sa));
    }
  }
}

void fromRGBA8Premul(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const auto& t = tables();
  for (std::size_t i = 0; i < n; ++i, s += 4) {
    std::uint32_t sa = s[3] * 257u;
    d[i] = t(overWhite(s[0] * 257u, sa), overWhite(s[1] * 257u, sa), overWhite(s[2] * 257u, sa));
  }
}

}  // namespace

Gray ToGray(const Picture& picture) {
  Gray out;
  out.width = picture.width;
  out.height = picture.height;
  std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  if (picture.layout == PixelLayout::kGray8) {
    out.pix.assign(picture.pix.begin(), picture.pix.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }
  out.pix.resize(n);
  grayRow(picture.layout, picture.pix.data(), out.pix.data(), n);
  return out;
}

void grayRow(PixelLayout layout, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  switch (layout) {
    case PixelLayout::kGray8: std::copy(src, src + n, dst); break;
    case PixelLayout::kRGB8: fromRGB8(src, dst, n); break;
    case PixelLayout::kRGBA8: fromRGBA8(src, dst, n); break;
    case PixelLayout::kRGBA8Premul: fromRGBA8Premul(src, dst, n); break;
  }
}

Gray ToGray(Picture&& picture) {
  if (picture.layout != PixelLayout::kGray8) {
    Gray out = ToGray(static_cast<const Picture&>(picture));
    picture = Picture();
    return out;
  }
  std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  picture.pix.resize(n);
  return Gray{picture.width, picture.height, std::move(picture.pix)};
}

}  // namespace inkfold::assets
