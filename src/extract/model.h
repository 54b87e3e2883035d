// The page model the extraction passes share: every element of the page in
// document order with its parent, the end of its subtree, its class reading
// and the text measures of its subtree, built in one iterative pass.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "html/node.h"

namespace inkfold::extract {

// What an element's class and id names say about it.
struct ClassReading {
  bool content = false;      // a content word ("article", "entry", "post")
  bool boilerplate = false;  // navigation, sharing, comments, promotions
  bool metaLine = false;     // byline, date, tags
  bool author = false;       // the author's name or box about the author
  bool hidden = false;       // a class that hides the element
  bool semantic = false;     // a publishing system's content-container class
  bool embed = false;        // embedded content (a quoted post), which overrides boilerplate
  bool caption = false;      // a picture caption
  bool hover = false;        // a card shown on hover
  bool skip = false;         // "skip": boilerplate when it names links within the page
};

// True when text, lower-cased with its white space collapsed and a final
// ":" or "." dropped, is one of the label texts or a reading time ("6 min
// read", "Reading time: 11 minutes").
bool isLabelText(std::string_view text);

// True for block-level HTML elements (and unknown ones, which pages use as blocks).
bool isBlockTag(html::Tag t);

// Reads the class and id attribute values of one element.
ClassReading readClasses(std::string_view classAttr, std::string_view idAttr);

enum ElemFlag : std::uint32_t {
  kBlock = 1u << 0,        // a block-level element: it owns the text no nested block claims
  kDrop = 1u << 1,         // never content: scripts, forms, navigation, hidden elements
  kDropped = 1u << 2,      // kDrop here or on an ancestor
  kBoilerplate = 1u << 3,  // class or id reads as boilerplate
  kMetaLine = 1u << 4,     // class or id reads as byline, date or tags
  kContentClass = 1u << 5, // class or id reads as content
  kSemantic = 1u << 6,     // article, main, articleBody, role=main, CMS content classes
  kInLink = 1u << 7,       // inside a link that leaves the page
  kUnlikely = 1u << 8,     // in a boilerplate subtree (one without a content word that is not a page wrapper)
  kHeading = 1u << 9,      // h1-h6
  kHasHeading = 1u << 10,  // a heading somewhere below (not dropped)
  kLabel = 1u << 11,       // a block whose whole text is a label ("Advertisement", "Read more")
  kTeaser = 1u << 12,      // prose between link blocks and no other prose: an excerpt in a list
  kHasMedia = 1u << 13,    // an image, figure, list or table somewhere below
  kCaption = 1u << 14,     // class or id reads as a picture caption
  kInFigure = 1u << 15,    // a figure here or above
  kHasImage = 1u << 16,    // an image somewhere below
  kInAnchor = 1u << 17,    // inside a link to a place on the same page
  kHover = 1u << 18,       // class or id reads as a card shown on hover
  kHasHover = 1u << 19,    // such a card somewhere below
  kVideo = 1u << 20,       // the paragraph that stands for a video frame, which page preparation marks
  kCopy = 1u << 21,        // the same text as an earlier sibling: a copy of it for another screen size
  kSkipClass = 1u << 22,   // class or id says "skip": boilerplate when its links stay on the page
  kInCode = 1u << 23,      // inside pre or code, where classes name a highlighter's tokens
  kAuthor = 1u << 24,      // class, id or itemprop names the author (a byline, a box about the author)
};

struct Elem {
  const html::Node* node = nullptr;
  int parent = -1;   // index of the parent element; -1 at the top
  int prev = -1;     // index of the previous sibling element; -1 for a first child
  int end = 0;       // one past the index of the last element below this one
  std::uint32_t flags = 0;
  // Text this element owns as a block: characters (white space not
  // counted), of those inside links, and sentence marks.
  int ownChars = 0, ownLinkChars = 0, ownPunct = 0, ownCommas = 0;
  // The same over everything below it that is not dropped, and the
  // characters inside links to places on the same page.
  int chars = 0, linkChars = 0, punct = 0, commas = 0, anchorChars = 0;
  // A digest of the shown text below (white space left out), for telling copies apart.
  std::uint64_t textHash = 0;

  bool has(std::uint32_t f) const { return (flags & f) != 0; }
  double linkDensity() const { return chars == 0 ? 0.0 : static_cast<double>(linkChars) / chars; }
  double ownLinkDensity() const {
    return ownChars == 0 ? 0.0 : static_cast<double>(ownLinkChars) / ownChars;
  }
};

// Whether elements the page hides (hidden, aria-hidden, display:none,
// hiding classes) count as dropped.
enum class HiddenElements { kDropped, kRead };

// All elements of a page, indexed in document order.
class Model {
 public:
  // Measures the page below root (a document or element node). The model
  // keeps pointers into the tree, which must outlive it and not change.
  explicit Model(const html::Node* root, HiddenElements hidden = HiddenElements::kDropped);

  const std::vector<Elem>& elems() const { return elems_; }
  const Elem& operator[](int i) const { return elems_[static_cast<std::size_t>(i)]; }
  int size() const { return static_cast<int>(elems_.size()); }
  // True when a is b or one of b's ancestors.
  bool contains(int a, int b) const { return a <= b && b < elems_[static_cast<std::size_t>(a)].end; }
  // The index of the body element, or 0.
  int body() const { return body_; }

 private:
  void open(const html::Node* n, int parent, HiddenElements hidden);
  void addText(std::string_view text, int elem);
  void sumUp();
  void markSkipLinks();
  void markUnlikely();
  void markLabels();
  void markTeasers();
  void markCopies();

  std::vector<Elem> elems_;
  std::vector<int> blockOf_;  // per element: the nearest block at or above it
  std::vector<int> lastChild_;  // per element, while building: its last child so far
  // Elements with a main element below them: an aside around one is a
  // page's markup gone wrong (an aside left open), not a sidebar.
  std::unordered_set<const html::Node*> aboveMain_;
  // Ids of the panels that buttons open (aria-controls), while building.
  std::unordered_set<std::string_view> controlled_;
  int body_ = 0;
};

// Sentence marks and commas in text, and its characters not counting controls
// and white space (text::isUnicodeSpace).
struct TextMeasure {
  int chars = 0, punct = 0, commas = 0;
};
TextMeasure measureText(std::string_view text);

}  // namespace inkfold::extract
