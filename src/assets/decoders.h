// The bitmap decoders behind decode: each recognises its format by its leading
// bytes, reads the picture's size from the header alone, and decodes the body.
// Module-internal; every function is pure and safe from many threads at once.
#pragma once

#include <functional>
#include <cstdint>
#include <string_view>

#include "assets/convert.h"
#include "assets/picture.h"
#include "core/context.h"
#include "core/result.h"
#include "device/profile.h"

namespace inkfold::assets {

// What the caller will do with the colours: a decoder may hand out grey
// straight away when only grey is wanted (a JPEG's own luma channel).
enum class Want { kColour, kGray };

struct Size {
  int width = 0;   // the picture's own size, from its header
  int height = 0;
  bool quarterTurn = false;  // shown turned by a quarter (EXIF orientations 5 to 8)
  // The pixels of the picture that the body, given the same Want and
  // Shrink, returns.
  std::int64_t outputPixels = 0;
  // The bytes that body holds at once: its output and whatever it keeps
  // beside it (a copy to turn the picture, the library's own buffers).
  std::int64_t bodyBytes = 0;
};

// The Size of a body that returns the whole picture at its own size and
// holds bytesPerPixel bytes a pixel at once.
inline Size wholePicture(int width, int height, int bytesPerPixel) {
  std::int64_t pixels = std::int64_t{width} * height;
  return Size{width, height, false, pixels, pixels * bytesPerPixel};
}

// The smallest size, after orientation, that the caller will bring the
// picture down to: a decoder may hand out any size from this up to the full
// one, keeping the aspect ratio within a pixel. 0 × 0: the full size.
using Shrink = Extent;

// A grey picture brought to a given size, and the size the decoder made it
// at before that (a JPEG's scaled size, the size of a PNG's rows).
struct Shrunk {
  Gray gray;
  Extent decoded;
};

struct Decoder {
  const char* name;  // "jpeg", "png", "gif", "webp": used in messages
  bool (*sniff)(std::string_view bytes);
  core::Result<Size> (*header)(std::string_view bytes, Want want, Shrink shrink);
  // Decodes the picture; called only after the header passed the caps.
  core::Result<Picture> (*body)(std::string_view bytes, Want want, Shrink shrink);
  // Optional: shrinkBody's result (the same pixels) in fewer steps, for a
  // shrink with both sides set; called only after the header passed the caps.
  core::Result<Shrunk> (*shrunk)(std::string_view bytes, Shrink shrink);
};

extern const Decoder jpegDecoder;
extern const Decoder pngDecoder;
extern const Decoder gifDecoder;
extern const Decoder webpDecoder;

// decode, with a hint about the colours wanted and the size the caller
// brings the picture down to (the kMaxPixels cap counts the full size).
core::Result<Picture> decodeWanting(std::string_view bytes, Want want, Shrink shrink = {});

// The body of dec with Want::kGray and shrink, in grey, resampled to exactly
// shrink (both sides set) when it came out at another size. The body's errors.
core::Result<Shrunk> shrinkBody(const Decoder& dec, std::string_view bytes, Shrink shrink);

// decodeWanting with Want::kGray and shrink (both sides set), then shrinkBody's
// grey and resampling, through the decoder's shrunk where it has one. The
// errors of decodeWanting.
core::Result<Shrunk> decodeShrunk(std::string_view bytes, Shrink shrink);

// The size convert brings a bitmap down to: the fitSize of its oriented
// size in the profile's box, read from the header alone; 0 × 0 when it fits
// already or the header does not read (decoding then tells why).
Shrink shrinkFor(std::string_view bytes, const device::Profile& profile);

// What convertKeeping gives: convert's file, and the picture it was made
// from.
struct Converted {
  encoded file;
  Picture picture;
};

// Work on the kept picture that runs beside the encoding of the book's copy;
// it must not throw.
using KeptFn = std::function<void(const Gray&)>;

// convert, keeping the decoded picture, in grey, for a second use: no
// smaller than atLeast on either side (0 × 0: its own size). One decode
// serves both. alongside, when given, is handed the kept picture on a thread
// of its own while the book's copy is encoded, and has returned when this
// does. The errors of convert.
core::Result<Converted> convertKeeping(const core::Context& ctx, std::string_view bytes, bool svg,
                                       const device::Profile& profile, Extent atLeast,
                                       const KeptFn& alongside = nullptr);

// The size convertKeeping decodes at: covering both the shown size and
// atLeast; 0 × 0 (the full size) when either is.
Shrink keepingShrink(std::string_view bytes, bool svg, const device::Profile& profile, Extent atLeast);

// The most bytes that decoding the picture (rasterising it when svg is set)
// with want and shrink and then turning it grey hold at once, estimated from
// the header alone. 0 when the decode will fail before allocating any pixels
// (no decoder knows the bytes, a broken header, more than kMaxPixels).
std::int64_t peakBytes(std::string_view bytes, bool svg, const device::Profile& profile, Want want,
                       Shrink shrink = {});

// The picture turned as EXIF orientation 1..8 asks (1 and unknown values: unchanged).
Picture orient(Picture picture, int orientation);

}  // namespace inkfold::assets
