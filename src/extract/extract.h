// Article-content extraction: finds the main content of a parsed page,
// copies it with the boilerplate pruned into a tree of its own, and reads
// what the page says about itself (title, author, site, description,
// language, publication time). Runs no scripts, takes time linear in the
// page's size and never recurses on the depth of the tree.
#pragma once

#include <string>

#include "extract/timestamp.h"
#include "core/result.h"
#include "html/node.h"
#include "url/url.h"

namespace inkfold::extract {

// What the page says about itself; every text is trimmed and may be empty.
struct Metadata {
  std::string title;        // the headline, without a site-name suffix
  std::string author;       // one or more names, joined by ", "
  std::string siteName;
  std::string description;
  std::string language;     // as the page writes it ("en-US", "pt_BR"); not canonicalised
  std::string image;        // the lead image: an absolute http or https address, or empty
  Timestamp published;      // first publication; zero when none is found
};

struct Extraction {
  html::Document tree;             // owns the content and everything below it
  html::Node* content = nullptr;   // a div in tree; the article is its children
  std::string text;                // the content's running text (blockText)
  Metadata meta;
};

// The page holds no block of text that reads as an article.
extern const core::Error ErrNoArticle;

// Extracts the article of the page below document (a document or element
// node, not changed) whose address is pageURL (links and image addresses in
// the copy are made absolute against it). Fails with ErrNoArticle when no
// part of the page reads as an article. Looks at no cancellation token: the
// time taken is linear in the size of the page.
core::Result<Extraction> Extract(const html::Node* document, const url::URL& pageURL);

// What the page says about itself, without looking for the content. Never fails.
Metadata readMetadata(const html::Node* document, const url::URL& pageURL);

// An author line reduced to the names of people: without a lead-in
// ("By", "Analysis by"), handles, trailing dates, job titles, organisations
// and the site's own name (siteName, or the name in pageURL's host). "" when
// nothing but those is left.
std::string tidyAuthor(std::string_view author, std::string_view siteName, const url::URL& pageURL);

// A report of the extractor's choices on the page, for development tools:
// each algorithm's selection with its quality, the pruned elements and why.
std::string explain(const html::Node* document, const url::URL& pageURL);

// The plain text of the tree below root: the running text, each block
// (paragraph, heading, list item, table row, pre line, ...) on its own line,
// white space collapsed within lines, no empty lines. Figures are pictures,
// not running text: their captions are left out, listings, tables and
// quotations shown as figures are not.
std::string blockText(const html::Node* root);

}  // namespace inkfold::extract
