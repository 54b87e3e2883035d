// Each pass collects what it changes with one walk and changes it in
// document order afterwards; "holds a line feed" and "holds a code or img
// element" come from Holders filled during that walk, so a pass stays
// linear however deep the tree nests.
#include "clean/tidy.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "clean/picture_source.h"
#include "clean/tree.h"
#include "text/ascii.h"
#include "text/space.h"

namespace inkfold::clean {

namespace {

// Elements whose code and img children stand at block level.
bool isBlockParent(const html::Node* n) {
  return n != nullptr && isOneOf(n, html::Tag::kBody, html::Tag::kDiv, html::Tag::kBlockquote, html::Tag::kLi,
                                 html::Tag::kDd, html::Tag::kTd, html::Tag::kTh, html::Tag::kFigure,
                                 html::Tag::kAside);
}

// Elements whose content may only be phrasing content (a is left out: it
// takes the content model of its parent).
bool isPhrasingOnly(const html::Node* n) {
  using html::Tag;
  return isOneOf(n, Tag::kP, Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6, Tag::kPre, Tag::kCode, Tag::kEm,
                 Tag::kStrong, Tag::kB, Tag::kI, Tag::kU, Tag::kS, Tag::kSub, Tag::kSup, Tag::kSmall, Tag::kAbbr,
                 Tag::kCite, Tag::kQ, Tag::kSpan, Tag::kKbd, Tag::kMark);
}

// The block elements the sanitizer lets through.
bool isBlock(const html::Node* n) {
  using html::Tag;
  return isOneOf(n, Tag::kP, Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6, Tag::kBlockquote, Tag::kPre,
                 Tag::kUl, Tag::kOl, Tag::kLi, Tag::kDl, Tag::kDt, Tag::kDd, Tag::kTable, Tag::kThead, Tag::kTbody,
                 Tag::kTfoot, Tag::kTr, Tag::kTh, Tag::kTd, Tag::kHr, Tag::kDiv, Tag::kAside, Tag::kFigure,
                 Tag::kFigcaption, Tag::kFooter);
}

// The inline elements the sanitizer lets through: the words in them belong
// to the line of the block around them.
bool isInline(const html::Node* n) {
  using html::Tag;
  return isOneOf(n, Tag::kA, Tag::kSpan, Tag::kEm, Tag::kStrong, Tag::kB, Tag::kI, Tag::kU, Tag::kS, Tag::kSub, Tag::kSup,
                 Tag::kSmall, Tag::kAbbr, Tag::kCite, Tag::kQ, Tag::kKbd, Tag::kMark, Tag::kCode, Tag::kDel, Tag::kIns);
}

// The style that keeps a picture at the size it declares in a line of text;
// "" when it declares none or more than a line's picture may.
std::string inlineStyle(const html::Node* img) {
  auto side = [img](std::string_view name) { return pixelLength(html::attr(img, name)).value_or(0); };
  const std::int64_t width = side("width"), height = side("height");
  if ((width == 0 && height == 0) || width > kInlineMaxWidth || height > kInlineMaxHeight) return "";
  std::string style;
  if (width != 0) style = "width: " + std::to_string(width) + "px";
  if (height != 0) style += (style.empty() ? "" : "; ") + std::string("height: ") + std::to_string(height) + "px";
  return style;
}

// True for a text node whose text starts (or ends) with white space.
bool startsWithSpace(const html::Node* n) {
  return n->isText() && !n->data().empty() && text::isAsciiSpace(n->data().front());
}
bool endsWithSpace(const html::Node* n) {
  return n->isText() && !n->data().empty() && text::isAsciiSpace(n->data().back());
}

// Replaces a block that stands in phrasing content by its children, with a
// line feed on each side that has a neighbour not already white space (one
// line feed in all for an empty block).
void unnestBlock(html::Document& doc, html::Node* block) {
  html::Node* parent = block->parent();
  html::Node* prev = block->prevSibling();
  html::Node* next = block->nextSibling();
  bool before = prev != nullptr && !endsWithSpace(prev);
  bool after = next != nullptr && !startsWithSpace(next) && !(before && block->firstChild() == nullptr);
  if (before) parent->insertBefore(doc.createText("\n"), block);
  if (after) parent->insertBefore(doc.createText("\n"), next);
  unwrap(block);
}

// The level of a heading element, 0 for any other node.
int headingLevel(const html::Node* n) {
  static constexpr html::Tag kHeadings[] = {html::Tag::kH1, html::Tag::kH2, html::Tag::kH3,
                                            html::Tag::kH4, html::Tag::kH5, html::Tag::kH6};
  for (int i = 0; i < 6; ++i) {
    if (n->is(kHeadings[i])) return i + 1;
  }
  return 0;
}

void flattenCode(html::Document& doc, html::Node* code) {
  code->rename("pre");
  html::Node* inner = doc.createElement(html::Tag::kCode);
  while (html::Node* c = code->firstChild()) {
    if (c->is(html::Tag::kCode)) {
      moveChildren(c, inner);
      code->removeChild(c);
    } else {
      inner->appendChild(c);
    }
  }
  code->appendChild(inner);
}

// The figcaption made of a caption paragraph's italic run; the paragraph leaves the tree.
html::Node* takeCaption(html::Document& doc, html::Node* paragraph) {
  html::Node* run = firstElement(paragraph);
  paragraph->detach();
  html::Node* caption = doc.createElement(html::Tag::kFigcaption);
  moveChildren(run, caption);
  return caption;
}

void wrapInFigure(html::Document& doc, html::Node* img) {
  html::Node* figure = doc.createElement(html::Tag::kFigure);
  img->parent()->insertBefore(figure, img);
  html::Node* candidate = nextElement(img);
  figure->appendChild(img);
  if (candidate == nullptr || !isCaption(candidate)) return;
  figure->appendChild(takeCaption(doc, candidate));
}

// True when nothing but blank text and comments follows n among its siblings.
bool isLast(const html::Node* n) {
  for (const html::Node* s = n->nextSibling(); s != nullptr; s = s->nextSibling()) {
    if (s->isElement() || (s->isText() && !text::isBlank(s->data()))) return false;
  }
  return true;
}

// An image that is already a figure's child: a caption paragraph right after
// it that ends the figure becomes the figure's figcaption (which must be its
// first or last child), unless the figure has one.
void captionFigure(html::Document& doc, html::Node* img) {
  html::Node* figure = img->parent();
  html::Node* candidate = nextElement(img);
  if (candidate == nullptr || !isCaption(candidate) || !isLast(candidate)) return;
  for (html::Node* c = figure->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->is(html::Tag::kFigcaption)) return;
  }
  figure->appendChild(takeCaption(doc, candidate));
}

// Gives a table its first caption as first child (the parser leaves one that
// comes after the rows where it stands); the text of any further caption
// joins the first, after a line break.
void orderCaptions(html::Document& doc, html::Node* table) {
  std::vector<html::Node*> captions;
  for (html::Node* c = table->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->is(html::Tag::kCaption)) captions.push_back(c);
  }
  if (captions.empty()) return;
  html::Node* first = captions.front();
  for (std::size_t i = 1; i < captions.size(); ++i) {
    first->appendChild(doc.createElement(html::Tag::kBr));
    moveChildren(captions[i], first);
    captions[i]->detach();
  }
  if (first != firstElement(table)) table->insertBefore(first, table->firstChild());
}

void orderTable(html::Document& doc, html::Node* table) {
  orderCaptions(doc, table);
  html::Node* head = nullptr;
  html::Node* foot = nullptr;
  std::vector<html::Node*> extra;
  for (html::Node* c = table->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (!isOneOf(c, html::Tag::kThead, html::Tag::kTfoot)) continue;
    html::Node*& first = c->is(html::Tag::kThead) ? head : foot;
    if (first == nullptr) {
      first = c;
    } else {
      extra.push_back(c);
    }
  }
  for (html::Node* part : extra) part->rename("tbody");
  // The head comes first, after the caption when there is one.
  html::Node* top = firstElement(table);
  if (top != nullptr && top->is(html::Tag::kCaption)) top = nextElement(top);
  if (head != nullptr && head != top) table->insertBefore(head, top);
  if (foot != nullptr) table->appendChild(foot);
}

// True when dl's children are groups of one or more dt followed by one or
// more dd, with nothing else but blank text and comments between them.
bool isTermList(const html::Node* dl) {
  enum class Last { kNone, kTerm, kDescription } last = Last::kNone;
  for (const html::Node* c = dl->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isText()) {
      if (!text::isBlank(c->data())) return false;
    } else if (c->is(html::Tag::kDt)) {
      last = Last::kTerm;
    } else if (c->is(html::Tag::kDd)) {
      if (last == Last::kNone) return false;
      last = Last::kDescription;
    } else if (c->isElement()) {
      return false;
    }
  }
  return last != Last::kTerm;
}

}  // namespace

bool isCaption(const html::Node* el) {
  if (!el->is(html::Tag::kP)) return false;
  const html::Node* run = firstElement(el);
  if (run == nullptr || !isOneOf(run, html::Tag::kI, html::Tag::kEm)) return false;
  if (nextElement(run) != nullptr) return false;
  for (const html::Node* c = el->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isText() && !text::isBlank(c->data())) return false;
  }
  return !text::isBlank(html::text(run));
}

void unnestBlocks(html::Document& doc, html::Node* root) {
  std::unordered_set<const html::Node*> inPhrasing;
  std::vector<html::Node*> found;
  html::walk(root, [&](html::Node* n) {
    const html::Node* parent = n->parent();
    if (n == root || parent == nullptr) return;
    if (!isPhrasingOnly(parent) && !inPhrasing.contains(parent)) return;
    inPhrasing.insert(n);
    if (isBlock(n)) found.push_back(n);
  });
  for (html::Node* block : found) unnestBlock(doc, block);
}

void restoreCodeBlocks(html::Document& doc, html::Node* root) {
  std::vector<html::Node*> found;
  Holders holdsLine, holdsCode;
  forEachNode(root, [&](html::Node* n) {
    if (n->isText() && n->data().find('\n') != std::string::npos) holdsLine.add(n);
    if (n->is(html::Tag::kCode)) {
      holdsCode.add(n);
      if (isBlockParent(n->parent())) found.push_back(n);
    }
    return true;
  });
  for (html::Node* code : found) {
    if (holdsLine.holds(code) || holdsCode.holds(code)) flattenCode(doc, code);
  }
}

void sizeInlinePictures(html::Node* root) {
  // Each node's line: the nearest element at or above it that is not inline.
  std::unordered_map<const html::Node*, const html::Node*> line;
  std::unordered_set<const html::Node*> wordy;  // lines that hold words
  std::vector<std::pair<html::Node*, const html::Node*>> images;
  line[root] = root;
  forEachNode(root, [&](html::Node* n) {
    if (n == root) return true;
    const html::Node* around = line.at(n->parent());
    if (n->isText() && !text::isBlank(n->data())) wordy.insert(around);
    if (n->is(html::Tag::kImg)) images.emplace_back(n, around);
    if (n->isElement()) line[n] = isInline(n) ? around : n;
    return n->isElement();
  });
  for (auto [img, around] : images) {
    std::string style = !around->is(html::Tag::kFigure) && wordy.contains(around) ? inlineStyle(img) : "";
    html::removeAttr(img, "width");
    html::removeAttr(img, "height");
    if (!style.empty()) html::setAttr(img, "style", style);
  }
}

void buildFigures(html::Document& doc, html::Node* root) {
  std::vector<html::Node*> images;
  std::unordered_set<const html::Node*> inFigure;
  html::walk(root, [&](html::Node* n) {
    const html::Node* parent = n->parent();
    if (n != root && parent != nullptr && (parent->is(html::Tag::kFigure) || inFigure.contains(parent))) {
      inFigure.insert(n);
    }
    if (n->is(html::Tag::kImg) && isBlockParent(parent) && !html::hasAttr(n, "style")) images.push_back(n);
  });
  for (html::Node* img : images) {
    if (img->parent()->is(html::Tag::kFigure)) {
      captionFigure(doc, img);
    } else if (!inFigure.contains(img)) {
      wrapInFigure(doc, img);
    }
  }
}

void shiftHeadings(html::Node* root) {
  std::vector<html::Node*> headings;
  int top = 7;
  html::walk(root, [&](html::Node* n) {
    if (int level = headingLevel(n); level != 0) {
      headings.push_back(n);
      top = std::min(top, level);
    }
  });
  if (top != 1) return;
  for (html::Node* h : headings) {
    int level = std::min(headingLevel(h) + 1, 6);
    h->rename(std::string("h") + static_cast<char>('0' + level));
  }
}

void removeEmpty(html::Node* root) {
  std::vector<html::Node*> sourceless;
  html::walk(root, [&sourceless](html::Node* n) {
    if (n->is(html::Tag::kImg) && text::isBlank(html::attr(n, "src"))) sourceless.push_back(n);
  });
  for (html::Node* img : sourceless) img->detach();

  std::vector<html::Node*> blocks;
  Holders holdsText, holdsImg;
  forEachNode(root, [&](html::Node* n) {
    if (n->isText() && !text::isBlank(n->data())) holdsText.add(n);
    if (n->is(html::Tag::kImg)) holdsImg.add(n);
    if (isOneOf(n, html::Tag::kP, html::Tag::kLi) || headingLevel(n) != 0) blocks.push_back(n);
    return true;
  });
  for (html::Node* el : blocks) {
    if (!holdsText.holds(el) && !holdsImg.holds(el)) el->detach();
  }
}

void orderTableParts(html::Document& doc, html::Node* root) {
  std::vector<html::Node*> tables;
  html::walk(root, [&tables](html::Node* n) {
    if (n->is(html::Tag::kTable)) tables.push_back(n);
  });
  for (html::Node* table : tables) orderTable(doc, table);
}

void repairDefinitionLists(html::Node* root) {
  std::vector<html::Node*> lists, items;
  html::walk(root, [&](html::Node* n) {
    if (n->is(html::Tag::kDl)) lists.push_back(n);
    if (isOneOf(n, html::Tag::kDt, html::Tag::kDd)) items.push_back(n);
  });
  for (html::Node* dl : lists) {
    if (!isTermList(dl)) dl->rename("div");
  }
  for (html::Node* item : items) {
    if (!item->parent()->is(html::Tag::kDl)) item->rename("div");
  }
}

}  // namespace inkfold::clean
