// What a page says about itself: one walk gathers meta tags, the title, h1
// headings, JSON-LD objects, author links, bylines and dates; then each field
// takes the first of its sources, in this order, that gives a usable value:
//
//   title        the page's h1 when it matches the head's title (a lone h1 that
//                shares words with it, or of several the one closest to it),
//                unless it is only loosely like it and an h2 is the head's
//                title; else og:title, JSON-LD headline, twitter:title,
//                <title>, a lone h1 - without the site's name
//   author       JSON-LD author of the article object; author meta tags;
//                rel=author, itemprop=author and links to an author's page;
//                byline classes; a block that starts "By " (or a "Written by"
//                label and the element after it) and reads as names; then an
//                organisation that the JSON-LD or meta tags name as the author;
//                then the site's name; last, the names the footer's copyright
//                line gives
//   published    JSON-LD datePublished and dateCreated; publication meta tags
//                (unless the date shown by the headline is days earlier);
//                microdata datePublished on a shown element;
//                <time pubdate>; a date in the address; a short date line
//                after the first h1 or the first byline; other <time>; date-
//                classed elements; a short date line before the first h1;
//                a publication date in a script's data; the first line of a
//                few words anywhere that is a date (a day, or a month and
//                year); the modified dates
//   site name    og:site_name; JSON-LD publisher; application-name
//   description  og:description, description, twitter:description; JSON-LD
//   language     <html lang>; language meta tags; JSON-LD inLanguage
//   image        og:image, og:image:url, twitter:image, twitter:image:src;
//                JSON-LD image (absolute http or https addresses only)
//
// The JSON-LD article object is the first object with an article type; a
// review only when there is none.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "extract/extract.h"
#include "extract/date.h"
#include "extract/json.h"
#include "extract/model.h"
#include "extract/names.h"
#include "text/ascii.h"
#include "text/space.h"

namespace inkfold::extract {
namespace {

using nlohmann::json;
using html::Node;
using html::Tag;

// How many bylines, dates and headings the walk keeps: the first few decide.
constexpr std::size_t kMaxGathered = 8;
// Byline and date texts longer than this are not bylines or dates.
constexpr std::size_t kMaxLineBytes = 200;
// An author box (name, then a biography) is read up to this many bytes.
constexpr std::size_t kMaxBoxBytes = 2000;
// A date line next to the headline is short ("Published March 3, 2024").
constexpr std::size_t kMaxDateLineBytes = 80;
// How many elements after the first h1 are looked at for a date line, and
// how many short texts before it are kept.
constexpr int kElementsAfterHeadline = 40;
constexpr std::size_t kTextsBeforeHeadline = 6;
// A site's name longer than this many words is a description, not a name.
constexpr int kMaxSiteAuthorWords = 5;
// How many elements after the first byline or author link are looked at for
// a date line ("Jo Roe · March 3, 2024").
constexpr int kElementsAfterByline = 12;
// A line of this many words at most that holds a date is a date line
// wherever it stands ("Last updated: November 13, 2025").
constexpr int kMaxDateLineWords = 5;
// A month and year alone are a date line in fewer words ("Last updated: June
// 2022"); with more they are as often a title ("Quay notes June 2022 Update").
constexpr int kMaxMonthLineWords = 4;
// Similarity (shared words over all words) a heading needs with the head's
// title to be taken as the headline: a lone h1, or the best of several.
constexpr double kLoneHeadingLikeness = 0.1;
constexpr double kHeadingLikeness = 0.2;
// Below this likeness an h1 gives way to an h2 that is the head's title.
constexpr double kSureHeadingLikeness = 0.5;
// Card tags carry a few labelled values ("twitter:label1" to "twitter:label4").
constexpr int kMaxCardLabels = 4;
// Headings longer than this are not headlines.
constexpr std::size_t kMaxHeadlineBytes = 200;
// Words an h1 may add around the head's title and still be that title.
constexpr int kMaxHeadlinePadWords = 4;

struct Facts {
  std::unordered_map<std::string, std::string> meta;  // lower-cased key -> first non-empty value
  std::string title;
  std::string lang;
  std::vector<std::string> h1s;
  std::vector<std::string> h2s;  // the first few, for a headline set as an h2
  std::deque<json> docs;
  std::vector<const json*> objects;  // JSON-LD objects with a type, in page order
  std::vector<std::string> authorLinks, bylines;
  std::vector<std::string> citationAuthors;
  std::vector<std::string> byLines;  // blocks whose text starts "By " or "Written by ", whatever their class
  std::vector<std::string> headlineByLines;  // those among the elements after the first h1
  std::vector<std::string> pubTimes, times, dateTexts;
  std::vector<std::string> scriptDates;  // publication dates in scripts' data
  // Short texts of elements around the first h1: a date line is usually there.
  std::vector<std::string> beforeHeadline, afterHeadline;
  int afterHeadlineBudget = -1;  // elements still to look at after the first h1; -1 before it
  std::vector<std::string> afterByline;
  int afterBylineBudget = -1;  // the same after the first byline or author link
  std::string dateLine;  // the first date line anywhere on the page
  std::string copyright;  // the last short "© 2025 Jo Roe" line: the footer's, not a photo's credit
};

std::string str(const json& v) {
  return v.is_string() ? std::string(text::trimSpace(v.get_ref<const std::string&>())) : "";
}

std::string memberStr(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v != nullptr ? str(*v) : "";
}

// The "name" of an object, or of the typed object its "@id" points to
// (graphs name a person once and refer to it elsewhere).
std::string objectName(const json& v, const std::vector<const json*>& linked) {
  std::string name = memberStr(v, "name");
  std::string id = memberStr(v, "@id");
  if (!name.empty() || id.empty()) return name;
  for (const json* o : linked) {
    if (memberStr(*o, "@id") == id) return memberStr(*o, "name");
  }
  return "";
}

// Names in a JSON-LD value: a text, an object's "name" (its own or that of
// the object in linked it refers to), or a list of those.
std::string names(const json& v, const std::vector<const json*>& linked = {}) {
  if (v.is_string()) return str(v);
  if (v.is_object()) return objectName(v, linked);
  std::string out;
  if (v.is_array()) {
    for (const json& e : v) {
      std::string n = e.is_array() ? "" : names(e, linked);
      if (n.empty() || n.starts_with("http")) continue;
      if (!out.empty()) out += ", ";
      out += n;
    }
  }
  return out;
}

// An image address in a JSON-LD value: a text, an object's "url" or
// "contentUrl", or the first of a list that gives one.
std::string imageAddress(const json& v) {
  if (v.is_string()) return str(v);
  if (v.is_object()) {
    std::string a = memberStr(v, "url");
    return a.empty() ? memberStr(v, "contentUrl") : a;
  }
  if (v.is_array()) {
    for (const json& e : v) {
      if (std::string a = e.is_array() ? "" : imageAddress(e); !a.empty()) return a;
    }
  }
  return "";
}

bool isArticleType(std::string_view t) {
  return t.ends_with("Article") || t == "BlogPosting" || t == "LiveBlogPosting" ||
         t == "SocialMediaPosting" || t == "Report" || t.ends_with("Review");
}

bool hasArticleType(const json& obj) {
  const json* t = member(obj, "@type");
  if (t == nullptr) return false;
  if (t->is_string()) return isArticleType(t->get_ref<const std::string&>());
  if (t->is_array()) {
    for (const json& e : *t) {
      if (e.is_string() && isArticleType(e.get_ref<const std::string&>())) return true;
    }
  }
  return false;
}

bool classHas(const Node* n, std::initializer_list<std::string_view> words) {
  std::string c = text::lowerAscii(html::attr(n, "class"));
  c += ' ';
  c += text::lowerAscii(html::attr(n, "id"));
  for (std::string_view w : words) {
    if (c.find(w) != std::string::npos) return true;
  }
  return false;
}

bool relHas(const Node* n, std::string_view token) {
  std::string rel = text::lowerAscii(html::attr(n, "rel"));
  std::string_view r = rel;
  while (!r.empty()) {
    std::size_t sp = r.find_first_of(" \t\n\f\r");
    if (r.substr(0, sp) == token) return true;
    r = sp == std::string_view::npos ? "" : r.substr(sp + 1);
  }
  return false;
}

void push(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && list.size() < kMaxGathered) list.push_back(std::move(value));
}

// The text of a short element, block boundaries marked with " | "; "" when it is long.
std::string shortText(const Node* n) { return lineText(n, kMaxLineBytes); }

// The first line of an element's text: all of a short text, else the text
// before the first block inside it ("Jo Roe" of an author box that goes on
// with a biography).
std::string firstLine(const Node* n) {
  if (std::string t = shortText(n); !t.empty()) return t;
  std::string all = lineText(n, kMaxBoxBytes);
  std::size_t end = all.find(" | ");
  return end == std::string::npos || end > kMaxLineBytes ? "" : all.substr(0, end);
}

// True when the first text inside n (comments and blank text skipped) starts
// with "By " or "Written by ": a byline however the page classes it.
bool startsByline(const Node* n) {
  for (const Node* c = n->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->type() == html::NodeType::kComment) continue;
    if (!c->isText()) return false;
    std::string t = text::lowerAscii(text::trimSpace(c->data()));
    if (t.empty()) continue;
    return t.starts_with("by ") || t.starts_with("by:") || t.starts_with("written by") || t == "by";
  }
  return false;
}

// The first text below n that is not blank, reached through first children
// (a few levels down at most); "" when there is none that near.
std::string_view leadingText(const Node* n) {
  const Node* c = n->firstChild();
  for (int depth = 0; c != nullptr && depth < 4;) {
    if (c->isText()) {
      if (std::string_view t = text::trimSpace(c->data()); !t.empty()) return t;
    } else if (c->isElement()) {
      c = c->firstChild();
      ++depth;
      continue;
    }
    c = c->nextSibling();
  }
  return "";
}

// True when n's whole text is a byline's label ("Written by", "Author:"):
// the names are in the element after it.
bool isBylineLabel(const Node* n) {
  // Most blocks start with other words: a look at the first text spares
  // reading the whole block.
  std::string_view lead = leadingText(n);
  if (lead.empty() || lead.size() > 24) return false;
  std::string first = text::lowerAscii(lead.substr(0, lead.find(' ')));
  if (first != "by" && first != "by:" && first != "written" && first != "posted" && first != "author" &&
      first != "author:" && first != "authored" && first != "article" && first != "words" &&
      first != "contributors:" && first != "contributor:" && first != "author(s)" && first != "author(s):") {
    return false;
  }
  std::string t = text::lowerAscii(lineText(n, 24));
  while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
  return t == "by" || t == "written by" || t == "posted by" || t == "author" || t == "authored by" ||
         t == "article by" || t == "words by" || t == "contributors" || t == "contributor" ||
         t == "author(s)";
}

// What follows a byline's label: the text right after it in the same
// element ("<b>Contributors:</b> Jo Roe"), else the next element's text.
std::string textAfter(const Node* label) {
  for (const Node* s = label->nextSibling(); s != nullptr; s = s->nextSibling()) {
    if (s->isElement()) return shortText(s);
    std::string_view t = s->isText() ? text::trimSpace(s->data()) : "";
    if (std::any_of(t.begin(), t.end(), text::isAsciiLetter)) {
      return std::string(t.substr(0, kMaxLineBytes));
    }
  }
  return "";
}

// Inline elements that hold a byline or its label as often as blocks do:
// "<span>By</span><span>Jo Roe</span>", "<span>By <a>Jo Roe</a></span>".
bool isBylinePart(Tag t) { return t == Tag::kSpan || t == Tag::kStrong || t == Tag::kB || t == Tag::kEm || t == Tag::kSmall; }

// True for a link to an author's page ("/author/jo-roe/"), as most
// publishing systems make them.
bool linksAuthorPage(const Node* n) {
  std::string href = text::lowerAscii(html::attr(n, "href"));
  return href.find("/author/") != std::string::npos || href.find("/authors/") != std::string::npos;
}

// The text of a heading without what is not its words: buttons, scripts,
// elements marked hidden (a tooltip kept for later) and links that are only
// a symbol (a permalink's "¶" or "#").
std::string headingText(const Node* h) {
  std::string out;
  const Node* c = h->firstChild();
  // Bounded like the byline texts: a huge heading is no headline anyway.
  for (std::size_t steps = 0; c != nullptr && steps <= 4 * kMaxHeadlineBytes; ++steps) {
    bool skip = c->isElement() && (c->ns() != html::Namespace::kHtml || c->is(Tag::kButton) || c->is(Tag::kScript) ||
                                   c->is(Tag::kStyle) || c->is(Tag::kTemplate) || html::hasAttr(c, "hidden"));
    if (c->isText()) out += c->data();
    if (c->isElement() && (c->is(Tag::kBr) || isBlockTag(c->tag()))) out += ' ';  // "Weekend<br>Coding"
    if (out.size() > 2 * kMaxHeadlineBytes) return "";
    if (!skip && c->firstChild() != nullptr) {
      c = c->firstChild();
      continue;
    }
    while (c != h && c->nextSibling() == nullptr) c = c->parent();
    c = c == h ? nullptr : c->nextSibling();
  }
  if (c != nullptr) return "";
  std::string text = text::collapseSpace(out);
  for (std::string_view mark : {"\xC2\xB6", "#", "\xC2\xA7"}) {
    if (text.ends_with(mark)) text = text::collapseSpace(text.substr(0, text.size() - mark.size()));
  }
  return text.size() <= kMaxHeadlineBytes ? text : "";
}

// The text directly inside n (not its elements'), when it is short. Pieces
// on either side of an element stay apart ("May 2, 2024<span> · </span>8 min
// read" must not read as the year 20248).
std::string ownText(const Node* n) {
  std::string out;
  for (const Node* c = n->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isText()) out += c->data();
    if (c->isElement()) out += ' ';
    if (out.size() > 2 * kMaxDateLineBytes) return "";
  }
  out = text::collapseSpace(out);
  return out.size() <= kMaxDateLineBytes ? out : "";
}

// The first publication date a script's data gives under a common key
// ("datePublished": "2024-03-01T..."), for pages that render in the browser.
// One pass over the script for the part all the keys share.
std::string scriptDate(std::string_view script) {
  static constexpr std::string_view kKeys[] = {"datePublished", "publishedAt",  "publishedDate",
                                               "publishDate",   "published_at", "date_published"};
  for (std::size_t at = script.find("ublish"); at != std::string_view::npos; at = script.find("ublish", at + 1)) {
    std::size_t open = script.rfind('"', at), close = script.find('"', at);
    if (open == std::string_view::npos || close == std::string_view::npos || at - open > 7) continue;
    std::string_view key = script.substr(open + 1, close - open - 1);
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) continue;
    std::string_view rest = script.substr(close + 1, 48);
    std::size_t q = rest.find('"');
    if (q == std::string_view::npos || text::trimSpace(rest.substr(0, q)) != ":") continue;
    rest = rest.substr(q + 1);
    std::string value(rest.substr(0, rest.find('"')));
    if (!value.empty()) return value;
  }
  return "";
}

// The date a microdata element gives: its datetime or content attribute, else its short text.
std::string microdataDate(const Node* n) {
  for (const char* a : {"datetime", "content"}) {
    if (std::string_view v = text::trimSpace(html::attr(n, a)); !v.empty()) return std::string(v);
  }
  return shortText(n);
}

// True for an element the page hides from readers (a menu's label, a template).
bool isHidden(const Node* n) { return html::hasAttr(n, "hidden") || html::attr(n, "aria-hidden") == "true"; }

void readMeta(const Node* n, Facts& f) {
  std::string value(text::trimSpace(html::attr(n, "content")));
  if (value.empty()) return;
  for (const char* k : {"property", "name", "itemprop", "http-equiv"}) {
    std::string key = text::lowerAscii(text::trimSpace(html::attr(n, k)));
    // Scholarly pages name each author in a tag of their own.
    if (key == "citation_author" && f.citationAuthors.size() < kMaxGathered) f.citationAuthors.push_back(value);
    if (!key.empty()) f.meta.emplace(std::move(key), value);
  }
}

void readScript(const Node* n, Facts& f) {
  if (text::lowerAscii(html::attr(n, "type")).find("ld+json") == std::string::npos) {
    for (const Node* c = n->firstChild(); c != nullptr && f.scriptDates.empty(); c = c->nextSibling()) {
      if (c->isText()) push(f.scriptDates, scriptDate(c->data()));
    }
    return;
  }
  std::optional<json> doc = parseJson(html::text(n));
  if (!doc) return;
  f.docs.push_back(std::move(*doc));
  for (const json* o : typedObjects(f.docs.back())) f.objects.push_back(o);
}

// Short texts before the first h1 (the last few) and after it (the first
// few), and after the first byline.
void readNearHeadline(const Node* n, Facts& f) {
  if (f.afterBylineBudget > 0) {
    --f.afterBylineBudget;
    push(f.afterByline, ownText(n));
  }
  if (f.afterHeadlineBudget == 0) return;
  std::string t = ownText(n);
  if (f.afterHeadlineBudget < 0) {
    if (t.empty()) return;
    if (f.beforeHeadline.size() == kTextsBeforeHeadline) f.beforeHeadline.erase(f.beforeHeadline.begin());
    f.beforeHeadline.push_back(std::move(t));
    return;
  }
  --f.afterHeadlineBudget;
  push(f.afterHeadline, std::move(t));
}

// The first short line on the page that is mostly a date, with a day or only
// a month and year ("June 2022"); a heading's month and year names what it
// is about ("Best laptops of March 2025"), not when it was written. Links
// are left out.
void readDateLine(const Node* n, const std::string& t, Facts& f) {
  // A link's text is another page's title ("Harbour notes, June 2022").
  if (!f.dateLine.empty() || n->is(Tag::kTitle) || n->is(Tag::kA)) return;
  int words = wordCount(t);
  if (words > kMaxDateLineWords || t.find_first_of("0123456789") == std::string::npos) return;
  bool heading = n->is(Tag::kH1) || n->is(Tag::kH2) || n->is(Tag::kH3) || n->is(Tag::kH4) || n->is(Tag::kH5) ||
                 n->is(Tag::kH6);
  if (findDate(t) || (!heading && words <= kMaxMonthLineWords && findMonthYear(t))) f.dateLine = t;
}

// A short line that states who holds the copyright ("© 2025 Jo Roe. All
// rights reserved."); the last one wins.
void readCopyright(const std::string& t, Facts& f) {
  if (t.find("\xC2\xA9") != std::string::npos || text::startsWithNoCase(t, "copyright")) f.copyright = t;
}

void readElement(const Node* n, Facts& f) {
  if (!n->is(Tag::kH1) && !n->is(Tag::kScript) && !n->is(Tag::kStyle)) readNearHeadline(n, f);
  if (!n->is(Tag::kScript) && !n->is(Tag::kStyle)) {
    std::string own = ownText(n);
    readDateLine(n, own, f);
    readCopyright(own, f);
  }
  switch (n->tag()) {
    case Tag::kHtml:
      if (f.lang.empty()) f.lang = text::trimSpace(html::attr(n, "lang"));
      return;
    case Tag::kTitle:
      if (f.title.empty()) f.title = text::collapseSpace(html::text(n));
      return;
    case Tag::kMeta: readMeta(n, f); return;
    case Tag::kScript: readScript(n, f); return;
    case Tag::kH2:
      if (f.h2s.size() < kMaxGathered) f.h2s.push_back(headingText(n));
      break;
    case Tag::kH1:
      if (f.h1s.size() < kMaxGathered) f.h1s.push_back(headingText(n));
      if (f.afterHeadlineBudget < 0) f.afterHeadlineBudget = kElementsAfterHeadline;
      return;
    case Tag::kTime: {
      std::string dt(text::trimSpace(html::attr(n, "datetime")));
      if (dt.empty()) dt = shortText(n);
      bool pub = html::hasAttr(n, "pubdate") || html::attr(n, "itemprop") == "datePublished" ||
                 classHas(n, {"publish", "posted", "created"});
      push(pub ? f.pubTimes : f.times, dt);
      break;
    }
    default:
      // Microdata on a shown element: "<span itemprop=datePublished>May 2, 2019</span>".
      if (html::attr(n, "itemprop") == "datePublished") push(f.pubTimes, microdataDate(n));
      break;
  }
  if (html::attr(n, "itemprop") == "author" || ((n->is(Tag::kA) || n->is(Tag::kLink)) && relHas(n, "author")) ||
      (n->is(Tag::kA) && linksAuthorPage(n))) {
    if (f.authorLinks.size() < kMaxGathered) push(f.authorLinks, shortText(n));
    if (f.afterBylineBudget < 0) f.afterBylineBudget = kElementsAfterByline;
  } else if (classHas(n, {"byline", "author"}) && !classHas(n, {"comment"}) && f.bylines.size() < kMaxGathered) {
    push(f.bylines, firstLine(n));
    if (f.afterBylineBudget < 0) f.afterBylineBudget = kElementsAfterByline;
  }
  if (f.byLines.size() < kMaxGathered && (isBlockTag(n->tag()) || isBylinePart(n->tag())) && !isHidden(n)) {
    if (isBylineLabel(n)) {
      if (std::string after = textAfter(n); !after.empty()) push(f.byLines, std::move(after));
    } else if (startsByline(n)) {
      push(f.byLines, shortText(n));
      if (f.afterHeadlineBudget > 0) push(f.headlineByLines, shortText(n));
    }
  }
  if (classHas(n, {"date", "time", "publish", "posted"}) && f.dateTexts.size() < kMaxGathered) {
    std::string t = shortText(n);
    // An element without text may hold its date in an attribute (a hidden
    // input's value, a microdata content).
    for (const char* a : {"datetime", "content", "value"}) {
      if (t.empty()) t = text::trimSpace(html::attr(n, a)).substr(0, kMaxLineBytes);
    }
    push(f.dateTexts, std::move(t));
  }
}

Facts gather(const Node* document) {
  Facts f;
  html::walk(document, [&f](const Node* n) {
    if (n->ns() != html::Namespace::kHtml) return html::Visit::kSkipChildren;
    readElement(n, f);
    return n->is(Tag::kScript) || n->is(Tag::kStyle) ? html::Visit::kSkipChildren : html::Visit::kContinue;
  });
  return f;
}

std::string metaValue(const Facts& f, std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    auto it = f.meta.find(k);
    if (it != f.meta.end() && !it->second.empty()) return it->second;
  }
  return "";
}

// The page's article object: the first with an article type, a review (a
// fact check's verdict) only when there is none.
const json* mainObject(const Facts& f) {
  const json* review = nullptr;
  for (const json* o : f.objects) {
    if (!hasArticleType(*o)) continue;
    const json* t = member(*o, "@type");
    if (t->is_string() && t->get_ref<const std::string&>().ends_with("Review")) {
      if (review == nullptr) review = o;
      continue;
    }
    return o;
  }
  return review;
}

std::string jsonField(const Facts& f, const char* key) {
  if (const json* o = mainObject(f)) {
    if (const json* v = member(*o, key)) return str(*v);
  }
  return "";
}

// ---- Title ----------------------------------------------------------------

// True when title is the heading h1 with a shorter label before or after it
// across a separator: "Opinion | Headline", "Headline - Section".
bool headlineWithin(std::string_view title, std::string_view h1) {
  static constexpr std::string_view kMarks[] = {"|", "-", "\xE2\x80\x93", "\xE2\x80\x94", ":", "\xC2\xB7",
                                                "\xC2\xBB", "\xE2\x80\xA2"};
  std::size_t pos = title.find(h1);
  if (h1.empty() || h1.size() == title.size() || pos == std::string_view::npos) return false;
  std::string_view before = text::trimSpace(title.substr(0, pos));
  std::string_view after = text::trimSpace(title.substr(pos + h1.size()));
  auto marked = [](std::string_view side, bool atEnd) {
    if (side.empty()) return true;
    return std::any_of(std::begin(kMarks), std::end(kMarks),
                       [&](std::string_view m) { return atEnd ? side.ends_with(m) : side.starts_with(m); });
  };
  return marked(before, true) && marked(after, false) && wordCount(h1) > wordCount(before) + wordCount(after);
}

// "Headline | Site" → "Headline"; also "Site: Headline" and two-level suffixes.
// A heading's own colon ("Guide: Cyber Security") is part of it, so an h1
// is not cut there, nor before a lower-case tail.
std::string stripSiteName(std::string title, std::string_view siteName, const url::URL& u,
                          const std::vector<std::string>& h1s, bool heading = false) {
  static constexpr std::string_view kSeparators[] = {" | ", " - ", " \xE2\x80\x93 ", " \xE2\x80\x94 ",
                                                     " \xC2\xB7 ", " :: ", " \xC2\xBB ", " \xE2\x80\xA2 ", ": "};
  for (const std::string& h1 : h1s) {
    if (!h1.empty() && text::equalNoCase(h1, title)) return title;
  }
  for (const std::string& h1 : h1s) {
    if (headlineWithin(title, h1)) return h1;
  }
  for (int round = 0; round < 2; ++round) {
    bool changed = false;
    for (std::string_view sep : kSeparators) {
      if (heading && sep == ": ") continue;
      std::size_t last = title.rfind(sep);
      std::size_t first = title.find(sep);
      if (last != std::string::npos && last > 0) {
        std::string head = title.substr(0, last), tail = title.substr(last + sep.size());
        bool pipe = sep == " | " && !(heading && !tail.empty() && std::islower(static_cast<unsigned char>(tail[0])));
        if (namesSite(tail, siteName, u) || (pipe && wordCount(tail) <= 4 && wordCount(head) >= 2)) {
          title = std::string(text::trimSpace(head));
          changed = true;
          break;
        }
      }
      if (first != std::string::npos && first > 0) {
        std::string head = title.substr(0, first), tail = title.substr(first + sep.size());
        if (isSiteName(head, siteName, u) && wordCount(tail) >= 2) {
          title = std::string(text::trimSpace(tail));
          changed = true;
          break;
        }
      }
    }
    if (!changed) break;
  }
  return title;
}

// The words of a text, lower-cased: runs of ASCII letters and digits, and of
// other non-space bytes (the words of other scripts).
std::vector<std::string> titleWords(std::string_view text) {
  std::vector<std::string> out;
  std::string w;
  for (char ch : text) {
    bool part = text::isAsciiDigit(ch) || text::isAsciiLetter(ch) || static_cast<unsigned char>(ch) >= 0x80;
    if (part) {
      w += text::lowerAscii(ch);
    } else if (!w.empty()) {
      out.push_back(std::move(w));
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(std::move(w));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Shared words over all words of the two texts (0 when either has none).
double likeness(std::string_view a, std::string_view b) {
  std::vector<std::string> x = titleWords(a), y = titleWords(b), common;
  std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(common));
  std::size_t all = x.size() + y.size() - common.size();
  return all == 0 ? 0 : static_cast<double>(common.size()) / static_cast<double>(all);
}

// The part of the head's <title> beside the headline, across a separator:
// "Headline | Site" and "Site | Headline" give "Site"; "" when the title
// does not hold the headline at one end.
std::string titleSite(std::string_view pageTitle, std::string_view headline) {
  static constexpr std::string_view kMarks[] = {"|", "-", ":", "\xC2\xB7", "\xE2\x80\x93", "\xE2\x80\x94"};
  std::string t = text::collapseSpace(pageTitle);
  if (headline.empty() || t.size() <= headline.size()) return "";
  bool atStart = t.starts_with(headline);
  if (!atStart && !t.ends_with(headline)) return "";
  std::string_view rest = atStart ? std::string_view(t).substr(headline.size())
                                  : std::string_view(t).substr(0, t.size() - headline.size());
  rest = text::trimSpace(rest);
  bool separated = false;
  for (std::string_view m : kMarks) {
    if (atStart && rest.starts_with(m)) rest.remove_prefix(m.size()), separated = true;
    if (!atStart && rest.ends_with(m)) rest.remove_suffix(m.size()), separated = true;
    if (separated) break;
  }
  return separated ? std::string(text::trimSpace(rest)) : "";
}

// The title the head gives: og:title, the JSON-LD headline, twitter:title,
// <title>, a lone h1; without the site's name.
std::string headTitle(const Facts& f, const std::string& siteName, const url::URL& u,
                      const std::vector<std::string>& h1s) {
  std::string h1 = h1s.size() == 1 ? h1s[0] : "";
  for (std::string t : {metaValue(f, {"og:title"}), jsonField(f, "headline"), metaValue(f, {"twitter:title"}),
                        text::collapseSpace(f.title), h1}) {
    t = text::collapseSpace(t);
    if (!t.empty()) return stripSiteName(std::move(t), siteName, u, h1s);
  }
  return "";
}

// An h1 that is the site's part of the head's <title> ("Chapter - Book" with
// h1 "Book"): the site's name, not the headline. A colon marks a label
// before the headline ("Blog: Headline"), and a title with more parts
// ("Site: Section - Page") ends with the page, not the site.
bool isTitleSite(std::string_view h1, std::string_view pageTitle) {
  static constexpr std::string_view kSeparators[] = {" | ", " - ", " \xE2\x80\x93 ", " \xE2\x80\x94 "};
  std::string t = text::collapseSpace(pageTitle);
  if (h1.empty() || t.size() <= h1.size() || !t.ends_with(h1)) return false;
  std::string_view rest = std::string_view(t).substr(0, t.size() - h1.size());
  for (std::string_view sep : kSeparators) {
    if (!rest.ends_with(sep)) continue;
    rest.remove_suffix(sep.size());
    bool onePart = rest.find(": ") == std::string_view::npos &&
                   std::none_of(std::begin(kSeparators), std::end(kSeparators),
                                [&](std::string_view s) { return rest.find(s) != std::string_view::npos; });
    return onePart && wordCount(rest) >= 2;
  }
  return false;
}

// The head's titles, each on its own: the chosen one without the site's
// name, og:title, the JSON-LD headline and twitter:title.
std::vector<std::string> headTitles(const Facts& f, const std::string& head) {
  std::vector<std::string> out;
  for (std::string t : {head, metaValue(f, {"og:title"}), jsonField(f, "headline"), metaValue(f, {"twitter:title"})}) {
    if (t = text::collapseSpace(t); !t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// How alike a heading is to the closest of the head's titles.
double headLikeness(std::string_view heading, const std::vector<std::string>& titles) {
  double best = 0;
  for (const std::string& t : titles) best = std::max(best, likeness(heading, t));
  return best;
}

// A headline with a label or a date before it that the head's title leaves
// out ("Title:", "Blog: ", "Dec 18 2025 "): the head's title, when the h1
// ends with it whole.
std::string unpadded(const std::string& heading, const std::string& head) {
  if (wordCount(head) < 3 || heading.size() <= head.size()) return heading;
  std::string h = text::lowerAscii(heading), t = text::lowerAscii(head);
  if (!h.ends_with(t)) return heading;
  std::string_view pad = text::trimSpace(std::string_view(h).substr(0, h.size() - t.size()));
  bool label = pad.ends_with(':') || std::any_of(pad.begin(), pad.end(), [](char c) { return c >= '0' && c <= '9'; });
  return label && wordCount(pad) <= kMaxHeadlinePadWords ? head : heading;
}

// The first h2 that one of the head's titles (or its whole <title>) is, or
// holds across a separator, and that is not the site's name; nullptr when
// there is none.
const std::string* headTitleHeading(const Facts& f, const std::vector<std::string>& titles, std::string_view siteName,
                                    const url::URL& u) {
  std::vector<std::string> heads = titles;
  heads.push_back(text::collapseSpace(f.title));
  for (const std::string& h : f.h2s) {
    if (wordCount(h) < 2 || namesSite(h, siteName, u)) continue;
    for (const std::string& t : heads) {
      if (text::equalNoCase(t, h) || headlineWithin(t, h)) return &h;
    }
  }
  return nullptr;
}

// The headline a reader sees is the page's h1, which the head's titles
// often word differently or pad with a tagline; an h1 that shares no words
// with them (a logo, a section name) is not the headline.
std::string chooseTitle(const Facts& f, const std::string& siteName, const url::URL& u) {
  // A site that gives no name of its own may still show it as an h1.
  std::string site = siteName;
  std::vector<std::string> h1s;
  for (const std::string& h : f.h1s) {
    if (!isTitleSite(h, f.title)) {
      h1s.push_back(h);
    } else if (site.empty()) {
      site = h;
    }
  }
  std::string head = headTitle(f, site, u, h1s);
  std::vector<std::string> titles = headTitles(f, head);
  std::vector<const std::string*> headings;
  for (const std::string& h : h1s) {
    if (!h.empty() && !isSiteName(h, siteName, u)) headings.push_back(&h);
  }
  const std::string* chosen = nullptr;
  if (headings.size() == 1 && (head.empty() || headLikeness(*headings[0], titles) > kLoneHeadingLikeness)) {
    chosen = headings[0];
  }
  double bestLikeness = kHeadingLikeness;
  for (const std::string* h : headings) {
    if (double l = headLikeness(*h, titles); headings.size() > 1 && l > bestLikeness) {
      chosen = h;
      bestLikeness = l;
    }
  }
  // An h1 that is a section's name or a line of the text (the headline set
  // as an h2): an h2 that the head's title holds whole is the headline.
  if (chosen == nullptr || headLikeness(*chosen, titles) < kSureHeadingLikeness) {
    const std::string* h2 = headTitleHeading(f, titles, site, u);
    if (h2 != nullptr && (chosen == nullptr || !text::equalNoCase(*h2, *chosen))) return *h2;
  }
  if (chosen == nullptr) return head;
  return unpadded(stripSiteName(*chosen, site, u, {}, true), head);
}

// ---- Author ----------------------------------------------------------------

// "Roe, Jo" → "Jo Roe": citation tags write the family name first.
std::string givenNameFirst(std::string_view name) {
  std::size_t comma = name.find(',');
  if (comma == std::string_view::npos || name.find(',', comma + 1) != std::string_view::npos) return std::string(name);
  std::string_view family = text::trimSpace(name.substr(0, comma)), given = text::trimSpace(name.substr(comma + 1));
  if (family.empty() || given.empty() || wordCount(family) > 3 || wordCount(given) > 3) return std::string(name);
  return std::string(given) + " " + std::string(family);
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += givenNameFirst(n);
  }
  return out;
}

// True when text is one or more names: words that start with a capital (or
// a letter of a script without case), two to five of them a name, joined
// by ", ", "and" or "&".
bool looksLikeNames(std::string_view text) {
  if (text.empty()) return false;
  int run = 0;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = std::min(text.find(' ', i), text.size());
    std::string_view w = text.substr(i, j - i);
    i = j + 1;
    bool joiner = w == "and" || w == "&";
    bool endsName = w.ends_with(',');
    if (joiner) {
      if (run < 2) return false;
      run = 0;
      continue;
    }
    unsigned char c = w.empty() ? 0 : static_cast<unsigned char>(w[0]);
    if (!(text::isAsciiUpper(static_cast<char>(c)) || c >= 0x80) || ++run > 5) return false;
    if (endsName) {
      if (run < 2) return false;
      run = 0;
    }
  }
  return run >= 2;
}

// The names that open a line of parts ("Jo Roe | Writer | July 2, 2025")
// when a later part is a date; "" for any other line.
std::string namesBeforeDate(std::string_view line, std::string_view siteName, const url::URL& u) {
  static constexpr std::string_view kSeparators[] = {" | ", " \xC2\xB7 ", " \xE2\x80\xA2 "};
  for (std::string_view sep : kSeparators) {
    std::size_t at = line.find(sep);
    if (at == std::string_view::npos || !findDate(line.substr(at + sep.size()))) continue;
    std::string a = tidyAuthor(line.substr(0, at), siteName, u);
    return looksLikeNames(a) ? a : "";
  }
  return "";
}

// A value that card tags give under a label ("twitter:label1" "Written by",
// "twitter:data1" the names), as publishing systems fill them.
std::string labelledMeta(const Facts& f, std::string_view label) {
  for (int i = 1; i <= kMaxCardLabels; ++i) {
    auto name = f.meta.find("twitter:label" + std::to_string(i));
    if (name == f.meta.end() || text::lowerAscii(text::trimSpace(name->second)) != label) continue;
    auto value = f.meta.find("twitter:data" + std::to_string(i));
    return value == f.meta.end() ? "" : value->second;
  }
  return "";
}

// The names a "By" line under the headline gives, or "".
std::string headlineByline(const Facts& f, std::string_view siteName, const url::URL& u) {
  for (const std::string& s : f.headlineByLines) {
    if (std::string a = tidyAuthor(cleanByline(s), siteName, u); looksLikeNames(a)) return a;
  }
  return "";
}

// The first source whose author is still a name once tidied: an author that
// is only the site's name lets the next source speak, and is taken last when
// no source names a person. On a review, the author of the reviewed claim or
// work is never the article's author.
std::string chooseAuthor(const Facts& f, std::string_view siteName, const url::URL& u) {
  std::vector<std::string> candidates;
  std::string reviewed;
  if (const json* o = mainObject(f)) {
    if (const json* a = member(*o, "author")) candidates.push_back(names(*a, f.objects));
    if (const json* item = member(*o, "itemReviewed")) {
      if (const json* a = member(*item, "author")) reviewed = tidyAuthor(names(*a), siteName, u);
    }
  }
  candidates.push_back(metaValue(f, {"author", "article:author", "dc.creator", "parsely-author", "byl"}));
  candidates.push_back(labelledMeta(f, "written by"));
  candidates.push_back(joinNames(f.citationAuthors));
  std::string organisation;
  for (const std::string& c : candidates) {
    std::string whole = cleanAuthor(c);
    if (organisation.empty() && isAuthorName(whole)) organisation = whole;
  }
  // The account that posted a page often stands as its stated author while
  // the byline under the headline names the writer: the byline wins when it
  // shares no word with the stated name.
  std::string shown = headlineByline(f, siteName, u);
  std::size_t stated = candidates.size();
  for (const std::string& s : f.authorLinks) candidates.push_back(cleanByline(s));
  for (const std::string& s : f.bylines) candidates.push_back(cleanByline(s));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::string a = tidyAuthor(candidates[i], siteName, u);
    if (a.empty() || a == reviewed) continue;
    return i < stated && !shown.empty() && likeness(a, shown) == 0 ? shown : a;
  }
  // Then a "By ..." line found by its words alone, when what follows reads as names.
  for (const std::string& s : f.byLines) {
    if (std::string a = tidyAuthor(cleanByline(s), siteName, u); looksLikeNames(a)) return a;
  }
  // Then an unlabelled line by the headline that gives names and a date
  // ("Jo Roe | Senior Writer | July 2, 2025").
  for (const std::string& s : f.afterHeadline) {
    if (std::string a = namesBeforeDate(s, siteName, u); !a.empty()) return a;
  }
  return organisation;
}

// ---- Date ------------------------------------------------------------------

std::optional<Timestamp> firstDate(const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    std::optional<Timestamp> t = parseLooseDate(v);
    if (t && plausible(*t)) return t;
  }
  return std::nullopt;
}

std::chrono::local_days day(const Timestamp& t) { return std::chrono::floor<std::chrono::days>(t.local()); }

// The publication date the reader sees: the one time element marked as the
// publication's (several are a list of stories), else a date line just after
// the headline or the byline.
std::optional<Timestamp> shownDate(const Facts& f) {
  if (f.pubTimes.size() == 1) {
    if (auto t = firstDate(f.pubTimes)) return t;
  }
  for (const auto* texts : {&f.afterHeadline, &f.afterByline}) {
    for (const std::string& s : *texts) {
      if (auto t = findDate(s)) return t;
    }
  }
  return std::nullopt;
}

// Fast mode: the first source that gives a date wins, publication sources before
// the date of the last change.
Timestamp statedDate(const Facts& f, const url::URL& u) {
  std::vector<std::string> published;
  if (const json* o = mainObject(f)) {
    published.push_back(memberStr(*o, "datePublished"));
    published.push_back(memberStr(*o, "dateCreated"));
  }
  for (const json* o : f.objects) published.push_back(memberStr(*o, "datePublished"));
  for (const char* k : {"article:published_time", "og:published_time", "datepublished", "publishdate",
                        "publish-date", "publish_date", "pubdate", "date", "dc.date", "dc.date.issued",
                        "dcterms.issued", "dcterms.created", "dc.date.created", "sailthru.date",
                        "parsely-pub-date", "article.published", "datecreated", "published", "publication_date",
                        "citation_publication_date", "citation_date", "citation_online_date", "published-date"}) {
    published.push_back(metaValue(f, {k}));
  }
  if (auto t = firstDate(published)) {
    // A stated date days after the one the page shows is a re-publication's
    // or an edit's: the article went out on the day it shows.
    std::optional<Timestamp> shown = shownDate(f);
    return shown && day(*shown) + std::chrono::days{1} < day(*t) ? *shown : *t;
  }
  if (auto t = firstDate(f.pubTimes)) return *t;
  if (auto t = dateFromPath(u)) return *t;
  // A date line just after the headline or the byline is the article's own;
  // time and date-classed elements elsewhere are as often a related story's.
  for (const auto* texts : {&f.afterHeadline, &f.afterByline}) {
    for (const std::string& s : *texts) {
      if (auto t = findDate(s)) return *t;
    }
  }
  if (auto t = firstDate(f.times)) return *t;
  for (const std::string& s : f.dateTexts) {
    if (auto t = findDate(s)) return *t;
  }
  // A date line above the headline: pages show the date by the headline
  // without marking it up.
  for (const std::string& s : f.beforeHeadline) {
    if (auto t = findDate(s)) return *t;
  }
  if (auto t = firstDate(f.scriptDates)) return *t;
  // Then a date line anywhere: pages that mark up no date still show one.
  if (auto t = findDate(f.dateLine)) return *t;
  if (auto t = findMonthYear(f.dateLine)) return *t;
  std::vector<std::string> modified{jsonField(f, "dateModified"),
                                    metaValue(f, {"article:modified_time", "og:updated_time", "last-modified",
                                                  "datemodified", "dcterms.modified"})};
  if (auto t = firstDate(modified)) return *t;
  return Timestamp{};
}

// The stated date, except that a day in the address ("/2025/12/18/") one
// day off it wins: the address gives the site's own calendar day, where the
// stated time may be written in UTC.
Timestamp chooseDate(const Facts& f, const url::URL& u) {
  Timestamp t = statedDate(f, u);
  std::optional<Timestamp> path = dateFromPath(u);
  if (t.zero() || !path) return t;
  auto apart = day(t) - day(*path);
  return apart == std::chrono::days{1} || apart == std::chrono::days{-1} ? *path : t;
}

// The lead image's address, made absolute; "" unless it is http or https.
std::string chooseImage(const Facts& f, const url::URL& u) {
  std::string image = metaValue(f, {"og:image", "og:image:url", "twitter:image", "twitter:image:src"});
  if (image.empty()) {
    if (const json* o = mainObject(f)) {
      if (const json* v = member(*o, "image")) image = imageAddress(*v);
    }
  }
  if (image.empty()) return "";
  auto resolved = url::Resolve(u, image);
  if (!resolved || (resolved->scheme != "http" && resolved->scheme != "https")) return "";
  return resolved->Href();
}

std::string chooseLanguage(const Facts& f) {
  if (!f.lang.empty()) return f.lang;
  std::string l = metaValue(f, {"content-language", "language", "dc.language", "og:locale"});
  if (!l.empty()) return l;
  if (const json* o = mainObject(f)) {
    if (const json* v = member(*o, "inLanguage")) return v->is_object() ? memberStr(*v, "name") : str(*v);
  }
  return "";
}

// The names a copyright line gives after its mark and years ("© 2019-2025
// Jo Roe. All rights reserved." gives "Jo Roe"); "" when what follows does
// not read as names.
std::string copyrightHolder(std::string_view line) {
  std::string rest(line);
  for (std::string_view mark : {"\xC2\xA9", "copyright", "Copyright", "COPYRIGHT"}) {
    if (std::size_t at = rest.find(mark); at != std::string::npos) {
      rest.erase(0, at + mark.size());
      break;
    }
  }
  // The years ("2019-2025", "2019\xE2\x80\x932025") and stray marks before the names.
  std::string_view r = rest;
  for (bool again = true; again;) {
    again = false;
    for (std::string_view skip : {" ", "-", ",", "\xE2\x80\x93", "\xC2\xA9", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
      if (r.starts_with(skip)) r.remove_prefix(skip.size()), again = true;
    }
  }
  if (text::startsWithNoCase(r, "all rights")) return "";  // "© 2025 All Rights Reserved."
  // Not tidied against the site's name: a personal site is named after its owner.
  std::string name = cleanByline(r);
  // "Jo Roe." loses its full stop, "Quay B.V." keeps it.
  std::size_t lastWord = name.rfind(' ') == std::string::npos ? 0 : name.rfind(' ') + 1;
  if (name.ends_with('.') && name.find('.', lastWord) == name.size() - 1) name.pop_back();
  return looksLikeNames(name) ? name : "";
}

// The site's name as the author of a page that names nobody: a short name
// that is not the page's title, without a "blog" after it ("Jo Roe's blog").
std::string siteAsAuthor(std::string_view siteName, std::string_view title) {
  std::string name(siteName);
  // "Name - Tagline": the name.
  for (std::string_view sep : {" - ", " | ", " \xE2\x80\x93 ", " \xE2\x80\x94 ", ": "}) {
    if (std::size_t at = name.find(sep); at != std::string::npos && at > 0) name.resize(at);
  }
  if (wordCount(name) > kMaxSiteAuthorWords || name == title || !isAuthorName(name)) return "";
  for (std::string_view tail : {"'s blog", "\xE2\x80\x99s blog", " blog"}) {
    std::string lower = text::lowerAscii(name);
    if (lower.size() > tail.size() && lower.ends_with(tail)) {
      name = text::trimSpace(std::string_view(name).substr(0, name.size() - tail.size()));
      break;
    }
  }
  return name;
}

}  // namespace

Metadata readMetadata(const html::Node* document, const url::URL& pageURL) {
  Facts f = gather(document);
  Metadata m;
  m.siteName = metaValue(f, {"og:site_name"});
  if (m.siteName.empty()) {
    if (const json* o = mainObject(f)) {
      if (const json* p = member(*o, "publisher")) m.siteName = names(*p);
    }
  }
  if (m.siteName.empty()) m.siteName = metaValue(f, {"application-name"});
  m.siteName = text::collapseSpace(m.siteName);
  if (m.siteName.starts_with("http")) m.siteName.clear();  // an address is not a name
  m.title = chooseTitle(f, m.siteName, pageURL);
  m.author = chooseAuthor(f, m.siteName, pageURL);
  // A page that names nobody is the site's own: its name stands as the author,
  // or the name its <title> gives beside the headline ("Headline | Jo Roe").
  if (m.author.empty()) m.author = siteAsAuthor(m.siteName.empty() ? titleSite(f.title, m.title) : m.siteName, m.title);
  // Last, the holder of the footer's copyright: a personal site's owner.
  if (m.author.empty()) m.author = copyrightHolder(f.copyright);
  m.description = text::collapseSpace(metaValue(f, {"og:description", "description", "twitter:description"}));
  if (m.description.empty()) m.description = text::collapseSpace(jsonField(f, "description"));
  m.language = std::string(text::trimSpace(chooseLanguage(f)));
  m.published = chooseDate(f, pageURL);
  m.image = chooseImage(f, pageURL);
  return m;
}

}  // namespace inkfold::extract
