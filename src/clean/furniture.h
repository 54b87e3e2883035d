// Internal to the clean module: the page furniture that reaches the cleaned
// article inside the text itself, where the extractor's view of blocks
// cannot tell it apart: sharing buttons and what stands in for them.
#pragma once

#include <string_view>

#include "html/node.h"
#include "url/url.h"

namespace inkfold::clean {

// True for the text of a sharing button or its label: at most a few words,
// each a word such buttons use ("share", "bookmark", "this", "on", a social
// network's name, a count such as "12" or "1.2k"), at least one of them a
// verb of sharing ("share", "bookmark", "tweet"). "Bookmark and Share" and
// "Share this:" are; "Share" alone in a heading is left to the caller.
bool isShareText(std::string_view text);

// True for a link that hands the page at page to another site or to mail:
// its address is on another host (or a mailto:), and its query (for mailto:
// anything after the ':') carries the page's address, plainly or
// percent-encoded. Its text is at most a few words.
bool isShareLink(const html::Node* a, const url::URL& page);

// Removes below root the sharing links, then the elements and pictures whose
// text (or alt text) isShareText accepts, and then the containers that held
// only those; each leaves a blank where the words beside it would touch. A
// link, picture or other inline element goes only when the text beside it
// is a sharing widget's words too: "sending <a>shares</a> lower" stays.
// Headings of a single word, tables' cells and the root stay.
void removeShareButtons(html::Document& doc, html::Node* root, const url::URL& page);

}  // namespace inkfold::clean
