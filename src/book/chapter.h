// Internal to the build module: the chapter's markup and the changes Build
// makes to the content tree before rendering it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "assets/image.h"
#include "core/result.h"
#include "epub/writer.h"
#include "html/node.h"

namespace inkfold::book {

// One anchored heading of the chapter, in document order.
struct Heading {
  int level = 2;     // 2 or 3
  std::string text;  // white space collapsed; never empty
  std::string id;    // "sec-" + a decimal number, or the heading's own id
  friend bool operator==(const Heading&, const Heading&) = default;
};

// "urn:uuid:" + the version-5 UUID of address in the URL namespace: the
// same address always names the same book.
std::string bookIdentifier(std::string_view address);

// "urn:uuid:" + the version-5 UUID of the addresses joined by "\n" (which no
// address holds) in a namespace of the collection's own, so that a list of
// one address names another book than bookIdentifier of that address.
std::string collectionIdentifier(const std::vector<std::string>& addresses);

// The book's style sheet, stored as style.css.
extern const std::string_view kStyleSheet;

// A picture in the book: its bytes (owned by the caller's image list) and
// its path from a chapter.
struct StoredImage {
  std::string_view bytes;
  std::string path;
};
// The pictures the earlier chapters of a book added, by file name.
using StoredImages = std::map<std::string, StoredImage, std::less<>>;

// Adds every image not in stored to writer under its file name, and points
// each img src naming one of images at its path; removes the img elements
// that name none. An image in stored with the same bytes is not added again;
// with other bytes it fails with "adding image %s: " + ErrImageClash. The
// images are added to stored once all of them are in the book. Fails with
// "adding image %s: %w" around the writer's error too (a name used twice
// among images, or not a plain name).
core::Result<void> addImages(epub::Writer& writer, html::Node* content, const std::vector<assets::Image>& images,
                             StoredImages& stored);

// Gives every h2 and h3 with visible text an id "sec-N", N counting those
// headings from 1 (the next number free when content already uses that id),
// and lists them in document order. A heading that has an id (the target of
// a link in the article) keeps it. Headings inside those are left alone.
std::vector<Heading> anchorHeadings(html::Node* content);

// The table of contents of the chapter document named document: its entry,
// labelled title, with the headings beneath it: level 2 as its children,
// level 3 under the last level 2 before them (top-level when there is none).
epub::TocEntry toc(std::string_view title, std::string_view document, const std::vector<Heading>& headings);

// The style sheet sets tables the smaller the more columns their widest row
// spans: from kWideTableColumns on they have the class "wide", from
// kVeryWideTableColumns on "very-wide".
inline constexpr int kWideTableColumns = 6;
inline constexpr int kVeryWideTableColumns = 10;

// Adds "wide" or "very-wide" to the class of every table below content
// whose widest row spans kWideTableColumns or kVeryWideTableColumns columns
// or more. A row's columns are the colspans of its td and th cells (1 to
// 1000, 1 when absent or not a number); a table's rows are its own and those
// of its thead, tbody and tfoot, not those of tables in its cells.
void markWideTables(html::Node* content);

// Gives every pre and code element below content without a dir attribute
// dir="auto": in a right-to-left book, code keeps the direction of its own text.
void isolateCode(html::Node* content);

// Points every link to a fragment of the chapter ("#fn1") whose target is no
// longer below content (a picture that could not be fetched) at the page at
// address instead.
void pointLostFragments(html::Node* content, std::string_view address);

// Author, site name and display date, the non-empty ones joined by " · ".
std::string byline(const article::Article& article);

// The chapter's body markup: the article's heading lines (the source line
// with the article's bookAddress, its link dir="ltr" in a right-to-left
// article) around clean::Render's text of content, whose error is returned
// unchanged.
core::Result<std::string> chapterBody(const article::Article& article, const html::Node* content);

// address without its user name and password, as the book shows every
// address; any other address, or text that does not parse, unchanged.
std::string bookAddress(std::string_view address);

// Gives every link below content the bookAddress of its href.
void dropCredentials(html::Node* content);

// text escaped for HTML text and attribute values (the chapter's H).
std::string escapeHtml(std::string_view text);

// address with every byte outside the URL characters percent-encoded; the
// existing escapes stay (the chapter's N).
std::string normalizeUrl(std::string_view address);

}  // namespace inkfold::book
