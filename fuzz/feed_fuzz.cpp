// Feeds: the sniffer and the reader on the input as a feed's body, and the
// date reader on it as a date. Every entry link read is an absolute http(s)
// address, a date read writes out as RFC 3339 text, and the selection keeps
// at most what was asked for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "extract/timestamp.h"
#include "feed/feed.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  inkfold::feed::IsFeed("text/xml", in);
  if (auto t = inkfold::feed::ParseDate(in)) FUZZ_CHECK(!inkfold::extract::formatTimestamp(*t).empty());
  static const auto kAddress = *inkfold::url::Parse("https://news.example.com/feed/");
  auto feed = inkfold::feed::Parse(in, kAddress);
  if (!feed) return 0;
  for (const auto& e : feed->entries) {
    FUZZ_CHECK(!e.link || e.link->scheme == "http" || e.link->scheme == "https");
  }
  FUZZ_CHECK(inkfold::feed::Select(feed->entries, 3).size() <= 3);
  return 0;
}
