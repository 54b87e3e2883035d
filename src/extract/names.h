// Names in page text: which site a text names, and an author line reduced to
// the people it names (no "By", no affiliation, date, handle or site name).
// Pure functions on UTF-8 text; nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "html/node.h"
#include "url/url.h"

namespace inkfold::extract {

// Lower-cased ASCII letters and digits plus every non-ASCII byte: "The Site"
// and "thesite.com" compare equal after it.
std::string squeeze(std::string_view s);

// The name a host stands for: its longest label other than "www"
// ("www.example.co.uk" gives "example").
std::string hostLabel(const url::URL& u);

// True when part reads as the site's name: the site name (squeezed) equals,
// holds or is held by it, it starts with the host's name, or the host's name
// is its initials ("Office of Harbour Affairs" on oha.example).
bool namesSite(std::string_view part, std::string_view siteName, const url::URL& u);

// True when part is the site's name, not just a text that holds it: it
// equals the site name or the host's name (squeezed), or is part of the
// site name.
bool isSiteName(std::string_view part, std::string_view siteName, const url::URL& u);

// The number of space-separated words in s.
int wordCount(std::string_view s);

// The text below n with element boundaries kept: " | " where a block element
// or a line break starts or ends, " " around other elements; white space
// collapsed. "" when the text is longer than limit bytes or the element has
// more than a few times limit nodes.
std::string lineText(const html::Node* n, std::size_t limit);

// True when text can be an author's name: it has a letter, is not code or
// markup, is not only labels and date words ("Author", "Posted by:", "Dec",
// "Updated") and is no account name ("admin").
bool isAuthorName(std::string_view text);

// An author as a page states it (structured data, meta tags): collapsed,
// without a leading label ("By", "Written by:", "Author:") or joiner ("&")
// and trailing separators; "" for an address or a handle ("@name").
std::string cleanAuthor(std::string_view raw);

// An author read from a byline in the page's text: the names before any
// date, handle or separator; "" when more words than a few names take.
std::string cleanByline(std::string_view raw);

}  // namespace inkfold::extract
