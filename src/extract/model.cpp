#include "extract/model.h"

#include "extract/weights.h"
#include "text/ascii.h"
#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::extract {
namespace {

using html::Tag;

}  // namespace

bool isBlockTag(Tag t) {
  switch (t) {
    case Tag::kAddress: case Tag::kArticle: case Tag::kAside: case Tag::kBlockquote: case Tag::kBody:
    case Tag::kCaption: case Tag::kCenter: case Tag::kDd: case Tag::kDetails: case Tag::kDialog:
    case Tag::kDir: case Tag::kDiv: case Tag::kDl: case Tag::kDt: case Tag::kFieldset:
    case Tag::kFigcaption: case Tag::kFigure: case Tag::kFooter: case Tag::kForm: case Tag::kH1:
    case Tag::kH2: case Tag::kH3: case Tag::kH4: case Tag::kH5: case Tag::kH6: case Tag::kHeader:
    case Tag::kHgroup: case Tag::kHr: case Tag::kHtml: case Tag::kLegend: case Tag::kLi:
    case Tag::kListing: case Tag::kMain: case Tag::kMenu: case Tag::kNav: case Tag::kOl: case Tag::kP:
    case Tag::kPlaintext: case Tag::kPre: case Tag::kSearch: case Tag::kSection: case Tag::kSummary:
    case Tag::kTable: case Tag::kTbody: case Tag::kTd: case Tag::kTfoot: case Tag::kTh: case Tag::kThead:
    case Tag::kTr: case Tag::kUl: case Tag::kXmp: case Tag::kUnknown:
      return true;
    default:
      return false;
  }
}

namespace {

// Elements that never hold article text.
bool isDropTag(Tag t) {
  switch (t) {
    case Tag::kApplet: case Tag::kArea: case Tag::kAside: case Tag::kAudio: case Tag::kBase:
    case Tag::kButton: case Tag::kCanvas: case Tag::kDatalist: case Tag::kDialog: case Tag::kEmbed:
    case Tag::kFooter: case Tag::kFrame: case Tag::kFrameset: case Tag::kHead: case Tag::kIframe:
    case Tag::kInput: case Tag::kKeygen: case Tag::kLabel: case Tag::kLink: case Tag::kMap:
    case Tag::kMenu: case Tag::kMeta: case Tag::kMeter: case Tag::kNav: case Tag::kNoembed:
    case Tag::kNoframes: case Tag::kNoscript: case Tag::kObject: case Tag::kOptgroup: case Tag::kOption:
    case Tag::kOutput: case Tag::kParam: case Tag::kProgress: case Tag::kScript: case Tag::kSearch:
    case Tag::kSelect: case Tag::kSource: case Tag::kStyle: case Tag::kSvg: case Tag::kTemplate:
    case Tag::kTextarea: case Tag::kTitle: case Tag::kTrack: case Tag::kVideo:
      return true;
    default:
      return false;
  }
}

// ARIA roles of page furniture.
bool isDropRole(std::string_view role) {
  for (std::string_view r : {"navigation", "menu", "menubar", "search", "dialog", "alertdialog", "toolbar"}) {
    if (text::equalNoCase(role, r)) return true;
  }
  return false;
}

bool isBoilerRole(std::string_view role) {
  for (std::string_view r : {"banner", "contentinfo", "complementary"}) {
    if (text::equalNoCase(role, r)) return true;
  }
  return false;
}

// True when an inline style hides the element.
bool styleHides(std::string_view style) {
  if (style.empty()) return false;
  std::string s;
  for (char c : style) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += text::lowerAscii(c);
  }
  return s.find("display:none") != std::string::npos || s.find("visibility:hidden") != std::string::npos;
}

bool isHidden(const html::Node* n) {
  if (html::hasAttr(n, "hidden")) return true;
  if (text::equalNoCase(text::trimSpace(html::attr(n, "aria-hidden")), "true")) return true;
  return styleHides(html::attr(n, "style"));
}

using text::isAsciiDigit;
using text::isAsciiLetter;
using text::isAsciiUpper;

// The end of the run of letters and digits at i when it is a generated
// hexadecimal number ("1ad269af0d"), whose letters spell no words; i otherwise.
std::size_t hexRunEnd(std::string_view name, std::size_t i) {
  std::size_t end = i;
  bool digit = false;
  for (; end < name.size() && text::hexDigitValue(name[end]) >= 0; ++end) digit = digit || isAsciiDigit(name[end]);
  bool runEnds = end == name.size() || !(isAsciiLetter(name[end]) || isAsciiDigit(name[end]));
  return runEnds && digit && end - i >= weights::kHexRunMinChars ? end : i;
}

// Calls fn(lower-cased word) for the words of a class name: runs of letters,
// split again where a lower-case letter is followed by a capital. Runs of
// letters and digits that are hexadecimal numbers are skipped.
template <class Fn>
void forEachWord(std::string_view name, Fn&& fn) {
  std::string word;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && (i == 0 || !(isAsciiLetter(name[i - 1]) || isAsciiDigit(name[i - 1])))) {
      if (std::size_t end = hexRunEnd(name, i); end != i) {
        i = end - 1;
        continue;
      }
    }
    char c = i < name.size() ? name[i] : ' ';
    bool split = !isAsciiLetter(c) || (isAsciiUpper(c) && !word.empty() && !isAsciiUpper(name[i - 1]));
    if (split && !word.empty()) {
      fn(std::string_view(word));
      word.clear();
    }
    if (isAsciiLetter(c)) word += text::lowerAscii(c);
  }
}

// A class name without the digest that style-sheet tools append after "__"
// ("table_root__adKqa"): a digest is a short run of letters and digits with
// a capital or a digit in it, where a name's own parts are lower-case words.
std::string_view withoutDigest(std::string_view name) {
  std::size_t cut = name.rfind("__");
  if (cut == std::string_view::npos) return name;
  std::string_view tail = name.substr(cut + 2);
  if (tail.size() < weights::kDigestMinChars || tail.size() > weights::kDigestMaxChars) return name;
  bool marked = false;
  for (char c : tail) {
    bool digit = isAsciiDigit(c);
    if (!digit && !isAsciiLetter(c)) return name;
    marked = marked || digit || isAsciiUpper(c);
  }
  return marked ? name.substr(0, cut) : name;
}

void readName(std::string_view name, bool isClass, ClassReading& out) {
  name = withoutDigest(name);
  if (isClass) {
    std::string lower = text::lowerAscii(name);
    for (std::string_view h : weights::kHiddenClasses) {
      if (lower == h) out.hidden = true;
    }
  }
  bool boiler = false;
  forEachWord(name, [&](std::string_view w) {
    for (const weights::ClassWord& cw : weights::kClassWords) {
      bool hit = cw.match == weights::Match::kWord ? w == cw.word : w.starts_with(cw.word);
      if (!hit) continue;
      switch (cw.role) {
        case weights::Role::kContent: out.content = true; break;
        case weights::Role::kBoilerplate: boiler = true; break;
        case weights::Role::kMetaLine: out.metaLine = true; break;
        case weights::Role::kAuthor: out.metaLine = out.author = true; break;
        case weights::Role::kEmbed: out.embed = true; break;
        case weights::Role::kCaption: out.caption = true; break;
        case weights::Role::kHover: out.hover = true; break;
        case weights::Role::kSkipLink: out.skip = true; break;
      }
    }
  });
  out.boilerplate = out.boilerplate || boiler;
  if (boiler) return;
  std::string squeezed;
  for (char c : name) {
    if (c != '-' && c != '_') squeezed += text::lowerAscii(c);
  }
  for (std::string_view s : weights::kContentClasses) {
    if (squeezed.find(s) != std::string::npos) out.semantic = true;
  }
}

template <class Fn>
void forEachName(std::string_view list, Fn&& fn) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && text::isAsciiWhiteSpace(list[i])) ++i;
    std::size_t start = i;
    while (i < list.size() && !text::isAsciiWhiteSpace(list[i])) ++i;
    if (i > start) fn(list.substr(start, i - start));
  }
}

// The text below n that a reader sees: scripts, styles and noscript
// fallbacks left out. Iterative: pages nest deeply.
std::string shownText(const html::Node* n) {
  std::string out;
  const html::Node* c = n;
  while (true) {
    bool skip = c != n && (c->is(Tag::kScript) || c->is(Tag::kStyle) || c->is(Tag::kNoscript) || c->is(Tag::kTemplate));
    if (c->isText()) out += c->data();
    if (!skip && c->firstChild() != nullptr) {
      c = c->firstChild();
      continue;
    }
    while (c != n && c->nextSibling() == nullptr) c = c->parent();
    if (c == n) return out;
    c = c->nextSibling();
  }
}

// Lower-cased runs of ASCII letters and digits of text, "-" between them.
std::string slugWords(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    bool word = isAsciiLetter(c) || isAsciiDigit(c);
    if (!word) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += '-';
    gap = false;
    out += text::lowerAscii(c);
  }
  return out;
}

// True when one of the links below heading points at the element that id
// names on this page (a documentation tool's permalink sign).
bool linksTo(const html::Node* heading, std::string_view id) {
  bool found = false;
  html::walk(heading, [&](const html::Node* a) {
    if (!a->isElement() || !a->is(Tag::kA)) return;
    // Page preparation has made "#id" absolute by then.
    std::string_view href = text::trimSpace(html::attr(a, "href"));
    std::size_t hash = href.find('#');
    found = found || (hash != std::string_view::npos && href.substr(hash + 1) == id);
  });
  return found;
}

// True when id is made from the words of the heading that opens n (a
// section's anchor, "respond-to-review-comments"): its words are the
// heading's, not the name of a part of the page. A one-word id ("comments")
// names a part of the page as often, unless the heading links to it.
bool idNamesHeading(const html::Node* n, std::string_view id) {
  const html::Node* c = n->firstChild();
  while (c != nullptr && !c->isElement()) c = c->nextSibling();
  if (c == nullptr || !(c->tag() >= Tag::kH1 && c->tag() <= Tag::kH6)) return false;
  if (slugWords(id) != slugWords(html::text(c))) return false;
  return id.find('-') != std::string_view::npos || linksTo(c, id);
}

// True when t (lower-cased, single blanks) is a reading time: "6 min read",
// "11 minutes read", "3 min. read", "reading time: 4 min", "4 min read time".
bool isReadingTime(std::string_view t) {
  bool lead = t.starts_with("reading time");
  if (lead) t = text::trimSpace(t.substr(std::string_view("reading time").size()));
  if (lead && t.starts_with(':')) t = text::trimSpace(t.substr(1));
  std::size_t digits = 0;
  while (digits < t.size() && isAsciiDigit(t[digits])) ++digits;
  if (digits == 0) return false;
  t = text::trimSpace(t.substr(digits));
  for (std::string_view unit : {"minutes", "minute", "mins", "min"}) {
    if (!t.starts_with(unit)) continue;
    t = t.substr(unit.size());
    if (t.starts_with('.')) t = t.substr(1);  // "3 min. read"
    t = text::trimSpace(t);
    if (lead) return t.empty();
    return t == "read" || t == "read time" || t == "reading time" || t == "to read";
  }
  return false;
}

}  // namespace

bool isLabelText(std::string_view text) {
  std::string t = text::lowerAscii(text::collapseSpace(text));
  while (!t.empty() && (t.back() == ':' || t.back() == '.')) t.pop_back();
  for (std::string_view label : weights::kLabelTexts) {
    if (t == label) return true;
  }
  return isReadingTime(t);
}

ClassReading readClasses(std::string_view classAttr, std::string_view idAttr) {
  ClassReading out;
  forEachName(classAttr, [&](std::string_view name) { readName(name, true, out); });
  forEachName(idAttr, [&](std::string_view name) { readName(name, false, out); });
  if (out.embed) out.boilerplate = false;
  return out;
}

TextMeasure measureText(std::string_view text) {
  TextMeasure m;
  text::forEachCodePoint(text, [&m](char32_t cp) {
    if (cp <= U' ' || text::isUnicodeSpace(cp)) return;  // controls and white space are no text
    ++m.chars;
    switch (cp) {
      case U',': case U'\uFF0C': case U'\u3001': case U'\u060C':  // with the fullwidth, ideographic and Arabic commas
        ++m.commas;
        break;
      case U'.': case U'!': case U'?': case U';': case U':':
      case U'\u3002': case U'\uFF01': case U'\uFF1F': case U'\u0964': case U'\u061F': case U'\u2026':
        ++m.punct;
        break;
      default:
        break;
    }
  });
  return m;
}

namespace {

// Collects the ancestors of every main element below root, and the ids that
// buttons name as the panel they open (aria-controls, a list of ids); each
// node is entered once, so the walk stays linear in the page.
void collectAboveMain(const html::Node* root, std::unordered_set<const html::Node*>& out,
                      std::unordered_set<std::string_view>& controlled) {
  html::walk(root, [&](const html::Node* n) {
    if (!n->isElement()) return;
    forEachName(html::attr(n, "aria-controls"), [&](std::string_view id) { controlled.insert(id); });
    if (!n->is(Tag::kMain)) return;
    for (const html::Node* a = n->parent(); a != nullptr && a != root && out.insert(a).second; a = a->parent()) {
    }
  });
}

// A 64-bit mixer (splitmix64's finaliser): spreads a digest over all bits.
std::uint64_t mixHash(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// FNV-1a over the bytes of text that are not ASCII white space.
std::uint64_t hashText(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') continue;
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

Model::Model(const html::Node* root, HiddenElements hidden) {
  collectAboveMain(root, aboveMain_, controlled_);
  std::vector<int> open;
  const html::Node* n = root;
  while (n != nullptr) {
    bool descend = false;
    if (n->isElement()) {
      int idx = size();
      this->open(n, open.empty() ? -1 : open.back(), hidden);
      descend = n->firstChild() != nullptr;
      if (descend) {
        open.push_back(idx);
      } else {
        elems_.back().end = idx + 1;
      }
    } else if (n->isText()) {
      if (!open.empty() && !elems_[static_cast<std::size_t>(open.back())].has(kDropped)) {
        addText(n->data(), open.back());
      }
    } else if (n->type() == html::NodeType::kDocument) {
      descend = n->firstChild() != nullptr;
    }
    if (descend) {
      n = n->firstChild();
      continue;
    }
    while (n != root && n->nextSibling() == nullptr) {
      n = n->parent();
      if (n->isElement()) {
        elems_[static_cast<std::size_t>(open.back())].end = size();
        open.pop_back();
      }
    }
    if (n == root) break;
    n = n->nextSibling();
  }
  sumUp();
  markSkipLinks();
  markUnlikely();
  markLabels();
  markTeasers();
  markCopies();
  lastChild_.clear();
  controlled_.clear();
}

void Model::open(const html::Node* n, int parent, HiddenElements hidden) {
  Elem e;
  e.node = n;
  e.parent = parent;
  int idx = size();
  const Elem* p = parent >= 0 ? &elems_[static_cast<std::size_t>(parent)] : nullptr;
  if (p != nullptr) e.flags = p->flags & (kDropped | kInLink | kInAnchor | kInFigure | kInCode);
  bool html = n->ns() == html::Namespace::kHtml;
  Tag tag = html ? n->tag() : Tag::kUnknown;
  // An unknown (custom) element is a block, unless it stands inside running
  // text: in a paragraph, a heading or an inline element.
  bool phrasing = p != nullptr && (!p->has(kBlock) || p->node->is(Tag::kP) || p->has(kHeading));
  if (html && isBlockTag(tag) && !(tag == Tag::kUnknown && phrasing)) e.flags |= kBlock;
  if (tag >= Tag::kH1 && tag <= Tag::kH6) e.flags |= kHeading;
  if (tag == Tag::kBody) body_ = idx;

  std::string_view role = text::trimSpace(html::attr(n, "role"));
  // In a listing, classes name a highlighter's tokens ("hljs-comment",
  // "token comment"), not parts of the page.
  std::string_view id = html::attr(n, "id");
  if (!id.empty() && idNamesHeading(n, id)) id = {};
  ClassReading cls = e.has(kInCode) ? ClassReading{} : readClasses(html::attr(n, "class"), id);
  if (tag == Tag::kPre || tag == Tag::kCode || tag == Tag::kListing || tag == Tag::kXmp) e.flags |= kInCode;
  std::string_view itemprop = html::attr(n, "itemprop");
  // A tab panel, or the panel of an accordion that a button opens, is hidden
  // only until it is chosen; a book shows every panel.
  bool panel =
      text::equalNoCase(role, "tabpanel") || (!controlled_.empty() && controlled_.contains(html::attr(n, "id")));
  bool hides = hidden == HiddenElements::kDropped && (isHidden(n) || cls.hidden) && !panel;
  // A footer that is a quotation's own child names the quotation's source.
  bool attribution = tag == Tag::kFooter && p != nullptr && p->node->is(Tag::kBlockquote);
  bool dropTag = html ? isDropTag(tag) && !(tag == Tag::kAside && aboveMain_.contains(n)) && !attribution
                      : n->tag() == Tag::kSvg;
  bool drop = dropTag || hides || isDropRole(role);
  if (drop) e.flags |= kDrop | kDropped;
  if (cls.boilerplate || isBoilerRole(role)) e.flags |= kBoilerplate;
  if (cls.author || itemprop == "author") e.flags |= kAuthor;
  if (cls.metaLine || itemprop == "author" || itemprop == "datePublished" || itemprop == "dateModified") {
    e.flags |= kMetaLine;
  }
  if (cls.content) e.flags |= kContentClass;
  if (cls.caption) e.flags |= kCaption;
  if (cls.hover) e.flags |= kHover;
  if (cls.skip && !cls.boilerplate) e.flags |= kSkipClass;
  if (tag == Tag::kFigure) e.flags |= kInFigure;
  if (tag == Tag::kP && html::hasAttr(n, weights::kVideoAttr)) e.flags |= kVideo;
  if (cls.semantic || tag == Tag::kArticle || tag == Tag::kMain || itemprop == "articleBody" ||
      text::equalNoCase(role, "main") || text::equalNoCase(role, "article")) {
    e.flags |= kSemantic;
  }
  // The link of a video's paragraph is the video itself, not a way off the page.
  if (tag == Tag::kA && !(p != nullptr && p->has(kVideo))) {
    std::string_view href = text::trimSpace(html::attr(n, "href"));
    if (!href.empty()) e.flags |= href[0] == '#' ? kInAnchor : kInLink;
  }
  if (parent >= 0) {
    e.prev = lastChild_[static_cast<std::size_t>(parent)];
    lastChild_[static_cast<std::size_t>(parent)] = idx;
  }
  elems_.push_back(e);
  lastChild_.push_back(-1);
  blockOf_.push_back(e.has(kBlock) || p == nullptr ? idx : blockOf_[static_cast<std::size_t>(parent)]);
}

void Model::addText(std::string_view text, int elem) {
  TextMeasure m = measureText(text);
  if (m.chars == 0) return;
  Elem& e = elems_[static_cast<std::size_t>(elem)];
  e.textHash = mixHash(e.textHash ^ hashText(text));
  Elem& b = elems_[static_cast<std::size_t>(blockOf_[static_cast<std::size_t>(elem)])];
  bool link = e.has(kInLink);
  if (e.has(kInAnchor)) e.anchorChars += m.chars;
  e.chars += m.chars;
  e.punct += m.punct;
  e.commas += m.commas;
  if (link) e.linkChars += m.chars;
  b.ownChars += m.chars;
  b.ownPunct += m.punct;
  b.ownCommas += m.commas;
  if (link) b.ownLinkChars += m.chars;
}

// A skip link jumps over the page's furniture to a place on the same page;
// the word "skip" elsewhere ("skip-item", "skip-lazy") marks an element for
// a script and says nothing about its text.
void Model::markSkipLinks() {
  for (Elem& e : elems_) {
    if (!e.has(kSkipClass)) continue;
    bool ownAnchor = e.has(kInAnchor) && e.node->is(Tag::kA);
    if (ownAnchor || (e.chars > 0 && 2 * e.anchorChars >= e.chars)) e.flags |= kBoilerplate;
  }
}

void Model::markUnlikely() {
  if (elems_.empty()) return;
  double wrapper = weights::kWrapperShare * elems_[static_cast<std::size_t>(body_)].chars;
  for (Elem& e : elems_) {
    if (e.parent >= 0 && elems_[static_cast<std::size_t>(e.parent)].has(kUnlikely)) e.flags |= kUnlikely;
    if (e.has(kBoilerplate) && !e.has(kContentClass) && e.chars < wrapper) e.flags |= kUnlikely;
  }
}

void Model::markLabels() {
  for (Elem& e : elems_) {
    // Only blocks that hold all of their text themselves: a chain of nested
    // blocks reads the text once, at the bottom.
    if (!e.has(kBlock) || e.has(kDropped) || e.ownChars == 0 || e.ownChars != e.chars ||
        e.chars > weights::kLabelMaxChars) {
      continue;
    }
    if (isLabelText(shownText(e.node))) e.flags |= kLabel;
  }
}

// What a text block is, for telling excerpts in lists from running prose.
enum class BlockKind { kTransparent, kProse, kLink, kShort };

void Model::markTeasers() {
  std::vector<int> blocks;
  std::vector<BlockKind> kinds;
  for (int i = 0; i < size(); ++i) {
    const Elem& e = elems_[static_cast<std::size_t>(i)];
    if (!e.has(kBlock) || e.has(kDropped) || e.ownChars == 0) continue;
    double ld = e.ownLinkDensity();
    BlockKind k = BlockKind::kShort;
    if (e.has(kLabel) || e.has(kVideo) || (e.has(kHeading) && ld <= weights::kNavLinkDensity)) {
      k = BlockKind::kTransparent;
    } else if (ld > weights::kNavLinkDensity) {
      k = BlockKind::kLink;
    } else if (e.ownChars >= weights::kProseChars && ld <= weights::kProseMaxLinkDensity) {
      k = BlockKind::kProse;
    }
    if (k == BlockKind::kTransparent) continue;
    blocks.push_back(i);
    kinds.push_back(k);
  }
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (kinds[k] != BlockKind::kProse) continue;
    BlockKind prev = k > 0 ? kinds[k - 1] : BlockKind::kShort;
    BlockKind next = k + 1 < blocks.size() ? kinds[k + 1] : BlockKind::kShort;
    bool alone = prev != BlockKind::kProse && next != BlockKind::kProse;
    if (alone && (prev == BlockKind::kLink || next == BlockKind::kLink)) {
      elems_[static_cast<std::size_t>(blocks[k])].flags |= kTeaser;
    }
  }
}

// Pages built for several screen sizes can hold the same section more than
// once, side by side, and let style sheets show one of them. A sibling with
// the same tag, measures and text digest as one of the few before it is such
// a copy.
void Model::markCopies() {
  for (Elem& e : elems_) {
    if (e.chars < weights::kCopyMinChars || e.has(kDropped)) continue;
    int s = e.prev;
    for (int k = 0; s >= 0 && k < weights::kCopyLookback; ++k, s = elems_[static_cast<std::size_t>(s)].prev) {
      const Elem& o = elems_[static_cast<std::size_t>(s)];
      if (o.node->tag() == e.node->tag() && o.chars == e.chars && o.linkChars == e.linkChars &&
          o.punct == e.punct && o.commas == e.commas && o.textHash == e.textHash && !o.has(kDropped)) {
        e.flags |= kCopy;
        break;
      }
    }
  }
}

void Model::sumUp() {
  for (int i = size() - 1; i > 0; --i) {
    const Elem& e = elems_[static_cast<std::size_t>(i)];
    if (e.parent < 0 || e.has(kDrop)) continue;
    Elem& p = elems_[static_cast<std::size_t>(e.parent)];
    Tag tag = e.node->tag();
    if (e.has(kHasHeading) || e.has(kHeading)) p.flags |= kHasHeading;
    if (e.has(kHasHover) || e.has(kHover)) p.flags |= kHasHover;
    if (e.has(kHasImage) || tag == Tag::kImg || tag == Tag::kPicture) p.flags |= kHasImage;
    if (e.has(kHasMedia) || tag == Tag::kImg || tag == Tag::kFigure || tag == Tag::kPicture || tag == Tag::kUl ||
        tag == Tag::kOl || tag == Tag::kTable) {
      p.flags |= kHasMedia;
    }
    p.textHash += mixHash(e.textHash);
    p.chars += e.chars;
    p.linkChars += e.linkChars;
    p.anchorChars += e.anchorChars;
    p.punct += e.punct;
    p.commas += e.commas;
  }
}

}  // namespace inkfold::extract
