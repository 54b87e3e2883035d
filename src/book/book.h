// Book assembly: turns one extracted article, or several in order, with their
// cleaned content trees, converted pictures and a cover into a filled EPUB
// writer or the bytes of a finished EPUB: one chapter document an article,
// anchored headings in the table of contents, an identifier that depends only
// on the articles' addresses. Fetching, cleaning, pictures and the cover's
// drawing come before; the KEPUB form is the kepub module's.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/image.h"
#include "core/result.h"
#include "epub/writer.h"
#include "article/article.h"
#include "html/node.h"

namespace inkfold::book {

// "another picture has the same file name": two pictures of a book's articles
// that differ but carry the same file name.
extern const core::Error ErrImageClash;

struct Options {
  // The package's dcterms:modified time; the current time when absent.
  std::optional<std::chrono::system_clock::time_point> modified;
  // The book's own title (dc:title, the navigation document's and the cover
  // page's title) when not empty; chapters still open with their articles'
  // own titles. Empty: the article's title (the collection's for a book of
  // several articles). Initialised so that Options{time} stays complete.
  std::string title{};
};

// One article of a book of several, in the book's order. content is the
// cleaned body element, changed in place exactly as Assemble changes it;
// images are that article's converted pictures (only read). None is null.
struct Chapter {
  const article::Article* article = nullptr;
  html::Node* content = nullptr;
  const std::vector<assets::Image>* images = nullptr;
};

// What belongs to the book of several articles rather than to one of them.
struct Collection {
  std::string title;          // the book's title; never empty
  std::chrono::sys_days day;  // the day of the run: the book's dc:date
};

// The book of article in an EPUB writer, ready to write: its metadata (with
// options.title or else the article's title as the book's, the site as
// publisher, the address as source and the day of publication),
// style sheet, cover, pictures, chapter and table of contents. content is the
// cleaned body element; Assemble changes it in place (image sources point into the package, images that
// name no picture of images are removed, links lose any user name and
// password, h2 and h3 without an id get "sec-N" ids, a link to a fragment
// whose target is gone points at the article's address instead, and wide
// tables get a class; in a right-to-left article, pre and code get
// dir="auto"). A right-to-left article makes a right-to-left book (spine and
// documents, see epub::Writer::SetDirection). No address in the
// book (the source line, dc:source, links) carries a user name or password, and the
// identifier is made from the address without them. images and cover (JPEG
// bytes; empty for no cover) are only read. Errors:
// "adding stylesheet: %w", "adding cover: %w", "adding image %s: %w" (a
// file name used twice or not a plain name), clean::Render's error unchanged
// (content that is not well-formed XHTML), and the EPUB writer's errors
// unchanged. Looks at no cancellation token.
core::Result<epub::Writer> Assemble(const article::Article& article, html::Node* content,
                                    const std::vector<assets::Image>& images, std::string_view cover,
                                    const Options& options = {});

// The EPUB bytes of Assemble's book. Fails like Assemble, and with the
// archive's errors unchanged.
core::Result<std::string> Build(const article::Article& article, html::Node* content,
                                const std::vector<assets::Image>& images, std::string_view cover,
                                const Options& options = {});

// The book of several articles in an EPUB writer, ready to write. Each
// chapter becomes the document "chapter-N.xhtml" (N from 1, in order), made
// from its article and content exactly as Assemble makes its chapter (heading
// ids are unique within their document). The table of contents has one entry
// per article, its title, with that article's headings nested beneath it. A
// picture is stored once however many chapters show it. Metadata: the
// collection's title (or options.title) and day; as author the distinct
// non-empty authors of the articles, in order and joined by ", ", when there
// are one to three of them, else none; no publisher, source or description;
// language and direction from the first chapter, a later chapter reading the
// other way keeping its own direction (and every chapter its own language);
// the identifier "urn:uuid:" + a version-5 UUID of the articles' addresses
// (without credentials) in order, so the same list always names the same
// book, and never the book of its first article alone. cover is as for
// Assemble. Errors: "a book needs at least one article" (no chapters),
// "chapter %d: %w" around a chapter's errors ("adding image %s: %w" with
// ErrImageClash among them), and Assemble's other errors unchanged. Looks at
// no cancellation token.
core::Result<epub::Writer> AssembleCollection(const std::vector<Chapter>& chapters, const Collection& collection,
                                              std::string_view cover, const Options& options = {});

// The EPUB bytes of AssembleCollection's book. Fails like AssembleCollection,
// and with the archive's errors unchanged.
core::Result<std::string> BuildCollection(const std::vector<Chapter>& chapters, const Collection& collection,
                                          std::string_view cover, const Options& options = {});

// The date readers see: the calendar day in the time's own offset, written
// for language (a BCP 47 tag). English ("en", "en-*"), and a tag ICU cannot
// read or has no data for, give "5 March 2024"; any other language its long
// form in ICU's data ("5 марта 2024 г.", "2024年3月5日"). "" for the zero time.
std::string DisplayDate(const article::Timestamp& time, std::string_view language);

}  // namespace inkfold::book
