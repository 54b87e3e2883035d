// The bitmap decoders behind decode: each recognises its format by its leading
// bytes, reads the picture's size from the header alone, and decodes the body.
// Module-internal; every function is pure and safe from many threads at once.
#pragma once

#include <string_view>

#include "assets/picture.h"
#include "core/result.h"

namespace inkfold::assets {

// What the caller will do with the colours: a decoder may hand out grey
// straight away when only grey is wanted (a JPEG's own luma channel).
enum class Want { Colour, Gray };

struct Size {
  int width = 0;
  int height = 0;
};

struct Decoder {
  const char* name;  // "jpeg", "png", "gif", "webp": used in messages
  bool (*sniff)(std::string_view bytes);
  core::Result<Size> (*header)(std::string_view bytes);
  // Decodes the whole picture; called only after the header passed the caps.
  core::Result<Picture> (*body)(std::string_view bytes, Want want);
};

extern const Decoder jpegDecoder;
extern const Decoder pngDecoder;
extern const Decoder gifDecoder;
extern const Decoder webpDecoder;

// decode, with a hint about the colours wanted.
core::Result<Picture> decodeWanting(std::string_view bytes, Want want);

// The picture turned as EXIF orientation 1..8 asks (1 and unknown values: unchanged).
Picture orient(Picture picture, int orientation);

}  // namespace inkfold::assets
