// The named passes of the extractor, over a Model: choosing the content
// (primary scoring and the fallback), pruning it, weighing the result and
// copying it into a tree of its own. Internal to the article module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/model.h"
#include "html/node.h"
#include "url/url.h"

namespace inkfold::extract {

// One element of a chosen content: the element itself is copied, or only
// what is below it (a container such as a div or the body).
struct Root {
  int index = 0;
  bool withElement = false;
};

// The content an algorithm chose, in document order.
struct Selection {
  std::vector<Root> roots;
};

// A paragraph or item whose sentences happen to be mostly links: long, with
// a prose block's worth of text outside the links, and with the sentence
// marks that lists of links lack.
bool isLinkedProse(html::Tag tag, int chars, int linkChars, int marks);

// The prose value of a block's own text: positive for prose, negative for
// navigation and labels, zero for headings and blocks without text.
double blockValue(const Elem& e);

// Primary algorithm: the container that holds the most prose and the least
// boilerplate, refined to a semantic container inside it that holds nearly
// as much. nullopt when no container reads as an article.
std::optional<Selection> selectByScore(const Model& m);

// Fallback algorithm: paragraphs vote for their ancestors, the top
// candidate is joined by siblings that score nearly as well.
std::optional<Selection> selectByParagraphs(const Model& m);

// Why an element is pruned.
enum class PruneReason {
  kNone, kDropped, kImage, kBoilerplate, kMetaLine, kCaption, kHeader, kTitle, kLinkList, kLabel, kContents, kCopy
};

// Whether pruning takes lists of links and tables of contents out of the
// content. A page that is such a list and little else (a page of links
// with a line on each) gets a second reading that keeps them.
enum class LinkLists { kDrop, kKeep };

// The first pruning rule that removes element i of m from a selection of
// total characters; seenProse tells whether prose came before it.
PruneReason pruneReason(const Model& m, int i, int total, bool seenProse, LinkLists lists = LinkLists::kDrop);

// Marks the elements inside the selection that are boilerplate: one entry
// per model element, true on the top of each pruned subtree. A heading that
// names the title is the start of the article: it and what precedes it go.
std::vector<std::uint8_t> prune(const Model& m, const Selection& sel, std::string_view title,
                                LinkLists lists = LinkLists::kDrop);

// The prose value of what the selection keeps after pruning; with
// LinkLists::kKeep, link text counts as text.
double quality(const Model& m, const Selection& sel, const std::vector<std::uint8_t>& pruned,
               LinkLists lists = LinkLists::kDrop);

// A copy of the kept content in doc, below a new div that is returned:
// element names and a few attributes kept, links and image addresses made
// absolute against base, images without an image file-name extension left out.
html::Node* copyContent(const Model& m, const Selection& sel, const std::vector<std::uint8_t>& pruned,
                        const url::URL& base, html::Document& doc);

// True when the address's path ends in an image file-name extension.
bool hasImageExtension(std::string_view address);

}  // namespace inkfold::extract
