// Cookie files: the reader on the input, and the Cookie header for a few
// addresses. A header never holds a control character, so no cookie can add
// a header field or end the request head.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "net/cookies.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto jar = inkfold::net::CookieJar::Parse(in);
  if (!jar) return 0;
  for (std::string_view address : {"http://example.com/", "https://www.example.com/a/b", "http://127.0.0.1/x"}) {
    std::string header = jar->HeaderFor(*inkfold::url::Parse(address), std::chrono::system_clock::time_point{});
    for (char c : header) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  return 0;
}
