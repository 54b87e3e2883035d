// The in-process drawing of simple SVGs on arbitrary bytes. Whatever it
// draws must fit the device's box, hold one premultiplied pixel for every
// position (no colour above its alpha), and come out the same when drawn
// again; anything it refuses is the helper's to draw.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assets/svg_simple.h"
#include "check.h"
#include "device/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto& profile = inkfold::device::DefaultProfile;
  auto pic = inkfold::assets::drawSimpleSVG(bytes, profile.MaxImageWidth, profile.MaxImageHeight);
  if (!pic) return 0;
  FUZZ_CHECK(pic->width >= 1 && pic->width <= profile.MaxImageWidth);
  FUZZ_CHECK(pic->height >= 1 && pic->height <= profile.MaxImageHeight);
  FUZZ_CHECK(pic->layout == inkfold::assets::PixelLayout::kRGBA8Premul);
  FUZZ_CHECK(pic->pix.size() == static_cast<std::size_t>(pic->width) * static_cast<std::size_t>(pic->height) * 4);
  for (std::size_t i = 0; i < pic->pix.size(); i += 4) {
    FUZZ_CHECK(pic->pix[i] <= pic->pix[i + 3] && pic->pix[i + 1] <= pic->pix[i + 3] &&
               pic->pix[i + 2] <= pic->pix[i + 3]);
  }
  auto again = inkfold::assets::drawSimpleSVG(bytes, profile.MaxImageWidth, profile.MaxImageHeight);
  FUZZ_CHECK(again && again->pix == pic->pix);
  return 0;
}
