// Book assembly: turns an extracted article, its cleaned content tree, the
// converted pictures and the cover into a filled EPUB writer or the bytes of a
// finished EPUB, with anchored headings as the table of contents and an
// identifier that depends only on the article's address. Fetching, cleaning
// and pictures come before; the KEPUB form is the kepub module's.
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

struct Options {
  // The package's dcterms:modified time; the current time when absent.
  std::optional<std::chrono::system_clock::time_point> modified;
};

// The book of article in an EPUB writer, ready to write: its metadata (with
// the site as publisher, the address as source and the day of publication),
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

// The date readers see: the calendar day in the time's own offset, written
// for language (a BCP 47 tag). English ("en", "en-*"), and a tag ICU cannot
// read or has no data for, give "5 March 2024"; any other language its long
// form in ICU's data ("5 марта 2024 г.", "2024年3月5日"). "" for the zero time.
std::string DisplayDate(const article::Timestamp& time, std::string_view language);

}  // namespace inkfold::book
