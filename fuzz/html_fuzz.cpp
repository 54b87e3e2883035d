// The page chain as the pipeline runs it: decode, parse, prepare, extract,
// clean and render. Whatever Render returns must be well-formed and must
// carry no script element and no event-handler attribute.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "clean/clean.h"
#include "article/article.h"
#include "html/html.h"
#include "text/ascii.h"
#include "text/charset.h"
#include "url/url.h"

namespace {

using inkfold::text::lowerAscii;

// No element named script, no attribute starting with "on" and no link to
// a data: or script address, at any depth.
void checkHarmless(const inkfold::html::Node* root) {
  inkfold::html::walk(root, [](const inkfold::html::Node* n) {
    FUZZ_CHECK(lowerAscii(n->name()) != "script");
    for (const auto& a : n->attrs()) {
      FUZZ_CHECK(lowerAscii(a.key).rfind("on", 0) != 0);
      if (lowerAscii(a.key) != "href") continue;
      std::string scheme = inkfold::url::SchemeOf(a.value);
      FUZZ_CHECK(scheme != "data" && scheme != "javascript" && scheme != "vbscript");
    }
  });
}

void checkRendered(const std::string& markup) {
  // Render gives the children of the body: one root makes it a document.
  FUZZ_CHECK(inkfold::clean::WellFormed("<div>" + markup + "</div>").has_value());
  FUZZ_CHECK(lowerAscii(markup).find("<script") == std::string::npos);
  inkfold::html::Document doc;
  auto nodes = inkfold::html::parseFragment(markup, doc);
  if (!nodes) return;
  for (const auto* n : *nodes) checkHarmless(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  static const inkfold::url::URL kPage = *inkfold::url::Parse("https://news.example.com/2024/05/01/story.html");

  auto page = inkfold::text::decodeHtml(body, "text/html");
  if (!page) return 0;
  auto doc = inkfold::html::parseDocument(*page);
  if (!doc) return 0;
  inkfold::clean::Prepare(*doc, kPage);
  auto article = inkfold::article::Extract(doc->root(), kPage);
  if (!article) return 0;
  FUZZ_CHECK(!article->Title.empty());
  auto tree = inkfold::clean::Content(article->Content, kPage);
  if (!tree) return 0;
  checkHarmless(tree->body);
  auto markup = inkfold::clean::Render(tree->body);
  if (markup) checkRendered(*markup);
  return 0;
}
