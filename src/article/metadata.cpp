// What a page says about itself: one walk gathers meta tags, the title, h1
// headings, JSON-LD objects, author links, bylines and dates; then each field
// takes the best source that has a value.
#include <algorithm>
#include <deque>
#include <unordered_map>

#include "article/article.h"
#include "article/date.h"
#include "article/json.h"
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
// A byline of more words than this is a sentence, not names.
constexpr int kMaxBylineWords = 8;

struct Facts {
  std::unordered_map<std::string, std::string> meta;  // lower-cased key -> first non-empty value
  std::string title;
  std::string lang;
  std::vector<std::string> h1s;
  std::deque<json> docs;
  std::vector<const json*> objects;  // JSON-LD objects with a type, in page order
  std::vector<std::string> authorLinks, bylines;
  std::vector<std::string> pubTimes, times, dateTexts;
};

std::string str(const json& v) { return v.is_string() ? std::string(trimSpace(v.get_ref<const std::string&>())) : ""; }

std::string memberStr(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v != nullptr ? str(*v) : "";
}

// Names in a JSON-LD value: a text, an object's "name", or a list of those.
std::string names(const json& v) {
  if (v.is_string()) return str(v);
  if (v.is_object()) return memberStr(v, "name");
  std::string out;
  if (v.is_array()) {
    for (const json& e : v) {
      std::string n = e.is_array() ? "" : names(e);
      if (n.empty() || n.starts_with("http")) continue;
      if (!out.empty()) out += ", ";
      out += n;
    }
  }
  return out;
}

bool isArticleType(std::string_view t) {
  return t.ends_with("Article") || t == "BlogPosting" || t == "LiveBlogPosting" ||
         t == "SocialMediaPosting" || t == "Report" || t == "Review";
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
  std::string rel = " " + lowerAscii(html::attr(n, "rel")) + " ";
  return rel.find(" " + std::string(token) + " ") != std::string::npos;
}

void push(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && list.size() < kMaxGathered) list.push_back(std::move(value));
}

// The collapsed text of a short element; "" when it is long.
std::string shortText(const Node* n) {
  std::string t = collapseSpace(html::text(n));
  return t.size() <= kMaxLineBytes ? t : "";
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
    push(f.authorLinks, shortText(n));
  } else if (classHas(n, {"byline", "author"}) && !classHas(n, {"comment"}) && f.bylines.size() < kMaxGathered) {
    push(f.bylines, shortText(n));
  }
  if (classHas(n, {"date", "time", "publish", "posted"}) && f.dateTexts.size() < kMaxGathered) {
    push(f.dateTexts, shortText(n));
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

const json* mainObject(const Facts& f) {
  for (const json* o : f.objects) {
    if (hasArticleType(*o)) return o;
  }
  return nullptr;
}

std::string jsonField(const Facts& f, const char* key) {
  if (const json* o = mainObject(f)) {
    if (const json* v = member(*o, key)) return str(*v);
  }
  return "";
}

// ---- Title ----------------------------------------------------------------

// Lower-cased letters and digits only: "The Site" and "thesite.com" compare.
std::string squeeze(std::string_view s) {
  std::string out;
  for (char c : lowerAscii(s)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80) out += c;
  }
  return out;
}

// The name a host stands for: "www.example.co.uk" gives "example".
std::string hostLabel(const url::URL& u) {
  std::string host = u.Hostname();
  std::vector<std::string_view> labels;
  std::string_view h = host;
  while (!h.empty()) {
    std::size_t dot = h.find('.');
    labels.push_back(h.substr(0, dot));
    h = dot == std::string_view::npos ? "" : h.substr(dot + 1);
  }
  std::string best;
  for (std::string_view l : labels) {
    if (l != "www" && l.size() > best.size()) best = l;
  }
  return best;
}

bool namesSite(std::string_view part, std::string_view siteName, const url::URL& u) {
  std::string p = squeeze(part);
  if (p.empty()) return false;
  std::string site = squeeze(siteName), host = hostLabel(u);
  return (!site.empty() && (p == site || p.find(site) != std::string::npos || site.find(p) != std::string::npos)) ||
         (!host.empty() && (p == host || p.starts_with(host)));
}

int wordCount(std::string_view s) {
  int n = 0;
  bool in = false;
  for (char c : s) {
    bool space = c == ' ';
    if (!space && !in) ++n;
    in = !space;
  }
  return n;
}

// "Headline | Site" → "Headline"; also "Site: Headline" and two-level suffixes.
std::string stripSiteName(std::string title, std::string_view siteName, const url::URL& u,
                          const std::vector<std::string>& h1s) {
  static constexpr std::string_view kSeparators[] = {" | ", " - ", " \xE2\x80\x93 ", " \xE2\x80\x94 ",
                                                     " \xC2\xB7 ", " :: ", " \xC2\xBB ", " \xE2\x80\xA2 ", ": "};
  for (const std::string& h1 : h1s) {
    if (!h1.empty() && equalNoCase(h1, title)) return title;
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
        if (namesSite(head, siteName, u) && wordCount(tail) >= 2) {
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

std::string cleanAuthor(std::string_view raw) {
  std::string a = collapseSpace(raw);
  for (std::string_view p : {"by:", "by ", "von ", "par ", "por "}) {
    if (startsWithNoCase(a, p)) {
      a = std::string(trimSpace(std::string_view(a).substr(p.size())));
      break;
    }
  }
  while (!a.empty() && (a.back() == '|' || a.back() == ',' || a.back() == ' ')) a.pop_back();
  if (a.starts_with("http") || a.starts_with("@") || a.size() > 120) return "";
  return a;
}

// A byline read from the page's text: the names before any date, handle or
// separator, and no more words than a few names take.
std::string cleanByline(std::string_view raw) {
  std::string a = cleanAuthor(raw);
  std::size_t cut = a.size();
  for (std::string_view stop : {" | ", " - ", "\xE2\x80\xA2", "\xC2\xB7", "@", " on ", " On ", ". "}) {
    cut = std::min(cut, a.find(stop));
  }
  for (std::size_t i = 0; i < cut; ++i) {
    if (a[i] >= '0' && a[i] <= '9') {
      cut = i;
      break;
    }
  }
  a = cleanAuthor(std::string_view(a).substr(0, cut));
  int words = 1;
  for (char c : a) words += c == ' ';
  return words <= kMaxBylineWords ? a : "";
}

std::string chooseAuthor(const Facts& f) {
  std::vector<std::string> stated;
  if (const json* o = mainObject(f)) {
    if (const json* a = member(*o, "author")) stated.push_back(names(*a));
  }
  stated.push_back(metaValue(f, {"author", "article:author", "dc.creator", "parsely-author", "byl"}));
  for (const std::string& c : stated) {
    std::string a = cleanAuthor(c);
    if (!a.empty()) return a;
  }
  for (const std::string& s : f.authorLinks) {
    if (std::string a = cleanByline(s); !a.empty()) return a;
  }
  for (const std::string& s : f.bylines) {
    if (std::string a = cleanByline(s); !a.empty()) return a;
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
  m.author = chooseAuthor(f);
  m.description = collapseSpace(metaValue(f, {"og:description", "description", "twitter:description"}));
  if (m.description.empty()) m.description = collapseSpace(jsonField(f, "description"));
  m.language = std::string(trimSpace(chooseLanguage(f)));
  m.published = chooseDate(f, pageURL);
  return m;
}

}  // namespace inkfold::article
