// The bitmap decoders behind decode: each recognises its format by its leading
// bytes, reads the picture's size from the header alone, and decodes the body.
// Module-internal; every function is pure and safe from many threads at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "assets/picture.h"
#include "core/result.h"
#include "device/profile.h"

namespace inkfold::assets {

// What the caller will do with the colours: a decoder may hand out grey
// straight away when only grey is wanted (a JPEG's own luma channel).
enum class Want { kColour, kGray };

struct Size {
  int width = 0;
  int height = 0;
  // The bytes a pixel takes in the buffers that the body, given the same
  // Want, holds at once: its output and whatever it keeps beside it (a copy
  // to turn the picture, the library's own whole-picture buffers).
  int bytesPerPixel = 4;
};

struct Decoder {
  const char* name;  // "jpeg", "png", "gif", "webp": used in messages
  bool (*sniff)(std::string_view bytes);
  core::Result<Size> (*header)(std::string_view bytes, Want want);
  // Decodes the whole picture; called only after the header passed the caps.
  core::Result<Picture> (*body)(std::string_view bytes, Want want);
};

extern const Decoder jpegDecoder;
extern const Decoder pngDecoder;
extern const Decoder gifDecoder;
extern const Decoder webpDecoder;

// decode, with a hint about the colours wanted.
core::Result<Picture> decodeWanting(std::string_view bytes, Want want);

// The most bytes that decoding the picture (rasterising it when svg is set)
// with want and then turning it grey hold at once, estimated from the header
// alone: width × height × the bytes a pixel takes in the buffers alive
// together. 0 when the decode will fail before allocating any pixels (no
// decoder knows the bytes, a broken header, more than kMaxPixels).
std::int64_t peakBytes(std::string_view bytes, bool svg, const device::Profile& profile, Want want);

// The picture turned as EXIF orientation 1..8 asks (1 and unknown values: unchanged).
Picture orient(Picture picture, int orientation);

}  // namespace inkfold::assets
