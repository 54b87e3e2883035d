// Package finishing, internal to the build module: replaces the package
// document, navigation document and NCX of a written EPUB in place, adding
// the publisher, source and date and a table of contents of the chapter's
// anchored headings. Every other entry is copied through without inflating.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "text/unicode.h"

namespace inkfold::build {

// One anchored heading of the chapter, in document order.
struct Heading {
  int level = 2;     // 2 or 3
  std::string text;  // white space collapsed; never empty
  std::string id;    // "sec-" + a decimal number, or the heading's own id
  friend bool operator==(const Heading&, const Heading&) = default;
};

// What finishing writes about the article, taken from the article record.
struct BookInfo {
  std::string title;
  std::string language;
  std::string siteName;
  std::string url;
  // The day of publication as the page gives it, in its own time zone (the
  // day the chapter's byline shows); nullopt when unknown.
  std::optional<std::chrono::sys_days> publishedDay;
  text::Direction direction = text::Direction::LeftToRight;
};

// One entry of the table of contents; href is relative to the package document.
struct TocEntry {
  std::string text;
  std::string href;
  std::vector<TocEntry> children;
};

// Entry name → new bytes made from the entry's old bytes.
using Replacements = std::vector<std::pair<std::string, std::function<std::string(std::string_view)>>>;

// The package with its package document, navigation document and NCX
// replaced. identifier is the book's "urn:uuid:" text. Fails like rewriteZip.
core::Result<std::string> finish(std::string_view package, std::string_view identifier, const BookInfo& info,
                                 const std::vector<Heading>& headings);

// A copy of the archive package in which every entry named in table holds
// the transformation of its old content (deflated afresh, same time), and
// every other entry is copied raw. Fails with the archive's own errors, or
// with "book is missing %s" when a name of table is not in the archive.
core::Result<std::string> rewriteZip(std::string_view package, const Replacements& table);

// The package document with dc:publisher, dc:source and dc:date lines put
// before the dcterms:modified line (else before </metadata>; else unchanged).
std::string addMetadata(std::string_view document, const BookInfo& info);

// The title entry with the headings beneath it: level 2 as its children,
// level 3 under the last level 2 before them (top-level when there is none).
TocEntry toc(const BookInfo& info, const std::vector<Heading>& headings);

// The EPUB 3 navigation document of toc(info, headings); its html element
// has dir="rtl" when info's direction is right to left.
std::string navDocument(const BookInfo& info, const std::vector<Heading>& headings);

// The NCX of toc(info, headings), with identifier as its dtb:uid.
std::string ncxDocument(std::string_view identifier, const BookInfo& info, const std::vector<Heading>& headings);

// text escaped for XML with numeric references; characters outside the XML
// range and bytes that are not UTF-8 become U+FFFD.
std::string esc(std::string_view text);

}  // namespace inkfold::build
