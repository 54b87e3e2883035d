// What a page says about itself: one walk gathers meta tags, the title, h1
// headings, JSON-LD objects, author links, bylines and dates; then each field
// takes the best source that has a value.
#include <algorithm>
#include <deque>
#include <unordered_map>

#include "article/article.h"
#include "article/date.h"
#include "article/json.h"
#include "article/model.h"
#include "article/names.h"
#include "article/text_util.h"

namespace inkfold::article {
namespace {

using nlohmann::json;
using html::Node;
using html::Tag;

// How many bylines, dates and headings the walk keeps: the first few decide.
constexpr std::size_t kMaxGathered = 8;
// Byline and date texts longer than this are not bylines or dates.
constexpr std::size_t kMaxLineBytes = 200;

struct Facts {
  std::unordered_map<std::string, std::string> meta;  // lower-cased key -> first non-empty value
  std::string title;
  std::string lang;
  std::vector<std::string> h1s;
  std::deque<json> docs;
  std::vector<const json*> objects;  // JSON-LD objects with a type, in page order
  std::vector<std::string> authorLinks, bylines;
  std::vector<std::string> byLines;  // blocks whose text starts "By " or "Written by ", whatever their class
  std::vector<std::string> pubTimes, times, dateTexts;
};

std::string str(const json& v) { return v.is_string() ? std::string(trimSpace(v.get_ref<const std::string&>())) : ""; }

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
  std::string c = lowerAscii(html::attr(n, "class"));
  c += ' ';
  c += lowerAscii(html::attr(n, "id"));
  for (std::string_view w : words) {
    if (c.find(w) != std::string::npos) return true;
  }
  return false;
}

bool relHas(const Node* n, std::string_view token) {
  std::string rel = lowerAscii(html::attr(n, "rel"));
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

// True when the first text inside n (comments and blank text skipped) starts
// with "By " or "Written by ": a byline however the page classes it.
bool startsByline(const Node* n) {
  for (const Node* c = n->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->type() == html::NodeType::Comment) continue;
    if (!c->isText()) return false;
    std::string_view t = trimSpace(c->data());
    if (t.empty()) continue;
    return t.starts_with("By ") || t.starts_with("Written by ") || t == "By" || t == "Written by";
  }
  return false;
}

void readMeta(const Node* n, Facts& f) {
  std::string value(trimSpace(html::attr(n, "content")));
  if (value.empty()) return;
  for (const char* k : {"property", "name", "itemprop", "http-equiv"}) {
    std::string key = lowerAscii(trimSpace(html::attr(n, k)));
    if (!key.empty()) f.meta.emplace(std::move(key), value);
  }
}

void readScript(const Node* n, Facts& f) {
  if (lowerAscii(html::attr(n, "type")).find("ld+json") == std::string::npos) return;
  std::optional<json> doc = parseJson(html::text(n));
  if (!doc) return;
  f.docs.push_back(std::move(*doc));
  for (const json* o : typedObjects(f.docs.back())) f.objects.push_back(o);
}

void readElement(const Node* n, Facts& f) {
  switch (n->tag()) {
    case Tag::Html:
      if (f.lang.empty()) f.lang = trimSpace(html::attr(n, "lang"));
      return;
    case Tag::Title:
      if (f.title.empty()) f.title = collapseSpace(html::text(n));
      return;
    case Tag::Meta: readMeta(n, f); return;
    case Tag::Script: readScript(n, f); return;
    case Tag::H1:
      if (f.h1s.size() < kMaxGathered) f.h1s.push_back(collapseSpace(html::text(n)));
      return;
    case Tag::Time: {
      std::string dt(trimSpace(html::attr(n, "datetime")));
      if (dt.empty()) dt = shortText(n);
      bool pub = html::hasAttr(n, "pubdate") || html::attr(n, "itemprop") == "datePublished" ||
                 classHas(n, {"publish", "posted", "created"});
      push(pub ? f.pubTimes : f.times, dt);
      break;
    }
    default:
      break;
  }
  if (html::attr(n, "itemprop") == "author" || ((n->is(Tag::A) || n->is(Tag::Link)) && relHas(n, "author"))) {
    if (f.authorLinks.size() < kMaxGathered) push(f.authorLinks, shortText(n));
  } else if (classHas(n, {"byline", "author"}) && !classHas(n, {"comment"}) && f.bylines.size() < kMaxGathered) {
    push(f.bylines, shortText(n));
  }
  if (f.byLines.size() < kMaxGathered && isBlockTag(n->tag()) && startsByline(n)) push(f.byLines, shortText(n));
  if (classHas(n, {"date", "time", "publish", "posted"}) && f.dateTexts.size() < kMaxGathered) {
    std::string t = shortText(n);
    // An element without text may hold its date in an attribute (a hidden
    // input's value, a microdata content).
    for (const char* a : {"datetime", "content", "value"}) {
      if (t.empty()) t = trimSpace(html::attr(n, a)).substr(0, kMaxLineBytes);
    }
    push(f.dateTexts, std::move(t));
  }
}

Facts gather(const Node* document) {
  Facts f;
  html::walk(document, [&f](const Node* n) {
    if (n->ns() != html::Namespace::Html) return html::Visit::SkipChildren;
    readElement(n, f);
    return n->is(Tag::Script) || n->is(Tag::Style) ? html::Visit::SkipChildren : html::Visit::Continue;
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
  std::string_view before = trimSpace(title.substr(0, pos)), after = trimSpace(title.substr(pos + h1.size()));
  auto marked = [](std::string_view side, bool atEnd) {
    if (side.empty()) return true;
    return std::any_of(std::begin(kMarks), std::end(kMarks),
                       [&](std::string_view m) { return atEnd ? side.ends_with(m) : side.starts_with(m); });
  };
  return marked(before, true) && marked(after, false) && wordCount(h1) > wordCount(before) + wordCount(after);
}

// "Headline | Site" → "Headline"; also "Site: Headline" and two-level suffixes.
std::string stripSiteName(std::string title, std::string_view siteName, const url::URL& u,
                          const std::vector<std::string>& h1s) {
  static constexpr std::string_view kSeparators[] = {" | ", " - ", " \xE2\x80\x93 ", " \xE2\x80\x94 ",
                                                     " \xC2\xB7 ", " :: ", " \xC2\xBB ", " \xE2\x80\xA2 ", ": "};
  for (const std::string& h1 : h1s) {
    if (!h1.empty() && equalNoCase(h1, title)) return title;
  }
  for (const std::string& h1 : h1s) {
    if (headlineWithin(title, h1)) return h1;
  }
  for (int round = 0; round < 2; ++round) {
    bool changed = false;
    for (std::string_view sep : kSeparators) {
      std::size_t last = title.rfind(sep);
      std::size_t first = title.find(sep);
      if (last != std::string::npos && last > 0) {
        std::string head = title.substr(0, last), tail = title.substr(last + sep.size());
        bool pipe = sep == " | ";
        if (namesSite(tail, siteName, u) || (pipe && wordCount(tail) <= 4 && wordCount(head) >= 2)) {
          title = std::string(trimSpace(head));
          changed = true;
          break;
        }
      }
      if (first != std::string::npos && first > 0) {
        std::string head = title.substr(0, first), tail = title.substr(first + sep.size());
        if (isSiteName(head, siteName, u) && wordCount(tail) >= 2) {
          title = std::string(trimSpace(tail));
          changed = true;
          break;
        }
      }
    }
    if (!changed) break;
  }
  return title;
}

std::string chooseTitle(const Facts& f, const std::string& siteName, const url::URL& u) {
  std::string h1 = f.h1s.size() == 1 ? f.h1s[0] : "";
  for (std::string t : {metaValue(f, {"og:title"}), jsonField(f, "headline"), metaValue(f, {"twitter:title"}),
                        collapseSpace(f.title), h1}) {
    t = collapseSpace(t);
    if (!t.empty()) return stripSiteName(std::move(t), siteName, u, f.h1s);
  }
  return "";
}

// ---- Author ----------------------------------------------------------------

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
    if (!((c >= 'A' && c <= 'Z') || c >= 0x80) || ++run > 5) return false;
    if (endsName) {
      if (run < 2) return false;
      run = 0;
    }
  }
  return run >= 2;
}

// The first source whose author is still a name once tidied: an author that
// is only the site's name lets the next source speak. On a review, the
// author of the reviewed claim or work is never the article's author.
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
  for (const std::string& s : f.authorLinks) candidates.push_back(cleanByline(s));
  for (const std::string& s : f.bylines) candidates.push_back(cleanByline(s));
  for (const std::string& c : candidates) {
    if (std::string a = tidyAuthor(c, siteName, u); !a.empty() && a != reviewed) return a;
  }
  // Last, a "By ..." line found by its words alone, when what follows reads as names.
  for (const std::string& s : f.byLines) {
    if (std::string a = tidyAuthor(cleanByline(s), siteName, u); looksLikeNames(a)) return a;
  }
  return "";
}

// ---- Date ------------------------------------------------------------------

std::optional<Timestamp> firstDate(const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    std::optional<Timestamp> t = parseLooseDate(v);
    if (t && plausible(*t)) return t;
  }
  return std::nullopt;
}

// Fast mode: the first source that gives a date wins, publication sources before
// the date of the last change.
Timestamp chooseDate(const Facts& f, const url::URL& u) {
  std::vector<std::string> published;
  if (const json* o = mainObject(f)) {
    published.push_back(memberStr(*o, "datePublished"));
    published.push_back(memberStr(*o, "dateCreated"));
  }
  for (const json* o : f.objects) published.push_back(memberStr(*o, "datePublished"));
  for (const char* k : {"article:published_time", "og:published_time", "datepublished", "publishdate",
                        "publish-date", "publish_date", "pubdate", "date", "dc.date", "dc.date.issued",
                        "dcterms.issued", "dcterms.created", "dc.date.created", "sailthru.date",
                        "parsely-pub-date", "article.published", "datecreated"}) {
    published.push_back(metaValue(f, {k}));
  }
  if (auto t = firstDate(published)) return *t;
  if (auto t = firstDate(f.pubTimes)) return *t;
  if (auto t = dateFromPath(u)) return *t;
  if (auto t = firstDate(f.times)) return *t;
  for (const std::string& s : f.dateTexts) {
    if (auto t = findDate(s)) return *t;
  }
  std::vector<std::string> modified{jsonField(f, "dateModified"),
                                    metaValue(f, {"article:modified_time", "og:updated_time", "last-modified",
                                                  "datemodified", "dcterms.modified"})};
  if (auto t = firstDate(modified)) return *t;
  return Timestamp{};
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
  m.siteName = collapseSpace(m.siteName);
  if (m.siteName.starts_with("http")) m.siteName.clear();  // an address is not a name
  m.title = chooseTitle(f, m.siteName, pageURL);
  m.author = chooseAuthor(f, m.siteName, pageURL);
  m.description = collapseSpace(metaValue(f, {"og:description", "description", "twitter:description"}));
  if (m.description.empty()) m.description = collapseSpace(jsonField(f, "description"));
  m.language = std::string(trimSpace(chooseLanguage(f)));
  m.published = chooseDate(f, pageURL);
  return m;
}

}  // namespace inkfold::article
