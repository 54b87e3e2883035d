// Responsive image sources: parseSrcset and pickCandidate, and the placeholder
// address that carries a chosen source through extraction.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "clean/picture_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto candidates = inkfold::clean::parseSrcset(in);
  // Descriptors may be negative ("-5x" is a decimal number); such candidates
  // simply lose to the others.
  for (const auto& c : candidates) FUZZ_CHECK(!c.url.empty() && !c.url.starts_with("data:"));
  std::string pick = inkfold::clean::pickCandidate(candidates);
  FUZZ_CHECK(pick.empty() == candidates.empty());

  (void)inkfold::clean::usableType(in);
  std::string placeholder = inkfold::clean::protectSrc(in);
  FUZZ_CHECK(inkfold::clean::restoreSrc(placeholder) == in);
  (void)inkfold::clean::restoreSrc(in);
  return 0;
}
