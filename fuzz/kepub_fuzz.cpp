// The KEPUB converter on arbitrary archives; a KEPUB it returns must be a
// readable archive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "core/context.h"
#include "kepub/kepub.h"
#include "zip/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view epub(reinterpret_cast<const char*>(data), size);
  inkfold::core::Context ctx;
  auto out = inkfold::kepub::Convert(ctx, epub);
  if (!out) return 0;
  FUZZ_CHECK(inkfold::zip::Reader::Open(*out).has_value());
  return 0;
}
