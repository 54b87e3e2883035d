// data: URLs and Base64: ParseDataUrl on arbitrary text, and strict Base64
// decoding in both alphabets and padding forms, which must round-trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "codec/base64.h"
#include "codec/data_url.h"

namespace {

using inkfold::codec::Alphabet;
using inkfold::codec::Padding;

void checkBase64(std::string_view text, Alphabet alphabet, Padding padding) {
  auto bytes = inkfold::codec::DecodeBase64(text, alphabet, padding);
  if (!bytes) return;
  FUZZ_CHECK(bytes->size() <= text.size());
  // Decoding ignores unused low bits, so compare the re-decoded bytes.
  std::string again = inkfold::codec::EncodeBase64(*bytes, alphabet, padding);
  auto back = inkfold::codec::DecodeBase64(again, alphabet, padding);
  FUZZ_CHECK(back.has_value() && *back == *bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto url = inkfold::codec::ParseDataUrl(in);
  if (url) {
    FUZZ_CHECK(url->data.size() <= in.size());
    FUZZ_CHECK(!url->type.empty() && !url->subtype.empty());
  }
  for (Alphabet a : {Alphabet::kStandard, Alphabet::kUrlSafe}) {
    for (Padding p : {Padding::kWith, Padding::kWithout}) checkBase64(in, a, p);
  }
  std::string encoded = inkfold::codec::EncodeBase64(in);
  auto decoded = inkfold::codec::DecodeBase64(encoded);
  FUZZ_CHECK(decoded.has_value() && *decoded == in);
  return 0;
}
