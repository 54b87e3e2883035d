// Internal to the clean module: the structural passes that give a sanitised
// article the shape of a book chapter. Each takes the root of the cleaned
// tree, changes it in place and cannot fail.
#pragma once

#include <cstdint>

#include "html/node.h"

namespace inkfold::clean {

// Inside an element that may hold only phrasing content (a paragraph, a
// heading, pre, or an inline element such as span or b), every block element
// (div, p, a heading, a list and its items, a table and its parts, ...) gives
// way to its children, with a line feed to keep its words apart from its
// neighbours' (an hr leaves only the line feed). The parser lets pages nest a
// list in a heading or a div in a span, which a book's XHTML does not allow.
void unnestBlocks(html::Document& doc, html::Node* root);

// Code blocks that arrive as a bare code element at block level (text over
// several lines, or one code element per line) become pre > code again.
void restoreCodeBlocks(html::Document& doc, html::Node* root);

// The largest size a picture in a line of text may declare and keep: a logo,
// a badge, a formula or an icon, not a photograph that happens to stand
// beside a word.
inline constexpr std::int64_t kInlineMaxWidth = 400;
inline constexpr std::int64_t kInlineMaxHeight = 200;

// Gives every img in a line of text (the block around it, a paragraph or a
// list item, say, holds words of its own; a figure is no line) that declares
// a width of at most kInlineMaxWidth and a height of at most
// kInlineMaxHeight (either may be missing, not both) a style with the sides
// it declares, "width: 150px; height: 50px", so that a reader draws it at
// that size in the line instead of across the page. Every img loses its
// width and height attributes.
void sizeInlinePictures(html::Node* root);

// Wraps every image standing at block level in a figure; an italic caption
// paragraph right after the image becomes the figure's figcaption. An image
// already inside a figure gets no second one; when it is the figure's child,
// a caption paragraph after it that ends the figure becomes its figcaption.
// An image that sizeInlinePictures gave a style stays in its line.
void buildFigures(html::Document& doc, html::Node* root);

// When the article uses h1, moves every heading down one level (h6 stays).
void shiftHeadings(html::Node* root);

// Removes images without a source, then paragraphs, list items and
// headings that hold neither text nor an image.
void removeEmpty(html::Node* root);

// Gives every table the order of parts the book's XHTML allows: its caption
// first, then its first thead, its first tfoot last; a further thead or tfoot
// becomes a tbody, a further caption's content joins the first after a line
// break. Pages often write the tfoot before the body rows, and the parser
// keeps it there.
void orderTableParts(html::Document& doc, html::Node* root);

// A dl that is not a list of term groups (one or more dt, then one or more
// dd, repeated; only blank text between them) becomes a div, and every dt or
// dd that then stands outside a dl becomes a div too. Pages use dl for
// galleries whose terms hold only a picture and no description.
void repairDefinitionLists(html::Node* root);

// True for a p that holds exactly one i or em with text, and nothing else
// but white space.
bool isCaption(const html::Node* el);

}  // namespace inkfold::clean
