// Page metadata readers: the date forms of meta tags and visible text
// (parseLooseDate, findDate), and the whole metadata reader on the input as
// a page's head, as JSON-LD and as a byline. A date read must write out as
// RFC 3339 text that reads back to the same instant and offset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <optional>

#include "extract/extract.h"
#include "extract/date.h"
#include "extract/timestamp.h"
#include "check.h"
#include "html/parse.h"
#include "url/url.h"

namespace {

using inkfold::extract::Timestamp;

void checkDate(const Timestamp& t) {
  if (t.zero()) return;
  std::string text = inkfold::extract::formatTimestamp(t);
  FUZZ_CHECK(!text.empty());
  std::optional<Timestamp> again = inkfold::extract::parseLooseDate(text);
  FUZZ_CHECK(again && *again == t);
}

// The metadata of a page whose head or body holds the input.
void readPage(const std::string& page) {
  auto doc = inkfold::html::parseDocument(page);
  if (!doc) return;
  static const auto kAddress = *inkfold::url::Parse("https://news.example.com/2024/05/01/story");
  inkfold::extract::Metadata m = inkfold::extract::readMetadata(doc->root(), kAddress);
  checkDate(m.published);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto t = inkfold::extract::parseLooseDate(in)) checkDate(*t);
  if (auto t = inkfold::extract::findDate(in)) checkDate(*t);
  std::string text(in);
  readPage("<script type=application/ld+json>" + text + "</script>");
  readPage("<h1>Headline</h1><div class=byline>" + text + "</div>");
  readPage(text);
  return 0;
}
