// The sanitizer works on a parsed tree rather than on a token stream: the
// markup is parsed as a body fragment, filtered, and written out again, so
// what it lets through is exactly what a later parse of its output sees.
#include "clean/sanitize.h"

#include <re2/re2.h>

#include <array>
#include <unordered_set>
#include <vector>

#include "clean/anchors.h"
#include "clean/picture_source.h"
#include "clean/tree.h"
#include "codec/base64.h"
#include "html/parse.h"
#include "text/ascii.h"
#include "text/space.h"
#include "url/url.h"

namespace inkfold::clean {

namespace {

// The article policy, built once and only read afterwards.
struct Policy {
  // Elements allowed even without attributes; a and img need one.
  std::unordered_set<std::string_view> bare{
      "p",     "h1",    "h2",     "h3",    "h4",    "h5",    "h6",         "blockquote", "pre",
      "code",  "em",    "strong", "b",     "i",     "u",     "s",          "sub",        "sup",
      "small", "abbr",  "cite",   "q",     "ul",    "ol",    "li",         "dl",         "dt",
      "dd",    "table", "thead",  "tbody", "tfoot", "tr",    "th",         "td",         "hr",
      "br",    "span",  "div",    "aside", "figure", "figcaption", "caption", "del",     "ins",
      "kbd",   "mark"};
  // Block elements outside the list: unwrapping one that holds text of its
  // own would run that text into its neighbours' ("end.Start"), so such an
  // element becomes a div instead.
  std::unordered_set<std::string_view> blocks{"address", "article", "center", "details", "dialog", "dir",
                                              "fieldset", "footer", "form", "header", "hgroup", "legend",
                                              "listing", "main", "menu", "nav", "search", "section", "summary"};
  // Elements removed together with everything inside them.
  std::unordered_set<std::string_view> dropped{"frame",    "frameset", "iframe", "noembed",
                                               "noframes", "noscript", "nostyle", "object",
                                               "script",   "style",    "title"};
  RE2 span{"^[1-9][0-9]{0,2}$", RE2::Quiet};
  RE2 ordinal{"^-?[0-9]{1,9}$", RE2::Quiet};
  RE2 numbering{"^[1aAiI]$", RE2::Quiet};
  RE2 lang{"^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{1,8})*$", RE2::Quiet};
  RE2 dir{"^(ltr|rtl|auto)$", RE2::Quiet};
  // Relative references are checked by resolving them against this.
  url::URL relativeBase = *url::Parse("https://relative.inkfold.invalid/");
};

const Policy& policy() {
  static const Policy p;
  return p;
}

constexpr std::array<std::string_view, 5> kInlineImageTypes = {"image/gif", "image/jpeg", "image/png",
                                                               "image/svg+xml", "image/webp"};

// Blanks and control characters have no place in an address outside data:.
bool hasBlankOrControl(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return true;
  }
  return false;
}

std::optional<std::string> cleanInlineImage(std::string_view v) {
  if (v.size() < 5 || text::lowerAscii(v.substr(0, 5)) != "data:") return std::nullopt;
  std::string_view rest = v.substr(5);
  for (std::string_view type : kInlineImageTypes) {
    std::string head = std::string(type) + ";base64,";
    if (!rest.starts_with(head)) continue;
    // Encoded pictures are often wrapped in lines; the line breaks are not data.
    std::string payload;
    for (char c : rest.substr(head.size())) {
      if (c != '\r' && c != '\n') payload += c;
    }
    if (payload.find_first_of("?#") != std::string::npos) return std::nullopt;
    if (!codec::DecodeBase64(payload, codec::Alphabet::kStandard, codec::Padding::kWith)) {
      return std::nullopt;
    }
    return "data:" + head + payload;
  }
  return std::nullopt;
}

// The value to keep for attribute a of the allowed element named el, or
// nullopt to drop the attribute.
std::optional<std::string> cleanAttr(std::string_view el, const html::Attribute& a) {
  const Policy& p = policy();
  if (!a.ns.empty()) return std::nullopt;
  const std::string& k = a.key;
  if (k == "lang") return RE2::FullMatch(a.value, p.lang) ? std::optional(a.value) : std::nullopt;
  if (k == "dir") return RE2::FullMatch(a.value, p.dir) ? std::optional(a.value) : std::nullopt;
  if (k == "id") return isChapterId(a.value) ? std::optional(a.value) : std::nullopt;
  if (el == "a" && k == "href") return cleanAddress(a.value, AddressUse::kLink);
  if (el == "img" && k == "src") return cleanAddress(a.value, AddressUse::kPicture);
  if ((el == "img" && k == "alt") || (el == "abbr" && k == "title")) return a.value;
  // The size a picture declares; the tidy passes keep it only for a small one in a line of text.
  if (el == "img" && (k == "width" || k == "height")) {
    auto pixels = pixelLength(a.value);
    return pixels ? std::optional(std::to_string(*pixels)) : std::nullopt;
  }
  if ((el == "th" || el == "td") && (k == "colspan" || k == "rowspan")) {
    return RE2::FullMatch(a.value, p.span) ? std::optional(a.value) : std::nullopt;
  }
  // A list's numbering: where it starts, which way it runs, which figures it uses.
  if ((el == "ol" && k == "start") || (el == "li" && k == "value")) {
    std::string_view v = text::trimSpace(a.value);
    return RE2::FullMatch(v, p.ordinal) ? std::optional(std::string(v)) : std::nullopt;
  }
  if (el == "ol" && k == "type") return RE2::FullMatch(a.value, p.numbering) ? std::optional(a.value) : std::nullopt;
  if (el == "ol" && k == "reversed") return "reversed";  // XHTML spells a boolean attribute out
  return std::nullopt;
}

void cleanAttrs(html::Node* el, std::string_view name) {
  // An item's number means something only in a numbered list.
  const bool numbered = el->parent() != nullptr && el->parent()->is(html::Tag::kOl);
  std::vector<html::Attribute> kept;
  for (const html::Attribute& a : el->attrs()) {
    if (name == "li" && a.key == "value" && !numbered) continue;
    if (auto v = cleanAttr(name, a)) kept.push_back(html::Attribute{"", a.key, std::move(*v)});
  }
  el->attrs() = std::move(kept);
}

// True when el has text or an inline element as a direct child: content
// that needs a block around it to stay apart from its neighbours.
bool holdsInline(const html::Node* el) {
  static const std::unordered_set<std::string_view> kBlockChildren{
      "p",  "h1",  "h2",    "h3",    "h4",    "h5",    "h6",    "blockquote", "pre",     "ul",   "ol",
      "dl", "div", "table", "aside", "figure", "hr",   "section", "article", "header", "footer", "main",
      "nav", "address", "center", "details", "form", "fieldset", "hgroup", "menu"};
  for (const html::Node* c = el->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isText() && !text::trimSpace(c->data()).empty()) return true;
    if (c->isElement() && !kBlockChildren.contains(text::lowerAscii(c->name()))) return true;
  }
  return false;
}

// A footer that is a quotation's own child names its source; anywhere else
// a footer is the page's furniture, or a block without meaning in a book.
bool isAttribution(const html::Node* n, std::string_view name) {
  return name == "footer" && n->parent() != nullptr && n->parent()->is(html::Tag::kBlockquote);
}

}  // namespace

std::optional<std::string> cleanAddress(std::string_view value, AddressUse use) {
  std::string_view v = text::trimSpace(value);
  if (v.empty()) return std::nullopt;
  std::string scheme = url::SchemeOf(v);
  if (scheme == "data") return use == AddressUse::kPicture ? cleanInlineImage(v) : std::nullopt;
  if (hasBlankOrControl(v)) return std::nullopt;
  if (scheme.empty()) {
    if (!url::Parse(v, &policy().relativeBase)) return std::nullopt;
    return std::string(v);
  }
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
  auto u = url::Parse(v);
  if (!u) return std::nullopt;
  return u->Href();
}

void sanitizeTree(html::Node* root) {
  const Policy& p = policy();
  std::vector<html::Node*> drop, strip;
  std::vector<std::pair<html::Node*, std::string>> kept;
  forEachNode(root, [&](html::Node* n) {
    if (n == root || n->isText()) return true;
    if (!n->isElement()) {  // comments (and doctypes, which a fragment never has)
      drop.push_back(n);
      return false;
    }
    std::string name = text::lowerAscii(n->name());
    if (p.dropped.contains(name)) {
      drop.push_back(n);
      return false;
    }
    if (p.bare.contains(name) || name == "a" || name == "img" || isAttribution(n, name)) {
      kept.emplace_back(n, std::move(name));
    } else {
      strip.push_back(n);
    }
    return true;
  });
  for (html::Node* n : drop) n->detach();
  for (auto& [n, name] : kept) {
    cleanAttrs(n, name);
    if ((name == "a" || name == "img") && n->attrs().empty()) strip.push_back(n);
  }
  for (html::Node* n : strip) {
    std::string id(html::attr(n, "id"));
    if (!isChapterId(id)) id.clear();
    if (p.blocks.contains(text::lowerAscii(n->name())) && holdsInline(n)) {
      n->rename("div");
      n->attrs().clear();
      if (!id.empty()) html::setAttr(n, "id", id);
      continue;
    }
    // A link's target stays where it was: at the start of what the element held.
    html::Node* heir = firstElement(n);
    if (!id.empty() && heir != nullptr && !html::hasAttr(heir, "id")) html::setAttr(heir, "id", id);
    unwrap(n);
  }
}

core::Result<std::string> sanitize(std::string_view markup) {
  html::Document scratch;
  INKFOLD_TRY(std::vector<html::Node*> nodes, html::parseFragment(markup, scratch));
  html::Node* holder = scratch.createElement(html::Tag::kBody);
  for (html::Node* n : nodes) holder->appendChild(n);
  sanitizeTree(holder);
  return renderChildren(holder);
}

}  // namespace inkfold::clean
