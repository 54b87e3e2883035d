// Test-only: PNG files put together chunk by chunk with zlib, so that a test
// can also write what no encoder would (a header that promises more pixels
// than the data holds). Included only by tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace inkfold::core::testing {

// PNG's colour types.
inline constexpr std::uint8_t kPngGray = 0, kPngRgb = 2, kPngRgba = 6;

inline std::string bigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// One chunk: the length of data, type, data and the CRC of type and data.
inline std::string pngChunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return bigEndian32(static_cast<std::uint32_t>(data.size())) + body + bigEndian32(static_cast<std::uint32_t>(crc));
}

// A PNG whose header says w × h pixels of the given bit depth and colour type
// (not interlaced) and whose IDAT holds rows compressed: each row a filter
// byte and its samples, as PNG stores them. rows is written as given.
inline std::string png(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType,
                       std::string_view rows) {
  std::string ihdr = bigEndian32(w) + bigEndian32(h);
  ihdr += {static_cast<char>(depth), static_cast<char>(colorType), 0, 0, 0};
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string idat(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
               static_cast<uLong>(rows.size())) != Z_OK) {
    throw std::runtime_error("zlib could not compress the rows of a test PNG");
  }
  idat.resize(size);
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) + pngChunk("IEND", "");
}

// An 8-bit PNG of w × h pixels of colour type colorType (kPngGray: 1 sample a
// pixel, kPngRgb: 3, kPngRgba: 4) whose samples are fn(x, y, sample index).
template <class Fn>
std::string pngOf(std::uint32_t w, std::uint32_t h, std::uint8_t colorType, Fn fn) {
  const std::uint32_t samples = colorType == kPngRgba ? 4 : colorType == kPngRgb ? 3 : 1;
  std::string rows;
  rows.reserve((1 + static_cast<std::size_t>(w) * samples) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    rows += '\0';
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t s = 0; s < samples; ++s) rows += static_cast<char>(fn(x, y, s));
    }
  }
  return png(w, h, 8, colorType, rows);
}

}  // namespace inkfold::core::testing
