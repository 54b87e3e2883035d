// Page metadata readers: the date forms of meta tags and visible text
// (parseDate, parseLooseDate, findDate) and JSON-LD articleObjects with the
// helpers that read their fields. A date read must write out as RFC 3339 text
// that reads back to the same instant and offset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "article/date.h"
#include "article/json.h"
#include "article/timestamp.h"
#include "check.h"
#include "extract/meta.h"

namespace {

using inkfold::article::Timestamp;

void checkDate(const Timestamp& t) {
  if (t.zero()) return;
  std::string text = inkfold::article::formatTimestamp(t);
  FUZZ_CHECK(!text.empty());
  Timestamp again = inkfold::extract::parseDate(text);
  FUZZ_CHECK(again == t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  checkDate(inkfold::extract::parseDate(in));
  if (auto t = inkfold::article::parseLooseDate(in)) checkDate(*t);
  if (auto t = inkfold::article::findDate(in)) checkDate(*t);

  for (const auto& obj : inkfold::extract::articleObjects(in)) {
    (void)inkfold::extract::isArticle(obj);
    for (const char* key : {"author", "publisher", "creator", "image", "thumbnailUrl"}) {
      const auto* v = inkfold::article::member(obj, key);
      if (v == nullptr) continue;
      (void)inkfold::extract::names(*v);
      (void)inkfold::extract::imageURL(*v);
    }
    for (const char* key : {"headline", "datePublished", "description"}) {
      const auto* v = inkfold::article::member(obj, key);
      if (v != nullptr) checkDate(inkfold::extract::parseDate(inkfold::extract::str(*v)));
    }
  }
  return 0;
}
