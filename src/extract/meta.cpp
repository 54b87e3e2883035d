/*
 * Builds a PageMeta for a page from three sources: meta tags, the title element and JSON-LD
 * scripts. One walk over the document gathers them all; readPageMeta then fills each field from
 * the meta tags in a fixed order of preference, lets applyObjects merge the article objects over
 * that, and last resolves the image address. Text that is missing, blank or of the wrong JSON type
 * becomes "", and a date that can't be read becomes a zero Timestamp, so the merging steps need
 * only test for empty or zero.
 */
#include "extract/meta.h"

#include <array>
#include <map>

#include "article/json.h"
#include "article/text_util.h"
#include "extract/extract.h"

namespace inkfold::extract {
namespace {

using nlohmann::json;
using article::trimSpace;

// The schema.org types that make a JSON-LD object an article.
constexpr std::array<std::string_view, 9> kArticleTypes{
    "Article",  "NewsArticle",         "BlogPosting",        "TechArticle", "ReportageNewsArticle",
    "AnalysisNewsArticle", "OpinionNewsArticle", "ScholarlyArticle", "Report"};

// The match is exact and case-sensitive. The string test must come first, because get_ref throws
// on any other JSON type.
bool isArticleType(const json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  for (std::string_view t : kArticleTypes) {
    if (s == t) return true;
  }
  return false;
}

using article::member;

// What one walk collects.
struct Gathered {
  std::map<std::string, std::string> meta;  // first value of each lower-cased key
  std::string title;
  // Copies in document order, which decides whose value wins in applyObjects.
  std::vector<json> objects;
};

// "property" is preferred over "name" as the key. An element with blank content is not stored, so
// a later one with the same key can still supply the value; once stored, emplace keeps the first.
void readMetaElement(const html::Node* n, Gathered& g) {
  std::string key = article::lowerAscii(html::attr(n, "property"));
  if (key.empty()) key = article::lowerAscii(html::attr(n, "name"));
  std::string value(trimSpace(html::attr(n, "content")));
  if (!key.empty() && !value.empty()) g.meta.emplace(std::move(key), std::move(value));
}

Gathered gather(const html::Node* document) {
  Gathered g;
  html::walk(document, [&g](const html::Node* n) {
    const std::string& tag = n->name();
    if (tag == "title") {
      // Blank titles leave g.title empty, so the first title element with text is the one kept.
      if (g.title.empty()) g.title = trimSpace(textContent(n));
    } else if (tag == "script") {
      // A substring test, so a type with parameters, such as "application/ld+json; charset=utf-8",
      // also counts.
      if (article::lowerAscii(html::attr(n, "type")).find("ld+json") != std::string::npos) {
        for (json& o : articleObjects(textContent(n))) g.objects.push_back(std::move(o));
      }
    } else if (tag == "meta") {
      readMetaElement(n, g);
    }
  });
  return g;
}

// The key must be given in lower case, as the map's keys are. A missing key gives "", which
// first() passes over.
std::string metaValue(const Gathered& g, const char* key) {
  auto it = g.meta.find(key);
  return it == g.meta.end() ? "" : it->second;
}

// Structured data: title, author and date override the meta tags (the last
// object with a value wins); site name, description and image only fill gaps.
void applyObjects(const std::vector<json>& objects, PageMeta& m) {
  for (const json& o : objects) {
    if (const json* v = member(o, "headline")) {
      // A headline that is blank or not a string leaves the title found so far.
      if (std::string s = first({str(*v)}); !s.empty()) m.title = s;
    }
    if (const json* v = member(o, "author")) {
      if (std::string s = names(*v); !s.empty()) m.author = s;
    }
    if (const json* v = member(o, "publisher"); v != nullptr && m.siteName.empty()) m.siteName = names(*v);
    if (const json* v = member(o, "description"); v != nullptr && m.description.empty()) {
      m.description = first({str(*v)});
    }
    if (const json* v = member(o, "image"); v != nullptr && m.image.empty()) m.image = imageURL(*v);
    if (const json* v = member(o, "datePublished")) {
      Timestamp t = parseDate(trimSpace(str(*v)));
      // An unreadable date must not wipe out one already found in the meta tags or an earlier
      // object.
      if (!t.zero()) m.published = t;
    }
  }
}

// The image address made absolute; "" unless it is http or https.
std::string absoluteImage(const std::string& image, const url::URL& base) {
  if (image.empty()) return "";
  auto u = url::Resolve(base, image);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return "";
  return u->Href();
}

// ---- Strict dates ------------------------------------------------------------

// Reads exactly n digits at s[i].
bool digits(std::string_view s, std::size_t& i, int n, int& out) {
  // Checked before any character is read, so the loop can't run past the end. On failure both i
  // and out keep their old values.
  if (i + static_cast<std::size_t>(n) > s.size()) return false;
  int v = 0;
  for (int k = 0; k < n; ++k) {
    char c = s[i + static_cast<std::size_t>(k)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  i += static_cast<std::size_t>(n);
  out = v;
  return true;
}

bool lit(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

// "Z", or a signed offset hh:mm (colon true) or hhmm, ending the text.
bool offsetAt(std::string_view s, std::size_t i, bool colon, int& minutes) {
  if (lit(s, i, 'Z')) {
    minutes = 0;
    return i == s.size();
  }
  if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
  // The sign covers hours and minutes together: "-05:30" gives -1 * (5 * 60 + 30) = -330.
  int sign = s[i++] == '-' ? -1 : 1;
  int h = 0, m = 0;
  if (!digits(s, i, 2, h) || (colon && !lit(s, i, ':')) || !digits(s, i, 2, m)) return false;
  if (h > 23 || m > 59) return false;
  minutes = sign * (h * 60 + m);
  return i == s.size();
}

// Turns a refusal by makeTimestamp into the zero Timestamp that parseDate also returns for
// malformed text. parseDate itself checks only the digits' layout, not the range of month, day or
// time.
Timestamp make(int y, int mo, int d, int h, int mi, int sec, int off) {
  return article::makeTimestamp(y, mo, d, h, mi, sec, off).value_or(Timestamp{});
}

}  // namespace

PageMeta readPageMeta(const html::Node* document, const url::URL& pageURL) {
  Gathered g = gather(document);
  PageMeta m;
  // The order in each list is the preference: the first text that isn't blank is taken.
  m.title = first({metaValue(g, "og:title"), metaValue(g, "twitter:title"), g.title});
  m.author = first({metaValue(g, "article:author"), metaValue(g, "author"), metaValue(g, "twitter:creator")});
  m.siteName = first({metaValue(g, "og:site_name"), metaValue(g, "application-name")});
  m.description = first({metaValue(g, "og:description"), metaValue(g, "description"),
                         metaValue(g, "twitter:description")});
  m.image = first({metaValue(g, "og:image"), metaValue(g, "og:image:url"), metaValue(g, "twitter:image"),
                   metaValue(g, "twitter:image:src")});
  m.published = parseDate(first({metaValue(g, "article:published_time"), metaValue(g, "date"),
                                 metaValue(g, "dc.date")}));
  // A profile address is not a name.
  if (m.author.size() >= 4 && m.author.starts_with("http")) m.author.clear();
  applyObjects(g.objects, m);
  // Done after the merge, so that addresses from meta tags and from JSON-LD are both resolved
  // against the page.
  m.image = absoluteImage(m.image, pageURL);
  return m;
}

std::vector<json> articleObjects(std::string_view text) {
  std::vector<json> out;
  std::optional<json> doc = article::parseJson(text);
  if (!doc) return out;
  for (const json* o : article::typedObjects(*doc)) {
    // Copied, because the pointers from typedObjects lead into doc, which is destroyed on return.
    if (isArticle(*o)) out.push_back(*o);
  }
  return out;
}

// With an array of types one match is enough: ["WebPage", "NewsArticle"] is an article.
bool isArticle(const json& obj) {
  const json* t = member(obj, "@type");
  if (t == nullptr) return false;
  if (t->is_array()) {
    for (const json& e : *t) {
      if (isArticleType(e)) return true;
    }
    return false;
  }
  return isArticleType(*t);
}

// Accepts a string, an object with a "name", or arrays of these nested to any depth; ["Ann",
// {"name": "Bo"}] gives "Ann, Bo". Other values and blank names add nothing, not even a separator.
std::string names(const json& value) {
  std::string out;
  std::vector<const json*> todo{&value};
  while (!todo.empty()) {
    const json* v = todo.back();
    todo.pop_back();
    std::string name;
    if (v->is_array()) {
      // Pushed in reverse, so that popping from the back visits the elements in their written
      // order.
      for (auto it = v->rbegin(); it != v->rend(); ++it) todo.push_back(&*it);
      continue;
    }
    if (v->is_string()) {
      name = trimSpace(v->get_ref<const std::string&>());
    } else if (const json* n = member(*v, "name")) {
      name = trimSpace(str(*n));
    }
    if (name.empty()) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Returns the first usable address in document order, trying "url" before "contentUrl" within an
// object. Entries without one are skipped: [{"url": ""}, "a.jpg"] gives "a.jpg".
std::string imageURL(const json& value) {
  std::vector<const json*> todo{&value};
  while (!todo.empty()) {
    const json* v = todo.back();
    todo.pop_back();
    if (v->is_array()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it) todo.push_back(&*it);
      continue;
    }
    std::string found;
    if (v->is_string()) {
      found = trimSpace(v->get_ref<const std::string&>());
    } else if (v->is_object()) {
      const json* u = member(*v, "url");
      const json* c = member(*v, "contentUrl");
      found = first({u != nullptr ? str(*u) : "", c != nullptr ? str(*c) : ""});
    }
    if (!found.empty()) return found;
  }
  return "";
}

// Accepts a date alone, or a date with hh:mm or hh:mm:ss after a "T"; an offset may follow only
// the seconds. Without an offset the time is taken as offset 0.
Timestamp parseDate(std::string_view text) {
  std::string_view s = trimSpace(text);
  std::size_t i = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, off = 0;
  if (!digits(s, i, 4, y) || !lit(s, i, '-') || !digits(s, i, 2, mo) || !lit(s, i, '-') || !digits(s, i, 2, d)) {
    return Timestamp{};
  }
  if (i == s.size()) return make(y, mo, d, 0, 0, 0, 0);
  if (!lit(s, i, 'T') || !digits(s, i, 2, h) || !lit(s, i, ':') || !digits(s, i, 2, mi)) return Timestamp{};
  if (i == s.size()) return make(y, mo, d, h, mi, 0, 0);
  if (!lit(s, i, ':') || !digits(s, i, 2, sec)) return Timestamp{};
  // A fraction of a second is skipped and lost. At least one digit must follow the mark; otherwise
  // i stays on it and the offset check below rejects the text.
  if (i < s.size() && (s[i] == '.' || s[i] == ',') && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  if (i == s.size()) return make(y, mo, d, h, mi, sec, 0);
  // offsetAt takes i by value, so the second try starts at the same place: "+0530" fails for want
  // of a colon, then reads as 330 minutes.
  if (offsetAt(s, i, true, off) || offsetAt(s, i, false, off)) return make(y, mo, d, h, mi, sec, off);
  return Timestamp{};
}

// Returns an owned, trimmed copy, so the result outlives the temporary strings that callers pass
// in.
std::string first(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    std::string_view v = trimSpace(t);
    if (!v.empty()) return std::string(v);
  }
  return "";
}

// The type test keeps get from throwing; a number or null reads as "", the same as no text.
std::string str(const json& value) { return value.is_string() ? value.get<std::string>() : ""; }

}  // namespace inkfold::extract
