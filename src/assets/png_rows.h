// The rows of a plain PNG, read straight from its IDAT chunks: inflated by
// ISA-L's inflater, about twice as fast as zlib on photographs, and
// unfiltered here one row at a time. Only for pictures that need nothing but
// that: 8-bit samples, not interlaced, 1, 3 or 4 channels, no tRNS chunk; the
// caller checks those from the header that libspng has already read and
// checked, and libspng decodes everything else. Module-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/result.h"

struct inflate_state;

namespace inkfold::assets {

class PngRows {
 public:
  // Rows of width pixels of `channels` bytes each, height of them, from the
  // PNG file. Fails when the inflater's library cannot be loaded (the caller
  // then takes libspng's way) or the file has no IDAT chunk.
  static core::Result<PngRows> Open(std::string_view file, int width, int height, int channels);

  PngRows(PngRows&&) noexcept;
  PngRows& operator=(PngRows&&) noexcept;
  ~PngRows();

  // The next row, unfiltered: width × channels bytes, valid until the next
  // call. Fails on a bad chunk CRC, damaged or short data, a filter type
  // outside 0–4; and once every row has been read.
  core::Result<const std::uint8_t*> Next();

  // After the last row: the compressed stream must end there, with its
  // checksum right.
  core::Result<void> Finish();

 private:
  PngRows(std::string_view file, std::size_t firstIdat, std::size_t stride, int channels, int height);
  core::Result<void> fill(std::uint8_t* out, std::size_t n);
  core::Result<void> nextInput();

  std::string_view file_;
  std::size_t next_;  // offset of the chunk after the one being inflated
  std::unique_ptr<inflate_state> state_;
  std::vector<std::uint8_t> row_, prior_;  // each a filter byte and the row
  std::size_t stride_;
  int channels_;
  int rowsLeft_;
};

}  // namespace inkfold::assets
