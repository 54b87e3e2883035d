// Picture conversion on arbitrary bytes. The first byte's low bit is the SVG
// flag convert takes; the rest is the file. A converted picture must fit the
// device and decode again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assets/convert.h"
#include "check.h"
#include "device/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool svg = (data[0] & 1) != 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto& profile = inkfold::device::DefaultProfile;
  (void)inkfold::assets::looksLikeSVG(bytes);
  auto out = inkfold::assets::convert(bytes, svg, profile);
  if (!out) return 0;
  FUZZ_CHECK(out->mediaType == "image/png" || out->mediaType == "image/jpeg");
  auto back = inkfold::assets::decode(out->data);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->width <= profile.MaxImageWidth && back->height <= profile.MaxImageHeight);
  return 0;
}
