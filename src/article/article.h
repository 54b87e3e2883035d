// Article extraction: finds the article in a prepared page with the
// article-content extractor and combines it with the page's own metadata
// into an Article. Cleaning and everything after it work on the Article.
#pragma once

#include <string>
#include <string_view>

#include "extract/timestamp.h"
#include "core/error.h"
#include "core/result.h"
#include "html/node.h"
#include "text/unicode.h"
#include "url/url.h"

namespace inkfold::article {

// A point in time with the UTC offset it was given in; zero() when unknown.
using Timestamp = extract::Timestamp;

// The page holds nothing that reads as an article.
extern const core::Error ErrNoContent;

struct Article {
  std::string URL;          // the page's final address, canonical form
  std::string Title;        // never empty when the address has a host
  std::string Author;       // may be empty
  std::string SiteName;     // may be empty
  std::string Description;  // may be empty
  std::string Language;     // canonical BCP 47 tag, "en" by default
  text::Direction Direction = text::Direction::kLeftToRight;  // of the article's text (pageDirection)
  Timestamp Published;      // zero when unknown
  std::string ImageURL;     // absolute http(s) address of the lead image, or empty
  html::Node* Content = nullptr;  // root of the content (in Tree); the article is its children
  html::Document Tree;            // owns Content; cleaning may change it in place
};

// Extracts the article of the page below document (the parsed, prepared
// page; read, not changed) found at pageURL, the final address. Fails with
// ErrNoContent itself (never wrapped) when the extractor finds no article
// or its text has fewer than 200 characters. No cancellation token: the time
// taken is linear in the size of the page.
core::Result<Article> Extract(const html::Node* document, const url::URL& pageURL);

// The canonical BCP 47 form of a language tag ("pt_BR" → "pt-BR", "iw" →
// "he"); "en" for an empty, undetermined ("und") or unparsable tag.
std::string languageTag(std::string_view tag);

// The direction of the script the language tag is written in by default,
// as ICU's likely subtags give it: RightToLeft for "ar", "he" (and "iw"),
// "fa", "ur", "yi", "ps", "sd", "ckb", "dv", "az-Arab", ...; LeftToRight
// for any other tag, and for text that is no tag.
text::Direction languageDirection(std::string_view tag);

// The direction of the article of the page below document whose running
// text is runningText. declaredLanguage is the language the page states as
// it writes it ("" for none). Right to left for a declared right-to-left
// language; else the dir attribute ("rtl" or "ltr") of the page's first
// article element, its body or its html element, the first of these that
// has one; else left to right when the page declares a language; else the
// direction of runningText's first strongly directional character (left to
// right when it has none).
text::Direction pageDirection(const html::Node* document, std::string_view declaredLanguage,
                              std::string_view runningText);

// Removes the h1 or h2 at the top of root whose words equal the title's
// (apart from case and spacing): root's first child, or the child after one
// or two short labels ("Review": at most 4 words and 40 characters, no
// picture). Blank text is skipped; anything else stops the search.
void removeLeadingTitle(html::Node* root, std::string_view title);

}  // namespace inkfold::article
