// URL parsing and reference resolution. The input is parsed as an absolute
// URL and as a reference against a fixed base; with a NUL byte in it, the
// part before is the base and the part after the reference. Every parsed URL
// must write out as text that parses back to the same URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "text/unicode.h"
#include "url/url.h"

namespace {

using inkfold::url::URL;

void checkRoundTrip(const URL& u) {
  std::string href = u.Href();
  auto again = inkfold::url::Parse(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->Href() == href);
  FUZZ_CHECK(inkfold::text::isValidUtf8(href));
  (void)u.Origin();
  (void)u.Host();
  (void)u.Pathname();
}

void parseAgainst(const URL* base, std::string_view ref) {
  auto u = inkfold::url::Parse(ref, base);
  if (u) checkRoundTrip(*u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)inkfold::url::SchemeOf(in);
  parseAgainst(nullptr, in);

  static const URL kBase = *inkfold::url::Parse("https://user:pw@example.com:8080/a/b/c?q=1#f");
  parseAgainst(&kBase, in);

  std::size_t nul = in.find('\0');
  if (nul != std::string_view::npos) {
    auto base = inkfold::url::Parse(in.substr(0, nul));
    if (base) parseAgainst(&*base, in.substr(nul + 1));
  }
  return 0;
}
