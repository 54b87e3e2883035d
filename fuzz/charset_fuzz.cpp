// Character sets: the HTML encoding sniffing and decoding of a page body, and
// decoding with every known label. The first byte chooses a label for
// decode and a Content-Type for decodeHtml; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "text/charset.h"
#include "text/unicode.h"

namespace {

const char* const kContentTypes[] = {
    "", "text/html", "text/html; charset=utf-8", "text/html; charset=\"Shift_JIS\"",
    "text/html; charset=utf-16le", "text/html; charset=bogus", "text/html; charset=iso-2022-jp",
    "text/html; charset=gb18030",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  unsigned choice = data[0];

  (void)inkfold::text::encodingForLabel(body.substr(0, 64));

  auto labels = inkfold::text::detail::encodingLabels();
  const auto& label = labels[choice % labels.size()];
  auto decoded = inkfold::text::decode(body, label.label);
  FUZZ_CHECK(decoded.has_value());
  FUZZ_CHECK(inkfold::text::isValidUtf8(*decoded));
  if (label.name == "UTF-8" && inkfold::text::isValidUtf8(body)) FUZZ_CHECK(*decoded == body);

  std::string_view contentType = kContentTypes[choice % std::size(kContentTypes)];
  std::string name = inkfold::text::sniffHtmlEncoding(body, contentType);
  FUZZ_CHECK(inkfold::text::encodingForLabel(name).has_value());
  auto page = inkfold::text::decodeHtml(body, contentType);
  FUZZ_CHECK(page.has_value() == !body.empty());
  if (page) FUZZ_CHECK(inkfold::text::isValidUtf8(*page));
  return 0;
}
