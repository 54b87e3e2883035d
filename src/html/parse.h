// HTML5 parsing into our node tree: whole documents and fragments in a body
// context, scripting treated as enabled (noscript content stays one text
// node). The input is UTF-8 text; character-set decoding is the fetcher's job.
#pragma once

#include <string_view>
#include <vector>

#include "core/result.h"
#include "html/node.h"

namespace inkfold::html {

// How start tags in self-closing form (<div/>) are read.
enum class ParseMode {
  kHtml,   // as HTML does: the slash is ignored except on void and foreign elements
  kXhtml,  // as XHTML content documents mean it: such a tag closes any element at once
};

// The markup would take the parser unreasonably long or much memory (nesting,
// unclosed formatting tags or attributes far beyond any real page).
extern const core::Error ErrTooComplex;

// Parses a whole document. A leading byte-order mark is skipped and invalid
// UTF-8 becomes U+FFFD. The result always has html, head and body elements.
// Fails with ErrTooComplex (wrapped with the limit that was passed) before
// parsing anything when a cheap scan of the markup finds it hostile. Does not
// look at any cancellation token: the limits bound the time it takes.
core::Result<Document> parseDocument(std::string_view utf8, ParseMode mode = ParseMode::kHtml);

// Parses a fragment as the content of a body element. The nodes are created
// in `into` and returned in order, unattached. Same errors as parseDocument.
core::Result<std::vector<Node*>> parseFragment(std::string_view utf8, Document& into);

}  // namespace inkfold::html
