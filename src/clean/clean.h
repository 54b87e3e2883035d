// The clean module: prepares a freshly parsed page for article extraction
// (absolute links, best picture sources hidden in placeholder addresses,
// captions, video embeds), and turns the extracted content into a sanitised,
// tidy tree that renders as well-formed XHTML. Fetching, extraction and
// picture downloads are other modules' work; nothing here does I/O.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "html/node.h"
#include "url/url.h"

namespace inkfold::clean {

// Prepares the page tree of doc in place for extraction, with page as the
// page's final address: moves the parts a server sent after the page shell
// into their places (as the page's scripts would), makes a/href and img/src
// absolute, takes the
// pictures out of noscript fallbacks (in place of the placeholder img before
// one, or of the noscript; a noscript after an img that shows its picture
// stays), turns inline svg diagrams into img elements with the SVG document
// as a data: URL (icons, and documents over 4 MiB or past 16 MiB for the
// page, stay svg elements, which extraction drops), removes tracking
// pixels, unwraps links that hold only an image, puts each image's best
// source into its src as a placeholder address that Content decodes again
// and the width and height of its inline style into its attributes, turns
// figcaptions into paragraphs holding one italic run, and replaces YouTube
// and Vimeo embed frames by a paragraph linking to the video. Never fails;
// does not look at any cancellation token.
void Prepare(html::Document& doc, const url::URL& page);

// The cleaned article: a body element (without parent) and the document
// that owns it and every node below it. Later stages change it in place.
struct Tree {
  html::Document doc;
  html::Node* body = nullptr;
};

// Cleans the extracted content below root (its children are the article)
// into a new Tree: restores the image sources Prepare hid (changing root's
// img elements in place), sanitises the markup against a fixed allowlist,
// makes links absolute against page, removes sharing buttons, rebuilds code
// blocks, gives a small picture in a line of text a style with the size it
// declares (no img keeps a width or height attribute), rebuilds figures with
// captions, moves headings below h1 and drops empty blocks. A link to a
// fragment of page whose target the tree keeps becomes "#" + the target's id
// (unique, ASCII letters, digits, '-' and '_'); the tree holds no other id.
// root is not used afterwards. Fails with the serializer's error
// (html::ErrVoidContent) or the fragment parser's (html::ErrTooComplex),
// unchanged. Does not look at any cancellation token.
core::Result<Tree> Content(html::Node* root, const url::URL& page);

// The HTML markup of root's children (not of root itself), checked to be
// well-formed XHTML. Fails with the serializer's error unchanged, or with
// "cleaned content is not well-formed XHTML: %w" around the XML reader's
// error (a control character in the text, for instance).
core::Result<std::string> Render(const html::Node* root);

// Success when text is well-formed XML read strictly (only the five
// predefined entities and numeric references); otherwise the XML reader's
// error (an xml::SyntaxError), unchanged.
core::Result<void> WellFormed(std::string_view text);

}  // namespace inkfold::clean
