// The rewrite of one content document: parse leniently as XHTML, force UTF-8
// in meta elements, add the style fix and wrapper divisions, wrap every
// sentence in a numbered koboSpan, add the extra styles, drop U+FFFD and write
// polyglot XHTML.
#include "content.h"

#include <algorithm>

#include "core/format.h"
#include "html/html.h"
#include "text/ascii.h"
#include "text/mime.h"
#include "text/unicode.h"

namespace inkfold::kepub {

const std::string_view kHyphenateClass = "kepub-hyphenate";
const std::string_view kHyphenateStyle =
    "* {-webkit-hyphens: auto; -moz-hyphens: auto; hyphens: auto; -webkit-hyphenate-limit-after: 3; "
    "-webkit-hyphenate-limit-before: 3; -webkit-hyphenate-limit-lines: 2;}\n"
    "h1, h2, h3, h4, h5, h6, td {-moz-hyphens: none !important; -webkit-hyphens: none !important; "
    "hyphens: none !important;}";

namespace {

using html::Node;
using html::Tag;

constexpr std::string_view kStyleFix = "div#book-inner { margin-top: 0; margin-bottom: 0;}";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isTokenByte(unsigned char c) {
  constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";
  return c > 0x20 && c < 0x7F && kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

// One parameter value after "name": "=" and a token or a quoted string, or,
// for a value with non-ASCII bytes, "*=utf-8''" and its RFC 2231 encoding.
void appendParamValue(std::string& out, std::string_view value) {
  auto all = [&value](auto pred) { return std::all_of(value.begin(), value.end(), [&](char c) { return pred(c); }); };
  if (!all([](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out += "*=utf-8''";
    for (unsigned char c : value) {
      if (isTokenByte(c) && c != '*' && c != '\'' && c != '%') {
        out += static_cast<char>(c);
        continue;
      }
      out += '%';
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 15];
    }
  } else if (!value.empty() && all([](char c) { return isTokenByte(static_cast<unsigned char>(c)); })) {
    out += '=';
    out += value;
  } else {
    out += "=\"";
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
}

// A media type written back: the type, then each parameter in name order.
std::string formatMediaType(const text::MediaType& mt) {
  std::string out = mt.type;
  for (const auto& [name, value] : mt.params) {
    out += "; ";
    out += name;
    appendParamValue(out, value);
  }
  return out;
}

// Makes every meta element in head declare UTF-8, the only encoding the
// output is written in.
void forceUtf8(Node* head) {
  for (Node* n : html::elements(head)) {
    if (!n->is(Tag::kMeta)) continue;
    for (html::Attribute& a : n->attrs()) {
      if (a.key == "charset" && !text::equalNoCase(a.value, "UTF-8")) a.value = "UTF-8";
    }
    if (!text::equalNoCase(html::attr(n, "http-equiv"), "content-type")) continue;
    auto mt = text::parseMediaType(html::attr(n, "content"));
    if (!mt) continue;
    auto charset = mt->params.find("charset");
    if (charset == mt->params.end() || text::equalNoCase(charset->second, "utf-8")) continue;
    charset->second = "utf-8";
    html::setAttr(n, "content", formatMediaType(*mt));
  }
}

void appendStyle(html::Document& doc, Node* head, std::string_view className, std::string_view css) {
  Node* style = doc.createElement(Tag::kStyle);
  style->attrs().push_back({"", "type", "text/css"});
  style->attrs().push_back({"", "class", std::string(className)});
  style->appendChild(doc.createText(css));
  head->appendChild(style);
}

Node* firstChildWithId(Node* parent, std::string_view id) {
  for (Node* c = parent->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isElement() && html::attr(c, "id") == id) return c;
  }
  return nullptr;
}

// Wraps the body's content in div#book-columns > div#book-inner unless the
// body already holds that pair.
void wrapBody(html::Document& doc, Node* body) {
  for (Node* c = body->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isElement() && html::attr(c, "id") == "book-columns" && firstChildWithId(c, "book-inner") != nullptr) return;
  }
  Node* inner = doc.createElement(Tag::kDiv);
  inner->attrs().push_back({"", "id", "book-inner"});
  while (Node* c = body->firstChild()) inner->appendChild(c);
  Node* columns = doc.createElement(Tag::kDiv);
  columns->attrs().push_back({"", "id", "book-columns"});
  columns->appendChild(inner);
  body->appendChild(columns);
}

bool hasClassWord(const Node* n, std::string_view word) {
  std::string_view cls = html::attr(n, "class");
  constexpr std::string_view kSpace = " \t\n\f\r";
  std::size_t i = 0;
  while (i < cls.size()) {
    std::size_t start = cls.find_first_not_of(kSpace, i);
    if (start == std::string_view::npos) break;
    std::size_t end = std::min(cls.find_first_of(kSpace, start), cls.size());
    if (cls.substr(start, end - start) == word) return true;
    i = end;
  }
  return false;
}

bool hasKoboSpans(Node* body) {
  bool found = false;
  html::walk(body, [&](Node* n) {
    if (n == body || !hasClassWord(n, "koboSpan")) return html::Visit::kContinue;
    found = true;
    return html::Visit::kStop;
  });
  return found;
}

// The node after n in document order below root, entering n's children only
// when descend is set; nullptr at the end.
Node* successor(Node* n, Node* root, bool descend) {
  if (descend && n->firstChild() != nullptr) return n->firstChild();
  while (n != root && n->nextSibling() == nullptr) n = n->parent();
  return n == root ? nullptr : n->nextSibling();
}

enum class Role { kParagraph, kSkip, kImage, kOther };

Role roleOf(const Node* n) {
  if (n->name() == "math" || n->name() == "svg") return Role::kSkip;
  if (n->ns() != html::Namespace::kHtml) return Role::kOther;
  switch (n->tag()) {
    case Tag::kP: case Tag::kUl: case Tag::kOl: case Tag::kTable:
    case Tag::kH1: case Tag::kH2: case Tag::kH3: case Tag::kH4: case Tag::kH5: case Tag::kH6:
      return Role::kParagraph;
    case Tag::kAudio: case Tag::kScript: case Tag::kVideo: case Tag::kMath: case Tag::kPre: case Tag::kStyle:
    case Tag::kSvg:
      return Role::kSkip;
    case Tag::kImg:
      return Role::kImage;
    default:
      return Role::kOther;
  }
}

bool hasNonSpace(std::string_view s) {
  bool found = false;
  text::forEachCodePoint(s, [&](char32_t cp) { found = found || !text::isUnicodeSpace(cp); });
  return found;
}

// Numbers paragraphs and sentences while it wraps them in koboSpans.
class Spanner {
 public:
  explicit Spanner(html::Document& doc) : doc_(doc) {}

  void run(Node* body) {
    Node* n = body->firstChild();
    while (n != nullptr) {
      if (n->isText()) {
        Node* next = successor(n, body, false);
        spanText(n);
        n = next;
        continue;
      }
      if (!n->isElement()) {
        n = successor(n, body, false);
        continue;
      }
      switch (roleOf(n)) {
        case Role::kParagraph:
          newParagraph_ = true;
          n = successor(n, body, true);
          break;
        case Role::kSkip:
          n = successor(n, body, false);
          break;
        case Role::kImage:
          n = successor(spanImage(n), body, false);
          break;
        case Role::kOther:
          n = successor(n, body, true);
          break;
      }
    }
  }

 private:
  Node* newSpan() {
    Node* span = doc_.createElement(Tag::kSpan);
    span->attrs().push_back({"", "class", "koboSpan"});
    span->attrs().push_back({"", "id", core::format("kobo.%d.%d", {paragraph_, sentence_})});
    return span;
  }

  // Puts img inside a span that starts a new paragraph; returns the span.
  Node* spanImage(Node* img) {
    ++paragraph_;
    sentence_ = 1;
    newParagraph_ = false;
    Node* span = newSpan();
    img->parent()->insertBefore(span, img);
    span->appendChild(img);
    return span;
  }

  // Replaces the text node t by its sentences, each in a span unless it is
  // only white space outside a p.
  void spanText(Node* t) {
    Node* parent = t->parent();
    const bool inP = parent->is(Tag::kP);
    for (std::string_view s : splitSentences(t->data())) {
      if (!inP && !hasNonSpace(s)) {
        parent->insertBefore(doc_.createText(s), t);
        continue;
      }
      if (newParagraph_) {
        ++paragraph_;
        sentence_ = 1;
        newParagraph_ = false;
      } else {
        ++sentence_;
      }
      Node* span = newSpan();
      span->appendChild(doc_.createText(s));
      parent->insertBefore(span, t);
    }
    parent->removeChild(t);
  }

  html::Document& doc_;
  std::uint64_t paragraph_ = 0;
  std::uint64_t sentence_ = 0;
  bool newParagraph_ = false;
};

// Deletes every U+FFFD from the text nodes below root.
void dropReplacementChars(Node* root) {
  for (Node* n = root; n != nullptr; n = successor(n, root, true)) {
    if (!n->isText()) continue;
    std::string& d = n->data();
    for (std::size_t at = d.find(kReplacement); at != std::string::npos; at = d.find(kReplacement, at)) {
      d.erase(at, kReplacement.size());
    }
  }
}

bool lacksAttr(const Node* n, std::string_view ns, std::string_view key) {
  return std::none_of(n->attrs().begin(), n->attrs().end(),
                      [&](const html::Attribute& a) { return a.ns == ns && a.key == key; });
}

bool usesXlink(Node* n) {
  bool found = false;
  html::walk(n, [&](Node* e) {
    for (const html::Attribute& a : e->attrs()) found = found || a.ns == "xlink";
    return found ? html::Visit::kStop : html::Visit::kContinue;
  });
  return found;
}

// Gives script its type and svg and math their namespace declarations (and
// xlink's, when used), so that the output reads as XML. The html element's
// and style's are added by the serializer.
void declareForXml(Node* root) {
  for (Node* n : html::elements(root)) {
    if (n->is(Tag::kScript) && lacksAttr(n, "", "type")) n->attrs().push_back({"", "type", "text/javascript"});
    if (n->ns() == html::Namespace::kMathMl && n->name() == "math" && lacksAttr(n, "", "xmlns")) {
      n->attrs().push_back({"", "xmlns", "http://www.w3.org/1998/Math/MathML"});
    }
    if (n->ns() != html::Namespace::kSvg || n->name() != "svg") continue;
    if (lacksAttr(n, "", "xmlns")) n->attrs().push_back({"", "xmlns", "http://www.w3.org/2000/svg"});
    if (lacksAttr(n, "xmlns", "xlink") && usesXlink(n)) {
      n->attrs().push_back({"xmlns", "xlink", "http://www.w3.org/1999/xlink"});
    }
  }
}

}  // namespace

core::Result<std::string> transformContent(std::string_view doc, const ContentSettings& settings) {
  auto parsed = html::parseDocument(doc, html::ParseMode::kXhtml);
  if (!parsed) return core::fail(core::errorf("parse html: %w", {parsed.error()}));
  html::Document& tree = *parsed;
  Node* head = tree.head();
  Node* body = tree.body();
  if (head == nullptr || body == nullptr) return core::fail(core::newError("parse html: no head or body"));

  forceUtf8(head);
  appendStyle(tree, head, "kobostylehacks", kStyleFix);
  wrapBody(tree, body);
  if (!hasKoboSpans(body)) Spanner(tree).run(body);
  for (const ExtraStyle& style : settings.extraStyles) appendStyle(tree, head, style.className, style.text);
  dropReplacementChars(tree.root());
  declareForXml(tree.root());

  auto out = html::renderXhtml(tree.root());
  if (!out) return core::fail(core::errorf("render html: %w", {out.error()}));
  return std::move(*out);
}

}  // namespace inkfold::kepub
