// Copying the kept content into a tree of its own, and its plain text.
#include "extract/extract.h"
#include "extract/model.h"
#include "extract/passes.h"
#include "html/tag.h"
#include "text/space.h"

namespace inkfold::extract {
namespace {

using html::Node;
using html::Tag;

// What becomes of a page element in the copy.
enum class CopyAs { kSame, kDiv, kSpan, kUnwrap };

// True for an unknown (custom) element inside running text: in a paragraph,
// a heading or an inline element. It is inline there, not a block.
bool inlineUnknown(const Node* n) {
  const Node* p = n->parent();
  if (n->tag() != Tag::kUnknown || p == nullptr || !p->isElement() || p->ns() != html::Namespace::kHtml) return false;
  Tag t = p->tag();
  return t == Tag::kP || (t >= Tag::kH1 && t <= Tag::kH6) || !isBlockTag(t);
}

// True for an element a link within the page may point at: one with an id,
// or an a with a name.
bool isAnchor(const Node* n) {
  return html::hasAttr(n, "id") || (n->tag() == Tag::kA && html::hasAttr(n, "name"));
}

CopyAs copyAs(const Node* n) {
  if (n->ns() != html::Namespace::kHtml) return CopyAs::kSame;
  if (inlineUnknown(n)) return CopyAs::kUnwrap;
  switch (n->tag()) {
    case Tag::kUnknown: case Tag::kBody: case Tag::kHtml: case Tag::kCenter:
      return CopyAs::kDiv;
    case Tag::kFont: case Tag::kSpan: case Tag::kPicture: case Tag::kNobr: case Tag::kBlink:
    case Tag::kMarquee: case Tag::kForm: case Tag::kFieldset: case Tag::kData: case Tag::kSlot:
      return CopyAs::kUnwrap;
    case Tag::kA:
      return html::hasAttr(n, "href") || isAnchor(n) ? CopyAs::kSame : CopyAs::kUnwrap;
    default:
      return CopyAs::kSame;
  }
}

// Attributes that carry meaning in the copy; the rest (classes, styles,
// handlers, data attributes) stay behind.
bool keepAttr(Tag tag, std::string_view key) {
  if (key == "id" || key == "lang" || key == "dir" || key == "title") return true;
  switch (tag) {
    case Tag::kA: return key == "href" || key == "name";
    case Tag::kImg: return key == "src" || key == "alt" || key == "width" || key == "height";
    case Tag::kTd: case Tag::kTh: return key == "colspan" || key == "rowspan" || key == "headers" || key == "scope";
    case Tag::kOl: return key == "start" || key == "reversed" || key == "type";
    case Tag::kLi: return key == "value";
    case Tag::kTime: case Tag::kDel: case Tag::kIns: return key == "datetime" || key == "cite";
    case Tag::kBlockquote: case Tag::kQ: return key == "cite";
    case Tag::kCol: case Tag::kColgroup: return key == "span";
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
  Node* copy = as == CopyAs::kDiv    ? doc.createElement(Tag::kDiv)
               : as == CopyAs::kSpan ? doc.createElement(Tag::kSpan)
                                    : doc.createElement(n->name(), n->ns());
  bool foreign = n->ns() != html::Namespace::kHtml;
  Tag tag = copy->tag();
  for (const html::Attribute& a : n->attrs()) {
    if (!foreign && !keepAttr(tag, a.key)) continue;
    std::string value = a.value;
    if ((tag == Tag::kA && a.key == "href") || (tag == Tag::kImg && a.key == "src")) value = absolute(value, base);
    copy->attrs().push_back(html::Attribute{a.ns, a.key, std::move(value)});
  }
  return copy;
}

// True for a sibling that belongs to running text: words, or an inline element.
bool isRunning(const Node* n) {
  if (n == nullptr) return false;
  if (n->isText()) return !text::trimSpace(n->data()).empty();
  return n->isElement() && (n->ns() != html::Namespace::kHtml || !isBlockTag(n->tag()));
}

// A span, font or custom inline element with an id that a link within the
// page may lead to stays, as a span, when it is a short run of text: an
// empty anchor or a note's number. One that wraps blocks (a whole article,
// as some pages do) or a picture is unwrapped all the same: a span cannot
// hold blocks, and a picture inside one would not stand as a figure.
constexpr int kAnchorMaxElements = 8;

CopyAs keepAnchor(const Model& m, int i, CopyAs as) {
  const Node* n = m[i].node;
  bool kind = n->tag() == Tag::kSpan || n->tag() == Tag::kFont || inlineUnknown(n);
  if (as != CopyAs::kUnwrap || !kind || !isAnchor(n) || m[i].has(kHasImage) || m[i].end - i - 1 > kAnchorMaxElements) {
    return as;
  }
  for (int j = i + 1; j < m[i].end; ++j) {
    if (m[j].has(kBlock)) return as;
  }
  return n->tag() == Tag::kSpan ? CopyAs::kSame : CopyAs::kSpan;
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
        if (as != CopyAs::kUnwrap) {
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
  if (n->ns() != html::Namespace::kHtml || inlineUnknown(n)) return false;
  switch (n->tag()) {
    case Tag::kAddress: case Tag::kArticle: case Tag::kAside: case Tag::kBlockquote: case Tag::kCaption:
    case Tag::kCenter: case Tag::kDd: case Tag::kDetails: case Tag::kDiv: case Tag::kDl: case Tag::kDt:
    case Tag::kFieldset: case Tag::kFigcaption: case Tag::kFigure: case Tag::kFooter: case Tag::kForm:
    case Tag::kH1: case Tag::kH2: case Tag::kH3: case Tag::kH4: case Tag::kH5: case Tag::kH6:
    case Tag::kHeader: case Tag::kHgroup: case Tag::kHr: case Tag::kLegend: case Tag::kLi:
    case Tag::kListing: case Tag::kMain: case Tag::kNav: case Tag::kOl: case Tag::kP: case Tag::kPre:
    case Tag::kSection: case Tag::kSummary: case Tag::kTable: case Tag::kTbody: case Tag::kTfoot:
    case Tag::kThead: case Tag::kTr: case Tag::kUl: case Tag::kXmp: case Tag::kUnknown: case Tag::kBody:
      return true;
    default:
      return false;
  }
}

bool isPreformatted(const Node* n) {
  Tag t = n->tag();
  return n->ns() == html::Namespace::kHtml &&
         (t == Tag::kPre || t == Tag::kListing || t == Tag::kXmp || t == Tag::kTextarea);
}

bool isFigure(const Node* n) {
  return n->ns() == html::Namespace::kHtml && (n->tag() == Tag::kFigure || n->tag() == Tag::kFigcaption);
}

// What a figure can show that is text, not a picture or its caption.
bool isFigureText(const Node* n) {
  Tag t = n->tag();
  return n->ns() == html::Namespace::kHtml &&
         (t == Tag::kPre || t == Tag::kCode || t == Tag::kTable || t == Tag::kBlockquote);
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
  if (!n->isElement() || n->ns() != html::Namespace::kHtml) return 0;
  Tag t = n->tag();
  return t >= Tag::kH1 && t <= Tag::kH6 ? static_cast<int>(t) - static_cast<int>(Tag::kH1) + 1 : 0;
}

bool isBlank(const Node* n) {
  return n->type() == html::NodeType::kComment || (n->isText() && text::trimSpace(n->data()).empty());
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
  if (n->ns() != html::Namespace::kHtml) return true;
  switch (n->tag()) {
    case Tag::kA: case Tag::kSpan:
      return isAnchor(n);
    case Tag::kTd: case Tag::kTh: case Tag::kTr: case Tag::kCol: case Tag::kColgroup:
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
  Node* out = doc.createElement(Tag::kDiv);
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
      if (isTextBlock(n) || n->tag() == Tag::kBr) raw += '\n';
      if (n->tag() == Tag::kTd || n->tag() == Tag::kTh) raw += ' ';
      if (isPreformatted(n)) ++pre;
      if (isFigure(n)) ++figure;
      if (figure > 0 && isFigureText(n)) ++figureText;
      descend = n->firstChild() != nullptr;
      if (!descend) leave(n);
    } else if (n->isText()) {
      if (figure == 0 || figureText > 0) appendText(raw, n->data(), pre > 0);
    } else if (n->type() == html::NodeType::kDocument) {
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

}  // namespace inkfold::extract
