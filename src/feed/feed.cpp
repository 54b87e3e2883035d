// Reading a feed with expat in namespace mode, one event at a time: a stack
// of xml:base frames, the entry being read and the one element whose text is
// being captured. Nothing recurses on the document's depth.
//
// Undeclared entities: a foreign DTD that is "read" as empty makes expat
// report a reference it does not know as a skipped entity instead of failing,
// so HTML names such as &nbsp; (common in real feeds) can be read as their
// characters. Entity declarations stop the parse, so nothing declared is ever
// expanded and no external entity is ever read.
#include "feed/feed.h"

#include <expat.h>

#include <algorithm>
#include <map>
#include <memory>

#include "core/format.h"
#include "html/node.h"
#include "html/parse.h"
#include "html/tag.h"
#include "text/charset.h"
#include "text/space.h"
#include "xml/check.h"
#include "xml/escape.h"
#include "xml/expat.h"

namespace inkfold::feed {

const core::Error ErrNotAFeed = core::newError("not an RSS or Atom feed");
const core::Error ErrHostileFeed = core::newError("too large or unsafe to read");

namespace {

constexpr std::size_t kMaxBytes = 32 << 20;
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxEntries = 10000;
constexpr std::size_t kChunk = 1 << 20;
// Between a namespace and a local name in expat's names; no URI holds a space.
constexpr char kNsSep = ' ';

constexpr std::string_view kAtomNs = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03Ns = "http://purl.org/atom/ns#";
constexpr std::string_view kRss10Ns = "http://purl.org/rss/1.0/";
constexpr std::string_view kRss09Ns = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kContentNs = "http://purl.org/rss/1.0/modules/content/";
constexpr std::string_view kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kXmlBase = "http://www.w3.org/XML/1998/namespace base";

using xml::ExpatPtr;
using xml::QName;

QName split(std::string_view name) { return xml::splitName(name, kNsSep); }

bool isAtomNs(std::string_view ns) { return ns == kAtomNs || ns == kAtom03Ns; }
bool isRssNs(std::string_view ns) { return ns.empty() || ns == kRss10Ns || ns == kRss09Ns; }

const XML_Char* attrOf(const XML_Char** attrs, std::string_view name) {
  for (std::size_t i = 0; attrs[i] != nullptr; i += 2) {
    if (name == attrs[i]) return attrs[i + 1];
  }
  return nullptr;
}

enum class Format { kRss, kRdf, kAtom };

// How a captured element's text is meant.
enum class Markup {
  kText,   // plain text
  kHtml,   // HTML markup written as text
  kXhtml,  // child elements, written back out as markup
};

enum class Field {
  kNone, kFeedTitle, kTitle, kLink, kGuid, kPubDate, kDcDate, kPublished, kUpdated, kContent, kAuthor, kRssAuthor
};

// An Atom type attribute as a markup kind; nullopt for other media types.
std::optional<Markup> atomMarkup(const XML_Char* type) {
  std::string t = type == nullptr ? "text" : std::string(text::trimSpace(type));
  if (t == "text" || t == "text/plain") return Markup::kText;
  if (t == "html" || t == "text/html") return Markup::kHtml;
  if (t == "xhtml" || t == "application/xhtml+xml") return Markup::kXhtml;
  return std::nullopt;
}

std::optional<url::URL> httpURL(const url::URL& base, std::string_view ref) {
  ref = text::trimSpace(ref);
  if (ref.empty()) return std::nullopt;
  auto u = url::Resolve(base, ref);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return std::nullopt;
  return std::move(*u);
}

// The text of HTML markup; the markup itself when the HTML parser refuses it.
std::string htmlText(std::string_view markup) {
  html::Document doc;
  auto nodes = html::parseFragment(markup, doc);
  if (!nodes) return std::string(markup);
  std::string out;
  for (const html::Node* n : *nodes) out += html::text(n);
  return out;
}

// Plain text as HTML paragraphs, one for each run of lines between blank lines.
std::string textAsHtml(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = s.find("\n\n", i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view para = text::trimSpace(s.substr(i, end - i));
    if (!para.empty()) out += "<p>" + xml::Escape(para, xml::Escaping::kNamed) + "</p>\n";
    i = end + 2;
  }
  return out;
}

struct Pending {
  Entry entry;
  std::optional<url::URL> rssLink, guidLink, aboutLink, atomLink;
  bool atomLinkHtml = false;
  std::optional<extract::Timestamp> pubDate, dcDate, published, updated;
  std::optional<url::URL> contentBase;  // an explicit xml:base in scope at the content
  bool inAtomAuthor = false;            // inside an Atom author element of the entry
  std::vector<std::string> authors;     // distinct, in the feed's order
};

constexpr std::size_t kMaxAuthors = 3;

// The encoding label of body's XML declaration; "" when it names none.
std::string declaredEncoding(std::string_view body) {
  if (!body.starts_with("<?xml")) return {};
  std::string_view decl = body.substr(0, body.find("?>"));
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  std::string_view rest = text::trimSpace(decl.substr(at + 8));
  if (!rest.starts_with('=')) return {};
  rest = text::trimSpace(rest.substr(1));
  if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return {};
  std::size_t end = rest.find(rest[0], 1);
  if (end == std::string_view::npos) return {};
  return std::string(rest.substr(1, end - 1));
}

// body as UTF-8 when its XML declaration names an encoding other than UTF-8
// and UTF-16 that the web's encoding list knows ("windows-1252", "koi8-r",
// "Shift_JIS"; "iso-8859-1" reads as windows-1252, as browsers read it);
// none when expat reads the body as it is.
core::Result<std::optional<std::string>> asUtf8(std::string_view body) {
  std::optional<std::string_view> encoding = text::encodingForLabel(declaredEncoding(body));
  if (!encoding || *encoding == "UTF-8" || encoding->starts_with("UTF-16") || *encoding == "replacement") {
    return std::optional<std::string>();
  }
  INKFOLD_TRY(std::string utf8, text::decode(body, *encoding));
  return std::optional<std::string>(std::move(utf8));
}

// The name in an RSS author's "jo@example.com (Jo Roe)"; "" for an address alone.
std::string bracketedName(std::string_view author) {
  std::size_t open = author.find('('), close = author.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(text::trimSpace(author.substr(open + 1, close - open - 1)));
}

// Keeps name once, up to kMaxAuthors names.
void addAuthor(Pending& p, std::string name) {
  if (name.empty() || p.authors.size() == kMaxAuthors) return;
  if (std::find(p.authors.begin(), p.authors.end(), name) != p.authors.end()) return;
  p.authors.push_back(std::move(name));
}

struct Capture {
  Field field = Field::kNone;
  Markup markup = Markup::kText;
  std::size_t depth = 0;  // of the captured element
  std::size_t base = 0;   // index of its base
  bool permalink = true;  // an RSS guid's isPermaLink
  bool wrapperOpen = false, wrapperDone = false;  // the div around Atom XHTML content
  std::string text;
};

struct Frame {
  std::size_t base;
  bool own;  // this element set an xml:base
};

class Reader {
 public:
  explicit Reader(const url::URL& feedURL) : bases_{feedURL} {}
  core::Result<Feed> Run(std::string_view body);

 private:
  static Reader& self(void* p) { return *static_cast<Reader*>(p); }
  static void XMLCALL onStart(void* p, const XML_Char* name, const XML_Char** attrs) {
    self(p).start(name, attrs);
  }
  static void XMLCALL onEnd(void* p, const XML_Char* name) { self(p).end(name); }
  static void XMLCALL onChars(void* p, const XML_Char* s, int len) {
    self(p).chars(std::string_view(s, static_cast<std::size_t>(len)));
  }
  static void XMLCALL onSkipped(void* p, const XML_Char* name, int parameter) {
    if (parameter == 0) self(p).skipped(name);
  }
  static void XMLCALL onEntityDecl(void* p, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    self(p).stop(core::errorf("%w: it declares entities", {ErrHostileFeed}));
  }
  static int XMLCALL onExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char*,
                                      const XML_Char*, const XML_Char*);

  void stop(core::Error err);
  void start(std::string_view name, const XML_Char** attrs);
  void end(std::string_view name);
  void chars(std::string_view s);
  void skipped(const std::string& name);
  void pushBase(const XML_Char** attrs);
  void rootElement(QName n);
  void entryElement(QName n, const XML_Char** attrs);
  void atomLink(const XML_Char** attrs);
  void capture(Field field, Markup markup = Markup::kText);
  void writeStart(QName n, const XML_Char** attrs);
  void writeEnd(QName n);
  void finishField();
  void finishEntry();
  const url::URL& base() const { return bases_[frames_.back().base]; }

  XML_Parser parser_ = nullptr;
  core::Error stopped_;
  Feed feed_;
  Format format_ = Format::kRss;
  std::vector<url::URL> bases_;
  std::vector<Frame> frames_;
  std::size_t channelDepth_ = 0;  // 0: no channel (or Atom feed) element open
  std::optional<Pending> pending_;
  std::size_t entryDepth_ = 0;
  Capture capture_;
  std::map<std::string, std::string, std::less<>> entities_;
};

// Reads the DTD's external subset (or the foreign DTD) as empty; refuses any
// other external entity.
int XMLCALL Reader::onExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
  if (context != nullptr) return XML_STATUS_ERROR;
  ExpatPtr sub(XML_ExternalEntityParserCreate(parser, nullptr, nullptr));
  if (!sub) return XML_STATUS_ERROR;
  return XML_Parse(sub.get(), "", 0, XML_TRUE) == XML_STATUS_OK ? XML_STATUS_OK : XML_STATUS_ERROR;
}

void Reader::stop(core::Error err) {
  if (stopped_) return;
  stopped_ = std::move(err);
  XML_StopParser(parser_, XML_FALSE);
}

void Reader::pushBase(const XML_Char** attrs) {
  std::size_t parent = frames_.empty() ? 0 : frames_.back().base;
  const XML_Char* xmlBase = attrOf(attrs, kXmlBase);
  if (xmlBase == nullptr) {
    frames_.push_back({parent, false});
    return;
  }
  auto u = url::Resolve(bases_[parent], text::trimSpace(xmlBase));
  if (!u) {
    frames_.push_back({parent, false});
    return;
  }
  bases_.push_back(std::move(*u));
  frames_.push_back({bases_.size() - 1, true});
}

void Reader::start(std::string_view name, const XML_Char** attrs) {
  if (stopped_) return;
  if (frames_.size() == kMaxDepth) {
    return stop(core::errorf("%w: it nests deeper than %d elements", {ErrHostileFeed, kMaxDepth}));
  }
  pushBase(attrs);
  std::size_t depth = frames_.size();
  QName n = split(name);
  if (capture_.field != Field::kNone) {
    if (capture_.markup == Markup::kXhtml) writeStart(n, attrs);
    return;
  }
  if (depth == 1) return rootElement(n);
  if (format_ != Format::kAtom && depth == 2 && isRssNs(n.ns) && n.local == "channel") channelDepth_ = 2;
  bool entry = format_ == Format::kAtom ? isAtomNs(n.ns) && n.local == "entry" : isRssNs(n.ns) && n.local == "item";
  if (!pending_ && entry) {
    pending_.emplace();
    entryDepth_ = depth;
    if (const XML_Char* about = attrOf(attrs, std::string(kRdfNs) + kNsSep + "about")) {
      pending_->aboutLink = httpURL(base(), about);
    }
    return;
  }
  if (pending_ && depth == entryDepth_ + 1) return entryElement(n, attrs);
  if (pending_ && depth == entryDepth_ + 2 && pending_->inAtomAuthor && isAtomNs(n.ns) && n.local == "name") {
    return capture(Field::kAuthor);
  }
  bool feedTitle = !pending_ && channelDepth_ != 0 && depth == channelDepth_ + 1 && n.local == "title";
  if (feedTitle && format_ == Format::kAtom && isAtomNs(n.ns)) {
    if (auto m = atomMarkup(attrOf(attrs, "type"))) capture(Field::kFeedTitle, *m);
  } else if (feedTitle && isRssNs(n.ns)) {
    capture(Field::kFeedTitle);
  }
}

void Reader::rootElement(QName n) {
  if (isRssNs(n.ns) && n.local == "rss") {
    format_ = Format::kRss;
  } else if (n.ns == kRdfNs && n.local == "RDF") {
    format_ = Format::kRdf;
  } else if (isAtomNs(n.ns) && n.local == "feed") {
    format_ = Format::kAtom;
    channelDepth_ = 1;
  } else {
    stop(core::errorf("%w: the root element is <%s>", {ErrNotAFeed, n.local}));
  }
}

void Reader::entryElement(QName n, const XML_Char** attrs) {
  if (format_ == Format::kAtom && isAtomNs(n.ns)) {
    if (n.local == "title") {
      if (auto m = atomMarkup(attrOf(attrs, "type"))) capture(Field::kTitle, *m);
    } else if (n.local == "link") {
      atomLink(attrs);
    } else if (n.local == "published" || n.local == "issued") {
      capture(Field::kPublished);
    } else if (n.local == "updated" || n.local == "modified") {
      capture(Field::kUpdated);
    } else if (n.local == "author") {
      pending_->inAtomAuthor = true;
    } else if (n.local == "content" && attrOf(attrs, "src") == nullptr) {
      if (auto m = atomMarkup(attrOf(attrs, "type"))) capture(Field::kContent, *m);
    }
  } else if (format_ != Format::kAtom && isRssNs(n.ns)) {
    if (n.local == "title") capture(Field::kTitle);
    if (n.local == "link") capture(Field::kLink);
    if (n.local == "pubDate") capture(Field::kPubDate);
    if (n.local == "author") capture(Field::kRssAuthor);
    if (n.local == "guid") {
      capture(Field::kGuid);
      const XML_Char* permalink = attrOf(attrs, "isPermaLink");
      capture_.permalink = permalink == nullptr || text::trimSpace(permalink) != "false";
    }
  } else if (n.ns == kContentNs && n.local == "encoded") {
    capture(Field::kContent, Markup::kHtml);
  } else if (n.ns == kDcNs && n.local == "date") {
    capture(Field::kDcDate);
  } else if (n.ns == kDcNs && n.local == "creator") {
    capture(Field::kAuthor);
  }
}

// The first alternate link (rel "alternate" or none), replaced by a later
// one that says it is HTML when the first did not.
void Reader::atomLink(const XML_Char** attrs) {
  const XML_Char* rel = attrOf(attrs, "rel");
  if (rel != nullptr && text::trimSpace(rel) != "alternate") return;
  const XML_Char* href = attrOf(attrs, "href");
  if (href == nullptr) return;
  const XML_Char* type = attrOf(attrs, "type");
  bool isHtml = type != nullptr && (std::string_view(type) == "text/html" || std::string_view(type) ==
                                                                                    "application/xhtml+xml");
  if (pending_->atomLink && (pending_->atomLinkHtml || !isHtml)) return;
  if (auto u = httpURL(base(), href)) {
    pending_->atomLink = std::move(u);
    pending_->atomLinkHtml = isHtml;
  }
}

void Reader::capture(Field field, Markup markup) {
  capture_ = Capture{};
  capture_.field = field;
  capture_.markup = markup;
  capture_.depth = frames_.size();
  capture_.base = frames_.back().base;
}

void Reader::writeStart(QName n, const XML_Char** attrs) {
  bool wrapper = frames_.size() == capture_.depth + 1 && n.ns == kXhtmlNs && n.local == "div";
  if (wrapper && !capture_.wrapperDone) {
    capture_.wrapperOpen = true;
    capture_.wrapperDone = true;
    return;
  }
  std::string& out = capture_.text;
  out += '<';
  out += n.local;
  for (std::size_t i = 0; attrs[i] != nullptr; i += 2) {
    out += ' ';
    out += split(attrs[i]).local;
    out += "=\"";
    xml::AppendEscaped(out, attrs[i + 1], xml::Escaping::kNamed);
    out += '"';
  }
  out += '>';
}

void Reader::writeEnd(QName n) {
  if (frames_.size() == capture_.depth + 1 && capture_.wrapperOpen) {
    capture_.wrapperOpen = false;
    return;
  }
  if (html::isVoid(html::tagFromName(n.local))) return;
  capture_.text += "</";
  capture_.text += n.local;
  capture_.text += '>';
}

void Reader::end(std::string_view name) {
  if (stopped_) return;
  std::size_t depth = frames_.size();
  if (capture_.field != Field::kNone && depth > capture_.depth) {
    if (capture_.markup == Markup::kXhtml) writeEnd(split(name));
  } else if (capture_.field != Field::kNone) {
    finishField();
  } else if (pending_ && depth == entryDepth_) {
    finishEntry();
  } else if (pending_ && depth == entryDepth_ + 1) {
    pending_->inAtomAuthor = false;
  } else if (depth == channelDepth_ && format_ != Format::kAtom) {
    channelDepth_ = 0;
  }
  if (frames_.back().own) bases_.pop_back();
  frames_.pop_back();
}

void Reader::chars(std::string_view s) {
  if (stopped_ || capture_.field == Field::kNone) return;
  if (capture_.markup == Markup::kXhtml) {
    xml::AppendEscaped(capture_.text, s, xml::Escaping::kNamed);
  } else {
    capture_.text += s;
  }
}

// An HTML named reference as its characters (looked up once per name by
// the HTML parser); any other name is kept as written.
void Reader::skipped(const std::string& name) {
  auto it = entities_.find(name);
  if (it == entities_.end()) {
    std::string ref = "&" + name + ";";
    std::string value = htmlText(ref);
    // "&notit;" reads as "¬it;" in HTML: only a whole name counts.
    if (value.empty() || value == ref || value.find(';') != std::string::npos) value = ref;
    it = entities_.emplace(name, std::move(value)).first;
  }
  chars(it->second);
}

void Reader::finishField() {
  Capture c = std::move(capture_);
  capture_ = Capture{};
  const url::URL& at = bases_[c.base];
  std::string title = text::collapseSpace(c.markup == Markup::kText ? c.text : htmlText(c.text));
  switch (c.field) {
    case Field::kFeedTitle: feed_.title = std::move(title); break;
    case Field::kTitle: pending_->entry.title = std::move(title); break;
    case Field::kLink: pending_->rssLink = httpURL(at, c.text); break;
    case Field::kGuid:
      // A guid is a permanent address only when it is absolute on its own.
      if (c.permalink && url::Parse(text::trimSpace(c.text))) pending_->guidLink = httpURL(at, c.text);
      break;
    case Field::kPubDate: pending_->pubDate = ParseDate(c.text); break;
    case Field::kDcDate: pending_->dcDate = ParseDate(c.text); break;
    case Field::kPublished: pending_->published = ParseDate(c.text); break;
    case Field::kUpdated: pending_->updated = ParseDate(c.text); break;
    case Field::kContent:
      pending_->entry.content = c.markup == Markup::kText ? textAsHtml(c.text) : std::move(c.text);
      if (c.base != 0) pending_->contentBase = at;
      break;
    case Field::kAuthor: addAuthor(*pending_, std::move(title)); break;
    case Field::kRssAuthor: addAuthor(*pending_, bracketedName(title)); break;
    case Field::kNone: break;
  }
}

void Reader::finishEntry() {
  Pending p = std::move(*pending_);
  pending_.reset();
  if (feed_.entries.size() == kMaxEntries) {
    return stop(core::errorf("%w: it has more than %d entries", {ErrHostileFeed, kMaxEntries}));
  }
  Entry& e = p.entry;
  if (format_ == Format::kAtom) {
    e.link = std::move(p.atomLink);
    e.published = p.published ? p.published : p.updated;
  } else {
    e.link = p.rssLink ? p.rssLink : p.guidLink ? p.guidLink : p.aboutLink;
    e.published = p.pubDate ? p.pubDate : p.dcDate;
  }
  e.contentBase = p.contentBase ? *p.contentBase : e.link ? *e.link : bases_[0];
  for (const std::string& name : p.authors) e.author += (e.author.empty() ? "" : ", ") + name;
  feed_.entries.push_back(std::move(e));
}

core::Result<Feed> Reader::Run(std::string_view body) {
  if (body.size() > kMaxBytes) {
    return core::fail(core::errorf("%w: it is larger than %d MiB", {ErrHostileFeed, kMaxBytes >> 20}));
  }
  INKFOLD_TRY(std::optional<std::string> utf8, asUtf8(body));
  if (utf8) body = *utf8;
  ExpatPtr owner(XML_ParserCreateNS(utf8 ? "UTF-8" : nullptr, kNsSep));
  if (!owner) return core::fail(core::newError("cannot create an XML parser"));
  parser_ = owner.get();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, onStart, onEnd);
  XML_SetCharacterDataHandler(parser_, onChars);
  XML_SetEntityDeclHandler(parser_, onEntityDecl);
  XML_SetSkippedEntityHandler(parser_, onSkipped);
  XML_SetExternalEntityRefHandler(parser_, onExternalEntity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
  XML_UseForeignDTD(parser_, XML_TRUE);
  std::size_t offset = 0;
  do {
    std::size_t n = std::min(kChunk, body.size() - offset);
    bool last = offset + n == body.size();
    if (XML_Parse(parser_, body.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (stopped_) return core::fail(stopped_);
      return core::fail(core::makeError<xml::SyntaxError>(XML_GetCurrentLineNumber(parser_),
                                                          XML_GetCurrentColumnNumber(parser_) + 1,
                                                          XML_ErrorString(XML_GetErrorCode(parser_))));
    }
    offset += n;
  } while (offset < body.size());
  if (stopped_) return core::fail(stopped_);
  return std::move(feed_);
}

}  // namespace

core::Result<Feed> Parse(std::string_view body, const url::URL& feedURL) { return Reader(feedURL).Run(body); }

}  // namespace inkfold::feed
