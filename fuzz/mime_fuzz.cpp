// Media types and content sniffing: parseMediaType, mediaTypeOf, isHTML and
// sniffContentType on arbitrary text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "text/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto mt = inkfold::text::parseMediaType(in);
  std::string type = inkfold::text::mediaTypeOf(in);
  if (mt) {
    FUZZ_CHECK(!mt->type.empty());
    FUZZ_CHECK(type == mt->type);
    for (char c : mt->type) FUZZ_CHECK(!std::isupper(static_cast<unsigned char>(c)));
    // A continuation "*0=x" has an empty base name; that name may be empty.
    for (const auto& [name, value] : mt->params) {
      for (char c : name) FUZZ_CHECK(!std::isupper(static_cast<unsigned char>(c)));
    }
  }
  bool html = inkfold::text::isHTML(in);
  if (html) FUZZ_CHECK(mt && (mt->type == "text/html" || mt->type == "application/xhtml+xml"));

  std::string sniffed = inkfold::text::sniffContentType(in);
  FUZZ_CHECK(inkfold::text::parseMediaType(sniffed).has_value());
  return 0;
}
