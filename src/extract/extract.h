// Article extraction: finds the article in a prepared page with the
// article-content extractor and combines it with the page's own metadata
// into an Article. Cleaning and everything after it work on the Article.
#pragma once

#include <string>
#include <string_view>

#include "article/timestamp.h"
#include "core/error.h"
#include "core/result.h"
#include "html/node.h"
#include "url/url.h"

namespace inkfold::extract {

// A point in time with the UTC offset it was given in; zero() when unknown.
using Timestamp = article::Timestamp;

// The page holds nothing that reads as an article.
extern const core::Error ErrNoContent;

struct Article {
  std::string URL;          // the page's final address, canonical form
  std::string Title;        // never empty when the address has a host
  std::string Author;       // may be empty
  std::string SiteName;     // may be empty
  std::string Description;  // may be empty
  std::string Language;     // canonical BCP 47 tag, "en" by default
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

// Removes the h1 or h2 at the top of root whose words equal the title's
// (apart from case and spacing): root's first child, or the child after one
// or two short labels ("Review": at most 4 words and 40 characters, no
// picture). Blank text is skipped; anything else stops the search.
void removeLeadingTitle(html::Node* root, std::string_view title);

}  // namespace inkfold::extract
