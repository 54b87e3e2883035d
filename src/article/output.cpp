// Copying the kept content into a tree of its own, and its plain text.
#include "article/article.h"
#include "article/model.h"
#include "article/passes.h"
#include "html/tag.h"
#include "text/space.h"

namespace inkfold::article {
namespace {

using html::Node;
using html::Tag;

// What becomes of a page element in the copy.
enum class CopyAs { Same, Div, Span, Unwrap };

// True for an unknown (custom) element inside running text: in a paragraph,
// a heading or an inline element. It is inline there, not a block.
bool inlineUnknown(const Node* n) {
  const Node* p = n->parent();
  if (n->tag() != Tag::Unknown || p == nullptr || !p->isElement() || p->ns() != html::Namespace::Html) return false;
  Tag t = p->tag();
  return t == Tag::P || (t >= Tag::H1 && t <= Tag::H6) || !isBlockTag(t);
}

// True for an element a link within the page may point at: one with an id,
// or an a with a name.
bool isAnchor(const Node* n) {
  return html::hasAttr(n, "id") || (n->tag() == Tag::A && html::hasAttr(n, "name"));
}

CopyAs copyAs(const Node* n) {
  if (n->ns() != html::Namespace::Html) return CopyAs::Same;
  if (inlineUnknown(n)) return CopyAs::Unwrap;
  switch (n->tag()) {
    case Tag::Unknown: case Tag::Body: case Tag::Html: case Tag::Center:
      return CopyAs::Div;
    case Tag::Font: case Tag::Span: case Tag::Picture: case Tag::Nobr: case Tag::Blink:
    case Tag::Marquee: case Tag::Form: case Tag::Fieldset: case Tag::Data: case Tag::Slot:
      return CopyAs::Unwrap;
    case Tag::A:
      return html::hasAttr(n, "href") || isAnchor(n) ? CopyAs::Same : CopyAs::Unwrap;
    default:
      return CopyAs::Same;
  }
}

// Attributes that carry meaning in the copy; the rest (classes, styles,
// handlers, data attributes) stay behind.
bool keepAttr(Tag tag, std::string_view key) {
  if (key == "id" || key == "lang" || key == "dir" || key == "title") return true;
  switch (tag) {
    case Tag::A: return key == "href" || key == "name";
    case Tag::Img: return key == "src" || key == "alt" || key == "width" || key == "height";
    case Tag::Td: case Tag::Th: return key == "colspan" || key == "rowspan" || key == "headers" || key == "scope";
    case Tag::Ol: return key == "start" || key == "reversed" || key == "type";
    case Tag::Li: return key == "value";
    case Tag::Time: case Tag::Del: case Tag::Ins: return key == "datetime" || key == "cite";
    case Tag::Blockquote: case Tag::Q: return key == "cite";
    case Tag::Col: case Tag::Colgroup: return key == "span";
    default: return false;
  }
}

std::string absolute(std::string_view value, const url::URL& base) {
  std::string_view v = text::trimSpace(value);
  if (v.empty() || !url::SchemeOf(v).empty()) return std::string(value);
  auto resolved = url::Resolve(base, v);
  return resolved ? resolved->Href() : std::string(value);
}

Node* copyElement(const Node* n, CopyAs as, const url::URL& base, html::Document& doc) {
  Node* copy = as == CopyAs::Div    ? doc.createElement(Tag::Div)
               : as == CopyAs::Span ? doc.createElement(Tag::Span)
                                    : doc.createElement(n->name(), n->ns());
  bool foreign = n->ns() != html::Namespace::Html;
  Tag tag = copy->tag();
  for (const html::Attribute& a : n->attrs()) {
    if (!foreign && !keepAttr(tag, a.key)) continue;
    std::string value = a.value;
    if ((tag == Tag::A && a.key == "href") || (tag == Tag::Img && a.key == "src")) value = absolute(value, base);
    copy->attrs().push_back(html::Attribute{a.ns, a.key, std::move(value)});
  }
  return copy;
}

// True for a sibling that belongs to running text: words, or an inline element.
bool isRunning(const Node* n) {
  if (n == nullptr) return false;
  if (n->isText()) return !text::trimSpace(n->data()).empty();
  return n->isElement() && (n->ns() != html::Namespace::Html || !isBlockTag(n->tag()));
}

// A span, font or custom inline element with an id that a link within the
// page may lead to stays, as a span, when it is a short run of text: an
// empty anchor or a note's number. One that wraps blocks (a whole article,
// as some pages do) or a picture is unwrapped all the same: a span cannot
// hold blocks, and a picture inside one would not stand as a figure.
constexpr int kAnchorMaxElements = 8;

CopyAs keepAnchor(const Model& m, int i, CopyAs as) {
  const Node* n = m[i].node;
  bool kind = n->tag() == Tag::Span || n->tag() == Tag::Font || inlineUnknown(n);
  if (as != CopyAs::Unwrap || !kind || !isAnchor(n) || m[i].has(kHasImage) || m[i].end - i - 1 > kAnchorMaxElements) {
    return as;
  }
  for (int j = i + 1; j < m[i].end; ++j) {
    if (m[j].has(kBlock)) return as;
  }
  return n->tag() == Tag::Span ? CopyAs::Same : CopyAs::Span;
}

// True when the words on either side of a pruned element would run together
// without it: it is a block beside running text, or its text starts or ends
// with white space. An element the page never shows (a script, a hidden box)
// separated nothing.
bool leavesSpace(const Elem& e) {
  if (e.has(kDrop)) return false;
  if (e.has(kBlock)) return isRunning(e.node->prevSibling()) || isRunning(e.node->nextSibling());
  std::string text = html::text(e.node);
  return !text.empty() && text::trimSpace(text).size() != text.size();
}

// Copies the kept nodes below (and, with withElement, including) the
// root's element into out.
void copyRoot(const Model& m, const Root& r, const std::vector<std::uint8_t>& pruned, const url::URL& base,
              html::Document& doc, Node* out) {
  const Node* top = m[r.index].node;
  std::vector<Node*> parents{out};
  int idx = r.index;
  const Node* n = top;
  while (true) {
    bool descend = false;
    if (n == top && !r.withElement) {
      idx = r.index + 1;
      descend = top->firstChild() != nullptr;
      if (descend) parents.push_back(out);
    } else if (n->isElement()) {
      int i = idx;
      if (pruned[static_cast<std::size_t>(i)]) {
        if (leavesSpace(m[i])) parents.back()->appendChild(doc.createText(" "));
        idx = m[i].end;
      } else {
        idx = i + 1;
        CopyAs as = keepAnchor(m, i, copyAs(n));
        Node* into = parents.back();
        if (as != CopyAs::Unwrap) {
          Node* copy = copyElement(n, as, base, doc);
          into->appendChild(copy);
          into = copy;
        }
        descend = n->firstChild() != nullptr;
        if (descend) parents.push_back(into);
      }
    } else if (n->isText()) {
      parents.back()->appendChild(doc.createText(n->data()));
    }
    if (descend) {
      n = n->firstChild();
      continue;
    }
    while (n != top && n->nextSibling() == nullptr) {
      n = n->parent();
      parents.pop_back();
    }
    if (n == top) break;
    n = n->nextSibling();
  }
}

// Elements that start and end a line of the plain text.
bool isTextBlock(const Node* n) {
  if (n->ns() != html::Namespace::Html || inlineUnknown(n)) return false;
  switch (n->tag()) {
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Caption:
    case Tag::Center: case Tag::Dd: case Tag::Details: case Tag::Div: case Tag::Dl: case Tag::Dt:
    case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer: case Tag::Form:
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
    case Tag::Header: case Tag::Hgroup: case Tag::Hr: case Tag::Legend: case Tag::Li:
    case Tag::Listing: case Tag::Main: case Tag::Nav: case Tag::Ol: case Tag::P: case Tag::Pre:
    case Tag::Section: case Tag::Summary: case Tag::Table: case Tag::Tbody: case Tag::Tfoot:
    case Tag::Thead: case Tag::Tr: case Tag::Ul: case Tag::Xmp: case Tag::Unknown: case Tag::Body:
      return true;
    default:
      return false;
  }
}

bool isPreformatted(const Node* n) {
  Tag t = n->tag();
  return n->ns() == html::Namespace::Html &&
         (t == Tag::Pre || t == Tag::Listing || t == Tag::Xmp || t == Tag::Textarea);
}

bool isFigure(const Node* n) {
  return n->ns() == html::Namespace::Html && (n->tag() == Tag::Figure || n->tag() == Tag::Figcaption);
}

// What a figure can show that is text, not a picture or its caption.
bool isFigureText(const Node* n) {
  Tag t = n->tag();
  return n->ns() == html::Namespace::Html &&
         (t == Tag::Pre || t == Tag::Code || t == Tag::Table || t == Tag::Blockquote);
}

// Appends text, turning line breaks into blanks unless inside pre.
void appendText(std::string& out, std::string_view text, bool pre) {
  if (pre) {
    out += text;
    return;
  }
  for (char c : text) out += (c == '\n' || c == '\r' || c == '\f') ? ' ' : c;
}

int headingLevel(const Node* n) {
  if (!n->isElement() || n->ns() != html::Namespace::Html) return 0;
  Tag t = n->tag();
  return t >= Tag::H1 && t <= Tag::H6 ? static_cast<int>(t) - static_cast<int>(Tag::H1) + 1 : 0;
}

bool isBlank(const Node* n) {
  return n->type() == html::NodeType::Comment || (n->isText() && text::trimSpace(n->data()).empty());
}

// The first node after n's subtree, in document order, that is not blank;
// nullptr at the end of root. Climbs at most a bounded number of levels.
const Node* following(const Node* n, const Node* root) {
  constexpr int kMaxClimb = 32;
  for (int climb = 0; n != nullptr && n != root && climb < kMaxClimb; ++climb, n = n->parent()) {
    for (const Node* s = n->nextSibling(); s != nullptr; s = s->nextSibling()) {
      if (!isBlank(s)) return s;
    }
  }
  return n == root ? nullptr : n;
}

// Elements that mean something without content (an empty a or span may be
// the place a note's link leads to).
bool keepsWhenEmpty(const Node* n) {
  if (n->ns() != html::Namespace::Html) return true;
  switch (n->tag()) {
    case Tag::A: case Tag::Span:
      return isAnchor(n);
    case Tag::Td: case Tag::Th: case Tag::Tr: case Tag::Col: case Tag::Colgroup:
      return true;
    default:
      return html::isVoid(n->tag());
  }
}

// Removes elements that pruning left with nothing but blank text inside,
// innermost first, so wrappers of pruned widgets go too. The blank text
// stays in their place: "New Yorker<em> </em>story" keeps its two words.
void dropEmpty(Node* root) {
  std::vector<Node*> all = html::elements(root);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    Node* e = *it;
    if (e == root || keepsWhenEmpty(e)) continue;
    bool empty = true;
    for (const Node* c = e->firstChild(); c != nullptr && empty; c = c->nextSibling()) empty = isBlank(c);
    if (!empty) continue;
    Node* parent = e->parent();
    while (Node* c = e->firstChild()) parent->insertBefore(c, e);
    parent->removeChild(e);
  }
}

// Removes headings left without a section: those followed by nothing, or
// by a heading of the same or a higher rank (their content was pruned).
void dropEmptySections(Node* root) {
  std::vector<Node*> headings;
  html::walk(root, [&](Node* n) {
    if (headingLevel(n) > 0) headings.push_back(n);
  });
  for (auto it = headings.rbegin(); it != headings.rend(); ++it) {
    Node* h = *it;
    const Node* next = following(h, root);
    int level = next != nullptr ? headingLevel(next) : 0;
    if (next == nullptr || (level > 0 && level <= headingLevel(h))) h->detach();
  }
}

}  // namespace

html::Node* copyContent(const Model& m, const Selection& sel, const std::vector<std::uint8_t>& pruned,
                        const url::URL& base, html::Document& doc) {
  Node* out = doc.createElement(Tag::Div);
  doc.root()->appendChild(out);
  for (const Root& r : sel.roots) copyRoot(m, r, pruned, base, doc, out);
  dropEmpty(out);
  dropEmptySections(out);
  return out;
}

std::string blockText(const html::Node* root) {
  std::string raw;
  int pre = 0;
  int figure = 0;      // inside a figure or a caption: pictures, not running text
  int figureText = 0;  // inside a listing, table or quotation shown as a figure
  const Node* n = root;
  // Leaving an element: close its line, its preformatted run and its figure.
  auto leave = [&](const Node* e) {
    if (isTextBlock(e)) raw += '\n';
    if (isPreformatted(e)) --pre;
    if (isFigure(e)) --figure;
    if (figure > 0 && isFigureText(e)) --figureText;
  };
  while (n != nullptr) {
    bool descend = false;
    if (n->isElement()) {
      if (isTextBlock(n) || n->tag() == Tag::Br) raw += '\n';
      if (n->tag() == Tag::Td || n->tag() == Tag::Th) raw += ' ';
      if (isPreformatted(n)) ++pre;
      if (isFigure(n)) ++figure;
      if (figure > 0 && isFigureText(n)) ++figureText;
      descend = n->firstChild() != nullptr;
      if (!descend) leave(n);
    } else if (n->isText()) {
      if (figure == 0 || figureText > 0) appendText(raw, n->data(), pre > 0);
    } else if (n->type() == html::NodeType::Document) {
      descend = n->firstChild() != nullptr;
    }
    if (descend) {
      n = n->firstChild();
      continue;
    }
    while (n != root && n->nextSibling() == nullptr) {
      n = n->parent();
      if (n->isElement()) leave(n);
    }
    if (n == root) break;
    n = n->nextSibling();
  }
  std::string out;
  std::size_t start = 0;
  while (start <= raw.size()) {
    std::size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    std::string line = text::collapseSpace(std::string_view(raw).substr(start, end - start));
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace inkfold::article
