// Pruning inside the chosen content, and the prose value of what remains.
#include <algorithm>

#include "extract/passes.h"
#include "extract/weights.h"
#include "text/ascii.h"
#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::extract {
namespace {

using html::Tag;
namespace w = weights;

// The sibling next to n in one direction that is not blank text or a comment.
const html::Node* neighbour(const html::Node* n, bool forward) {
  const html::Node* s = forward ? n->nextSibling() : n->prevSibling();
  while (s != nullptr && (s->type() == html::NodeType::kComment || (s->isText() && text::isBlank(s->data())))) {
    s = forward ? s->nextSibling() : s->prevSibling();
  }
  return s;
}

bool isBoundary(const html::Node* n) {
  return n == nullptr || (n->isElement() && (n->tag() == Tag::kBr || isBlockTag(n->tag())));
}

// A link that stands between blocks of a container like a block of its own:
// a promotion or a "read also" box, not a link in running text.
bool standsAlone(const html::Node* link) {
  const html::Node* p = link->parent();
  if (p == nullptr || !p->isElement()) return false;
  switch (p->tag()) {
    case Tag::kDiv: case Tag::kSection: case Tag::kArticle: case Tag::kMain: case Tag::kBody: case Tag::kUnknown:
      break;
    default:
      return false;
  }
  return isBoundary(neighbour(link, false)) && isBoundary(neighbour(link, true));
}

// A link to a place on the same page shown as a symbol: a heading's
// permalink sign or a footnote's way back.
bool isSymbolAnchor(const Elem& e) {
  if (e.node->tag() != Tag::kA || !text::trimSpace(html::attr(e.node, "href")).starts_with("#") ||
      e.chars > w::kSymbolAnchorMaxChars) {
    return false;
  }
  bool symbols = true;
  text::forEachCodePoint(html::text(e.node), [&](char32_t c) {
    text::Category k = text::category(c);
    if (text::isLetter(c) || k == text::Category::kNd || k == text::Category::kNl || k == text::Category::kNo) {
      symbols = false;
    }
  });
  return symbols;
}

bool isProse(const Elem& e) {
  return e.has(kBlock) && e.ownChars >= w::kProseChars && e.ownLinkDensity() <= w::kProseMaxLinkDensity;
}

// True when item i is one of a digest of stories: a list, not navigation as
// a whole, in which every item adds a sentence of its own to its link. The
// items stand or fall together with the list.
bool inDigest(const Model& m, int i) {
  int p = m[i].parent;
  if (m[i].node->tag() != Tag::kLi || p < 0) return false;
  const Elem& list = m[p];
  if (!(list.node->is(Tag::kUl) || list.node->is(Tag::kOl)) || list.linkDensity() > w::kLinkListDensity) return false;
  int items = 0;
  for (int j = p + 1; j < list.end; j = m[j].end) {
    const Elem& item = m[j];
    if (++items > w::kMaxDigestItems) return false;  // keeps the scan linear in the page
    if (item.has(kDropped)) continue;
    if (!item.node->is(Tag::kLi) || item.chars - item.linkChars < w::kItemProseChars || item.punct == 0) return false;
  }
  return true;
}

// A short paragraph that is a sentence around a link ("The suspect, who
// was <a>convicted last week</a>, ...") is text, not a list of links.
bool isLinkedSentence(const Elem& e) {
  if (!e.node->is(Tag::kP) || e.punct == 0) return false;
  if (e.chars >= w::kProseChars && e.linkDensity() <= w::kLinkedSentenceDensity &&
      e.punct + e.commas >= w::kLinkedProseMarks) {
    return true;
  }
  // A sentence that points to a link ("For more, see <a>the guide</a>.")
  // has words of its own before the link and ends like a sentence.
  if (e.chars - e.linkChars < w::kLinkedSentenceLeadChars) return false;
  std::string text = html::text(e.node);
  std::string_view t = text::trimSpace(text);
  bool startsOutside = !t.empty() && e.node->firstChild() != nullptr && e.node->firstChild()->isText() &&
                       !text::trimSpace(e.node->firstChild()->data()).empty();
  return startsOutside && (t.ends_with('.') || t.ends_with('!') || t.ends_with('?'));
}

// A box around one heading whose text links to itself (a section's
// permalink): a heading of the text, not a table of contents. Looks at the
// first few elements only, as the wrapper sits just around the heading.
bool isLinkedHeading(const Model& m, int i) {
  int last = std::min(m[i].end, i + w::kHeadingWrapperDepth + 1);
  for (int j = i + 1; j < last; ++j) {
    if (m[j].has(kHeading)) return m[j].chars == m[i].chars;
  }
  return false;
}

// True when list i follows a paragraph of its own that ends in a colon
// ("The server supports these types:") and the text goes on after it: the
// list goes on the sentence. A list that ends its container after such a
// sentence is a list of further reading ("You might also like:").
bool introducedList(const Model& m, int i) {
  const Elem& e = m[i];
  if (!(e.node->is(Tag::kUl) || e.node->is(Tag::kOl)) || e.prev < 0 || e.parent < 0) return false;
  const Elem& p = m[e.prev];
  if (!p.node->is(Tag::kP) || p.has(kDropped) || p.chars - p.linkChars < w::kListLeadChars) return false;
  bool textAfter = false;
  for (int s = e.end; s < m[e.parent].end && !textAfter; s = m[s].end) {
    textAfter = m[s].chars > 0 && !m[s].has(kDropped);
  }
  if (!textAfter) return false;
  std::string text = html::text(p.node);
  return text::trimSpace(text).ends_with(':');
}

// True when item i is one of a list that is not mostly links as a whole.
bool inTextList(const Model& m, int i) {
  int p = m[i].parent;
  if (m[i].node->tag() != Tag::kLi || p < 0) return false;
  const Elem& list = m[p];
  return (list.node->is(Tag::kUl) || list.node->is(Tag::kOl)) &&
         (list.linkDensity() <= w::kLinkListDensity || introducedList(m, p));
}

bool isTablePart(Tag t) {
  switch (t) {
    case Tag::kThead: case Tag::kTbody: case Tag::kTfoot: case Tag::kTr: case Tag::kTd: case Tag::kTh:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The pruning rules, in order; total is the character count of the whole selection.
PruneReason pruneReason(const Model& m, int i, int total, bool seenProse, LinkLists lists) {
  const Elem& e = m[i];
  Tag t = e.node->tag();
  if (e.has(kDrop)) return PruneReason::kDropped;
  if (e.has(kCopy)) return PruneReason::kCopy;
  if (t == Tag::kImg) return hasImageExtension(html::attr(e.node, "src")) ? PruneReason::kNone : PruneReason::kImage;
  if (e.has(kBoilerplate) && e.chars < w::kWrapperShare * total) return PruneReason::kBoilerplate;
  if (e.has(kMetaLine) && e.chars < w::kMetaLineMaxChars) return PruneReason::kMetaLine;
  // A box about the author: a name and a few sentences of biography.
  if (e.has(kAuthor) && !e.has(kContentClass) && e.chars < w::kAuthorBoxMaxChars &&
      e.chars < w::kWrapperShare * total) {
    return PruneReason::kMetaLine;
  }
  // The innermost hover element is the card; those around it, and a link
  // that opens it, hold the name or term it explains.
  if (e.has(kHover) && !e.has(kHasHover) && t != Tag::kA) return PruneReason::kBoilerplate;
  if (e.has(kCaption) && !e.has(kInFigure) && !e.has(kHasImage) && t != Tag::kFigcaption &&
      e.chars < w::kCaptionMaxChars) {
    return PruneReason::kCaption;
  }
  // A header is the page's or the article's masthead, unless it holds most
  // of the content: then a page has put its article in it.
  if (t == Tag::kHeader && (e.has(kHasHeading) || e.chars < w::kMetaLineMaxChars) && e.chars < w::kWrapperShare * total) {
    return PruneReason::kHeader;
  }
  if (t == Tag::kH1 && !seenProse) return PruneReason::kTitle;
  if (e.has(kLabel)) return PruneReason::kLabel;
  if (isSymbolAnchor(e)) return PruneReason::kLinkList;
  if (lists == LinkLists::kKeep) return PruneReason::kNone;
  bool block = e.has(kBlock);
  if (introducedList(m, i)) return PruneReason::kNone;
  // Terms of a definition list stand or fall with their list, rows and
  // cells with their table (a row of links is a table's data), and the items
  // of a list that is not links as a whole with their list.
  if (block && !e.has(kHeading) && t != Tag::kDt && !isTablePart(t) && !inTextList(m, i) && e.chars > 0 && e.chars < w::kLinkListMaxChars &&
      e.linkDensity() > w::kLinkListDensity &&
      !isLinkedProse(e.node->tag(), e.chars, e.linkChars, e.punct + e.commas) && !inDigest(m, i) &&
      !isLinkedSentence(e)) {
    return PruneReason::kLinkList;
  }
  if ((t == Tag::kUl || t == Tag::kOl || t == Tag::kNav || t == Tag::kDiv) && e.chars > 0 &&
      e.anchorChars > w::kContentsAnchorShare * e.chars && !isLinkedHeading(m, i)) {
    return PruneReason::kContents;
  }
  bool blockParent = e.parent >= 0 && m[e.parent].has(kBlock);
  // A link element without an address is a script's button (an accordion's
  // heading), not a way off the page.
  if (t == Tag::kA && e.linkChars > 0 && blockParent && standsAlone(e.node)) return PruneReason::kLinkList;
  return PruneReason::kNone;
}

namespace {

int totalChars(const Model& m, const Selection& sel) {
  int total = 0;
  for (const Root& r : sel.roots) total += m[r.index].chars;
  return total;
}

// Calls fn(index) for every kept element of the selection, in order.
template <class Fn>
void forEachKept(const Model& m, const Selection& sel, const std::vector<std::uint8_t>& pruned, Fn&& fn) {
  for (const Root& r : sel.roots) {
    int i = r.withElement ? r.index : r.index + 1;
    while (i < m[r.index].end) {
      if (pruned[static_cast<std::size_t>(i)]) {
        i = m[i].end;
        continue;
      }
      fn(i);
      ++i;
    }
  }
}

// Lower-cased words of a text, single blanks between them.
std::string words(std::string_view text) { return text::lowerAscii(text::collapseSpace(text)); }

bool namesTitle(const Elem& e, const std::string& title) {
  if (e.chars > w::kHeadlineMaxChars) return false;
  std::string h = words(html::text(e.node));
  if (h.empty()) return false;
  // A title can be longer than its heading ("Headline: the subtitle").
  return h == title ||
         (static_cast<double>(h.size()) >= w::kHeadlineMinShare * static_cast<double>(title.size()) &&
          title.starts_with(h));
}

// True when a sibling before element i holds a paragraph of prose: no
// list (of teasers, say) and nothing around one.
bool proseBefore(const Model& m, int i) {
  for (int s = m[i].prev; s >= 0; s = m[s].prev) {
    const Elem& e = m[s];
    Tag t = e.node->tag();
    bool list = t == Tag::kUl || t == Tag::kOl || t == Tag::kDl || e.has(kHasMedia);
    if (!e.has(kDropped) && !list && e.chars >= w::kProseChars && e.linkDensity() <= w::kProseMaxLinkDensity) {
      return true;
    }
  }
  return false;
}

// The article's headline inside the selection: the first h1 or h2 that
// names the title, when no h2 with prose before it came first and a fair
// share of the selection's prose follows it; -1 otherwise.
int findHeadline(const Model& m, const Selection& sel, std::string_view title) {
  std::string t = words(title);
  if (t.empty()) return -1;
  int headline = -1;
  double before = 0, after = 0;
  for (const Root& r : sel.roots) {
    for (int i = r.index; i < m[r.index].end; ++i) {
      const Elem& e = m[i];
      if (e.has(kDropped)) continue;
      html::Tag tag = e.node->tag();
      // An h2 with the article's introduction just before it, beside it in
      // one container, heads the body of the article, whatever its words.
      bool introduced = tag == Tag::kH2 && before > 0 && proseBefore(m, i);
      if (headline < 0 && (tag == Tag::kH1 || tag == Tag::kH2) && !introduced && namesTitle(e, t)) {
        headline = i;
      } else if (headline < 0 && tag == Tag::kH2 && before > 0) {
        // A section of the article came first: a heading that names the
        // title after it is a card within the article (a recipe's).
        return -1;
      } else if (e.has(kBlock)) {
        (headline < 0 ? before : after) += blockValue(e);
      }
    }
  }
  return headline >= 0 && after > w::kHeadlineMinShareAfter * (before + after) ? headline : -1;
}

}  // namespace

std::vector<std::uint8_t> prune(const Model& m, const Selection& sel, std::string_view title, LinkLists lists) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(m.size()), 0);
  int total = totalChars(m, sel);
  int headline = findHeadline(m, sel, title);
  bool seenProse = false;
  for (const Root& r : sel.roots) {
    // A container root's own text comes before its children's in most pages.
    if (!r.withElement && isProse(m[r.index])) seenProse = true;
    int i = r.withElement ? r.index : r.index + 1;
    while (i < m[r.index].end) {
      const Elem& e = m[i];
      // The article starts at its headline: what comes before it is page furniture.
      bool beforeHeadline = headline >= 0 && i <= headline && !(i < headline && m.contains(i, headline));
      if (beforeHeadline || pruneReason(m, i, total, seenProse, lists) != PruneReason::kNone) {
        out[static_cast<std::size_t>(i)] = 1;
        i = e.end;
        continue;
      }
      seenProse = seenProse || isProse(e);
      ++i;
    }
  }
  return out;
}

double quality(const Model& m, const Selection& sel, const std::vector<std::uint8_t>& pruned, LinkLists lists) {
  auto value = [&](const Elem& e) {
    return lists == LinkLists::kKeep && !e.has(kHeading) ? static_cast<double>(e.ownChars) : blockValue(e);
  };
  double q = 0;
  for (const Root& r : sel.roots) {
    if (!r.withElement && m[r.index].has(kBlock)) q += value(m[r.index]);
  }
  forEachKept(m, sel, pruned, [&](int i) {
    if (!m[i].has(kBlock)) return;
    // The items of a list that a sentence introduces are its text, even
    // when they are links: they cost nothing.
    bool introduced = m[i].node->is(Tag::kLi) && m[i].parent >= 0 && introducedList(m, m[i].parent);
    q += introduced ? std::max(value(m[i]), 0.0) : value(m[i]);
  });
  return q;
}

bool hasImageExtension(std::string_view address) {
  std::string_view a = text::trimSpace(address);
  if (text::startsWithNoCase(a, "data:")) return false;
  a = a.substr(0, a.find('#'));
  a = a.substr(0, a.find('?'));
  std::size_t dot = a.rfind('.');
  if (dot == std::string_view::npos || a.find('/', dot) != std::string_view::npos) return false;
  std::string ext = text::lowerAscii(a.substr(dot + 1));
  for (std::string_view e : {"jpg", "jpeg", "png", "gif", "webp", "svg", "avif", "bmp", "tif", "tiff", "jfif",
                             "apng"}) {
    if (ext == e) return true;
  }
  return false;
}

}  // namespace inkfold::extract
