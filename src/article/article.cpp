/*
 * Turns a prepared page into an Article and settles what the extractor leaves open: whether the
 * text is long enough, which title and language tag to use and which way the text runs. Extract
 * drives the rest: it copies the metadata with fallbacks, gets the canonical tag and the
 * direction, and last drops a headline that repeats the title, so the title must be settled before
 * that step. The tag functions hand each step's buffer to ICU's next call and fall back to a
 * default when one fails.
 */
#include "article/article.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <optional>

#include "extract/extract.h"
#include "core/format.h"
#include "article/internal.h"
#include "text/ascii.h"
#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::article {

const core::Error ErrNoContent = core::newError(
    "no readable article content found (the page may need JavaScript, which isn't supported yet)");

namespace {

// Articles shorter than this many characters are not worth a book.
constexpr std::size_t kMinTextChars = 200;

// A label above an article's headline ("Review", "Opinion | Books") is this
// short; at most kMaxLabels of them stand before the headline.
constexpr std::size_t kLabelMaxChars = 40;
constexpr std::size_t kLabelMaxWords = 4;
constexpr int kMaxLabels = 2;

// True for an element that reads as a short label: a few words of text and
// no picture.
bool isLabel(const html::Node* n) {
  std::string words = normalize(html::text(n));
  if (words.empty() || text::countCodePoints(words) > kLabelMaxChars) return false;
  // normalize leaves single blanks between words, so blanks plus one is the word count: "opinion |
  // books" has two blanks and counts as three words, the bar included.
  if (static_cast<std::size_t>(std::count(words.begin(), words.end(), ' ')) + 1 > kLabelMaxWords) return false;
  bool picture = false;
  html::walk(n, [&picture](const html::Node* e) {
    picture = picture || e->name() == "img";
    return picture ? html::Visit::kStop : html::Visit::kContinue;
  });
  return !picture;
}

// "rtl" or "ltr" in n's dir attribute, in any case and with spaces around;
// nullopt for anything else ("auto", nothing) and for no element.
std::optional<text::Direction> dirAttribute(const html::Node* n) {
  std::string value = text::lowerAscii(text::trimSpace(html::attr(n, "dir")));
  if (value == "rtl") return text::Direction::kRightToLeft;
  if (value == "ltr") return text::Direction::kLeftToRight;
  return std::nullopt;
}

// The direction the page states in markup: its first article element's dir,
// else its body's, else its html element's.
std::optional<text::Direction> markupDirection(const html::Node* document) {
  const html::Node* root = nullptr;
  const html::Node* body = nullptr;
  const html::Node* first = nullptr;
  // The walk goes in document order and stops at the first article, so an html and body that
  // enclose it are already recorded by then. A page without an article is walked to its end.
  html::walk(document, [&](const html::Node* n) {
    if (n->is(html::Tag::kHtml) && root == nullptr) root = n;
    if (n->is(html::Tag::kBody) && body == nullptr) body = n;
    if (!n->is(html::Tag::kArticle)) return html::Visit::kContinue;
    first = n;
    return html::Visit::kStop;
  });
  for (const html::Node* n : {first, body, root}) {
    if (auto dir = dirAttribute(n)) return dir;
  }
  return std::nullopt;
}

}  // namespace

core::Result<Article> Extract(const html::Node* document, const url::URL& pageURL) {
  auto found = extract::Extract(document, pageURL);
  if (!found || found->content == nullptr) return core::fail(ErrNoContent);
  if (text::countCodePoints(text::trimSpace(found->text)) < kMinTextChars) return core::fail(ErrNoContent);
  const extract::Metadata& meta = found->meta;
  Article a;
  a.URL = pageURL.Href();
  a.Title = meta.title.empty() ? pageURL.Hostname() : meta.title;
  a.SiteName = meta.siteName;
  a.Author = meta.author;
  a.Description = meta.description;
  a.Language = languageTag(meta.language);
  // Takes the language as the page wrote it, not a.Language: languageTag gives "en" for an empty
  // one, and a page that states nothing would then seem to declare a language, so its text would
  // never be looked at.
  a.Direction = pageDirection(document, meta.language, found->text);
  a.Published = meta.published;
  a.ImageURL = meta.image;
  a.Content = found->content;
  a.Tree = std::move(found->tree);
  removeLeadingTitle(a.Content, a.Title);
  return a;
}

std::string languageTag(std::string_view tag) {
  std::string t(text::trimSpace(tag));
  for (char& c : t) {
    if (c == '_') c = '-';
  }
  if (t.empty() || t.size() > 100) return "en";
  char locale[ULOC_FULLNAME_CAPACITY];
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = uloc_forLanguageTag(t.c_str(), locale, sizeof locale, &parsed, &status);
  // An unterminated result is only a warning in ICU, which U_FAILURE lets through, yet the next
  // call reads the buffer as a C string, so it is refused here. A parsed length short of the whole
  // tag means that ICU stopped at something ill-formed.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || len <= 0 ||
      parsed != static_cast<int32_t>(t.size())) {
    return "en";
  }
  char canonical[ULOC_FULLNAME_CAPACITY];
  status = U_ZERO_ERROR;
  len = uloc_canonicalize(locale, canonical, sizeof canonical, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || len <= 0) return "en";
  char out[ULOC_FULLNAME_CAPACITY];
  status = U_ZERO_ERROR;
  len = uloc_toLanguageTag(canonical, out, sizeof out, /*strict=*/true, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || len <= 0) return "en";
  std::string result(out, static_cast<std::size_t>(len));
  return result == "und" ? "en" : result;
}

text::Direction languageDirection(std::string_view tag) {
  std::string t(text::trimSpace(tag));
  if (t.empty() || t.size() > 100) return text::Direction::kLeftToRight;
  char locale[ULOC_FULLNAME_CAPACITY];
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = uloc_forLanguageTag(t.c_str(), locale, sizeof locale, &parsed, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || len <= 0) return text::Direction::kLeftToRight;
  return uloc_isRightToLeft(locale) ? text::Direction::kRightToLeft : text::Direction::kLeftToRight;
}

text::Direction pageDirection(const html::Node* document, std::string_view declaredLanguage,
                              std::string_view runningText) {
  const bool declared = !text::trimSpace(declaredLanguage).empty();
  // The tag is made canonical before its script is asked for, so "iw_IL" becomes "he-IL" and reads
  // right to left. An unparsable tag becomes "en" and still counts as declared: the dir attributes
  // are then consulted, but the running text is not.
  if (declared && languageDirection(languageTag(declaredLanguage)) == text::Direction::kRightToLeft) {
    return text::Direction::kRightToLeft;
  }
  if (auto dir = markupDirection(document)) return *dir;
  if (declared) return text::Direction::kLeftToRight;
  return text::firstStrongDirection(runningText).value_or(text::Direction::kLeftToRight);
}

void removeLeadingTitle(html::Node* root, std::string_view title) {
  if (root == nullptr) return;
  const std::string wanted = normalize(title);
  int labels = 0;
  for (html::Node* n = root->firstChild(); n != nullptr; n = n->nextSibling()) {
    if (n->isText() && text::trimSpace(n->data()).empty()) continue;
    if (!n->isElement()) return;
    if ((n->name() == "h1" || n->name() == "h2") && normalize(html::text(n)) == wanted) {
      // The search ends with the removal: n has left root's children, so its nextSibling can no
      // longer lead the loop on.
      root->removeChild(n);
      return;
    }
    // A heading with other words falls through to here and counts as a label if it is short. With
    // two labels allowed, the third element that is not the title ends the search, however short
    // it is.
    if (++labels > kMaxLabels || !isLabel(n)) return;
  }
}

std::string normalize(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  text::forEachCodePoint(text, [&](char32_t cp) {
    core::appendUtf8(lowered, static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(cp))));
  });
  return text::collapseSpace(lowered);
}

}  // namespace inkfold::article
