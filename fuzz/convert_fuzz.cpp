// Picture conversion on arbitrary bytes. The first byte's low bit says SVG;
// the rest is the file. A bitmap goes through convert, and a converted picture
// must fit the device and decode again. An SVG goes to the helper program's
// drawing code, in this process: what it draws must fit the device's box.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assets/convert.h"
#include "assets/svg_helper/draw.h"
#include "check.h"
#include "device/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool svg = (data[0] & 1) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto& profile = inkfold::device::DefaultProfile;
  (void)inkfold::assets::looksLikeSVG(bytes);
  if (svg) {
    auto pic = inkfold::assets::svghelper::drawSVG(bytes, profile.MaxImageWidth, profile.MaxImageHeight);
    if (!pic) return 0;
    FUZZ_CHECK(pic->width >= 1 && pic->width <= profile.MaxImageWidth);
    FUZZ_CHECK(pic->height >= 1 && pic->height <= profile.MaxImageHeight);
    FUZZ_CHECK(pic->pix.size() == static_cast<std::size_t>(pic->width) * static_cast<std::size_t>(pic->height) * 4);
    return 0;
  }
  auto out = inkfold::assets::convert(inkfold::core::Context(), bytes, false, profile);
  if (!out) return 0;
  FUZZ_CHECK(out->mediaType == "image/png" || out->mediaType == "image/jpeg");
  auto back = inkfold::assets::decode(out->data);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->width <= profile.MaxImageWidth && back->height <= profile.MaxImageHeight);
  return 0;
}
