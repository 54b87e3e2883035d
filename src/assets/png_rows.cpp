// PNG rows through ISA-L's inflater (opened on the first PNG, like giflib),
// unfiltered here. Damage is judged as libspng judges it, so a file fails
// or decodes the same whichever reads it: a bad CRC on an IDAT chunk, a
// stream that ends before the last row or holds a bad checksum fail; bytes
// after the last row, or a stream cut just before its checksum, do not.
#include "assets/png_rows.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/library.h"

namespace inkfold::assets {

namespace {

struct IsalApi {
  decltype(&::isal_inflate_init) init = nullptr;
  decltype(&::isal_inflate) inflate = nullptr;
};

core::Result<IsalApi> openIsal() {
  INKFOLD_TRY(core::Library lib, core::Library::Open("libisal.so.2"));
  IsalApi api;
  INKFOLD_LIBRARY_FUNCTION(lib, api, init, isal_inflate_init);
  INKFOLD_LIBRARY_FUNCTION(lib, api, inflate, isal_inflate);
  return api;
}

const core::Result<IsalApi>& isal() {
  static const core::Result<IsalApi> api = openIsal();
  return api;
}

std::uint32_t read32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 | u[3];
}

// One chunk of the file: its type and data, the CRC checked.
struct Chunk {
  std::string_view type, data;
  std::size_t end = 0;  // offset of the chunk after it
};

core::Result<Chunk> chunkAt(std::string_view file, std::size_t at) {
  if (at > file.size() || file.size() - at < 12) return core::fail(core::newError("unexpected end of file"));
  std::uint32_t length = read32(file.data() + at);
  if (length > 0x7fffffffu || length > file.size() - at - 12) {
    return core::fail(core::newError("unexpected end of file"));
  }
  Chunk c{file.substr(at + 4, 4), file.substr(at + 8, length), at + 12 + length};
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4);
  if (crc != read32(file.data() + at + 8 + length)) return core::fail(core::newError("chunk CRC mismatch"));
  return c;
}

// The offset of the first IDAT chunk (the chunks before it were read by
// libspng already), or 0.
std::size_t firstIdat(std::string_view file) {
  for (std::size_t at = 8; at <= file.size() && file.size() - at >= 12;) {
    if (file.substr(at + 4, 4) == "IDAT") return at;
    std::uint32_t length = read32(file.data() + at);
    if (length > file.size() - at - 12) break;
    at += 12 + length;
  }
  return 0;
}

int paeth(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the row's filter in place; prior is the row above, unfiltered
// (zeros above the first row).
bool unfilter(int type, std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp) {
  switch (type) {
    case 0: return true;
    case 1:
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i] / 2);
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] + prior[i]) / 2);
      return true;
    case 4:
      for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      for (std::size_t i = bpp; i < n; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
      }
      return true;
    default: return false;
  }
}

core::Error inflateError(int rc) {
  switch (rc) {
    case ISAL_INCORRECT_CHECKSUM: return core::newError("IDAT stream checksum mismatch");
    case ISAL_INVALID_WRAPPER:
    case ISAL_UNSUPPORTED_METHOD: return core::newError("invalid IDAT stream header");
    default: return core::newError("IDAT stream error");
  }
}

// Output past the last row that Finish reads through to reach the checksum;
// beyond it the rest is not read.
constexpr std::size_t kTrailingLimit = 1u << 20;

}  // namespace

core::Result<PngRows> PngRows::Open(std::string_view file, int width, int height, int channels) {
  if (!isal()) return core::fail(isal().error());
  std::size_t at = firstIdat(file);
  if (at == 0) return core::fail(core::newError("no IDAT chunk"));
  std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  return PngRows(file, at, stride, channels, height);
}

PngRows::PngRows(std::string_view file, std::size_t firstIdat, std::size_t stride, int channels, int height)
    : file_(file),
      next_(firstIdat),
      state_(std::make_unique<inflate_state>()),
      row_(stride + 1),
      prior_(stride + 1),
      stride_(stride),
      channels_(channels),
      rowsLeft_(height) {
  isal()->init(state_.get());
  state_->crc_flag = ISAL_ZLIB;
  state_->avail_in = 0;
}

PngRows::PngRows(PngRows&&) noexcept = default;
PngRows& PngRows::operator=(PngRows&&) noexcept = default;
PngRows::~PngRows() = default;

// Moves the input on to the next IDAT chunk's data.
core::Result<void> PngRows::nextInput() {
  INKFOLD_TRY(Chunk c, chunkAt(file_, next_));
  if (c.type != "IDAT") return core::fail(core::newError("IDAT stream too short"));
  state_->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(c.data.data()));
  state_->avail_in = static_cast<std::uint32_t>(c.data.size());
  next_ = c.end;
  return core::ok();
}

// Inflates exactly n bytes into out. The inflater may hold output back
// after its input runs dry, so it is called again before the next chunk
// is taken.
core::Result<void> PngRows::fill(std::uint8_t* out, std::size_t n) {
  state_->next_out = out;
  state_->avail_out = static_cast<std::uint32_t>(n);
  while (true) {
    std::uint32_t in = state_->avail_in, left = state_->avail_out;
    int rc = isal()->inflate(state_.get());
    if (rc < 0) return core::fail(inflateError(rc));
    if (state_->avail_out == 0) return core::ok();
    if (state_->block_state == ISAL_BLOCK_FINISH) return core::fail(core::newError("IDAT stream too short"));
    if (state_->avail_in == 0) {
      INKFOLD_TRY_VOID(nextInput());
    } else if (state_->avail_in == in && state_->avail_out == left) {
      return core::fail(inflateError(rc));  // stuck with input and room left
    }
  }
}

core::Result<const std::uint8_t*> PngRows::Next() {
  if (rowsLeft_ <= 0) return core::fail(core::newError("no rows left"));
  std::swap(row_, prior_);
  INKFOLD_TRY_VOID(fill(row_.data(), row_.size()));
  if (!unfilter(row_[0], row_.data() + 1, prior_.data() + 1, stride_, static_cast<std::size_t>(channels_))) {
    return core::fail(core::newError("invalid filter type"));
  }
  --rowsLeft_;
  return row_.data() + 1;
}

core::Result<void> PngRows::Finish() {
  std::uint8_t scratch[4096];
  for (std::size_t extra = 0; extra < kTrailingLimit && state_->block_state != ISAL_BLOCK_FINISH;) {
    state_->next_out = scratch;
    state_->avail_out = sizeof scratch;
    std::uint32_t in = state_->avail_in;
    int rc = isal()->inflate(state_.get());
    if (rc < 0) return core::fail(inflateError(rc));
    extra += sizeof scratch - state_->avail_out;
    if (state_->avail_out < sizeof scratch) continue;
    if (state_->avail_in > 0 && state_->avail_in < in) continue;
    if (state_->avail_in > 0) return core::ok();  // stuck: nothing more to check
    // The stream may stop short of its checksum: the rows are all here.
    auto next = chunkAt(file_, next_);
    if (!next || next->type != "IDAT") return core::ok();
    INKFOLD_TRY_VOID(nextInput());
  }
  return core::ok();
}

}  // namespace inkfold::assets
