/*
 * Edits an article's content tree for a book and renders it as the chapter's XHTML body, and holds
 * the style sheet that goes with it. The editing functions change the tree in place, so their
 * order matters: addImages removes pictures, and with them their ids, before pointLostFragments
 * can tell which link targets are gone. anchorHeadings returns the list that toc nests into a
 * table of contents. chapterBody renders the tree as it stands, so later edits do not reach its
 * result. Chapters share pictures through StoredImages, which addImages both reads and extends.
 */
#include "book/chapter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "clean/clean.h"
#include "core/format.h"
#include "text/ascii.h"
#include "text/space.h"
#include "text/unicode.h"
#include "url/url.h"
#include "xml/escape.h"

namespace inkfold::book {

// A raw string ends at the first closing parenthesis followed by a double quote, so the sheet may
// not hold that pair. The classes byline, source, wide and very-wide are written by chapterBody
// and markWideTables, and must be renamed there too.
const std::string_view kStyleSheet = R"(/* Black on white for grey e-ink screens: no colours or greys, sizes in em so
   the reader's own font, size, spacing and margins apply, and only simple
   properties that e-ink renderers draw well. Alignment is to the start of the
   line, so right-to-left books (dir="rtl" on html) read from the right. */

/* Words are hyphenated in the chapter's language; each reader engine knows
   one of these names. Headings, code and addresses are not. */
body {
  font-family: serif;
  color: #000;
  -webkit-hyphens: auto;
  -epub-hyphens: auto;
  adobe-hyphenate: auto;
  hyphens: auto;
}
h1, h2, h3, h4, h5, h6, pre, code, kbd, .source {
  -webkit-hyphens: manual;
  -epub-hyphens: manual;
  adobe-hyphenate: none;
  hyphens: manual;
}

h1, h2, h3, h4, h5, h6 {
  color: #000;
  font-weight: bold;
  line-height: 1.2;
  text-align: start;
  page-break-after: avoid;
}
h1 { font-size: 1.6em; margin: 0 0 0.4em 0; }
h2 { font-size: 1.3em; margin: 1.4em 0 0.5em 0; }
h3 { font-size: 1.15em; margin: 1.2em 0 0.4em 0; }
h4, h5, h6 { font-size: 1em; margin: 1em 0 0.3em 0; }

/* The chapter's first lines: author, site and date, then the source address. */
.byline { font-style: italic; margin: 0; text-indent: 0; text-align: start; }
.source { font-size: 0.85em; margin: 0.2em 0 1.8em 0; text-indent: 0; text-align: start; word-wrap: break-word; }

a { color: #000; text-decoration: underline; }

blockquote { margin: 1em 0 1em 0.4em; padding: 0 0 0 0.8em; border-left: 3px solid #000; }
pre {
  font-family: monospace;
  font-size: 0.85em;
  white-space: pre-wrap;
  word-wrap: break-word;
  margin: 1em 0;
  padding: 0.4em 0 0.4em 0.6em;
  border-left: 1px solid #000;
}
code, kbd { font-family: monospace; }

/* Edits and highlights, without colour: struck through, underlined, bold. */
del, s { text-decoration: line-through; }
ins { text-decoration: underline; }
mark { background: transparent; color: #000; font-weight: bold; }
blockquote footer { margin-top: 0.4em; font-size: 0.9em; }

ul, ol { margin: 0.8em 0; padding-left: 1.6em; }
dt { font-weight: bold; }
dd { margin: 0 0 0.6em 1.4em; }

/* Tables never grow past the page: columns share its width, and cells wrap,
   breaking a word too long for its column. Tables of many columns (marked
   "wide" from 6 on, "very-wide" from 10 on) are set smaller. */
table { border-collapse: collapse; margin: 1em 0; width: 100%; table-layout: fixed; }
th, td {
  border: 1px solid #000;
  padding: 0.2em 0.4em;
  text-align: start;
  vertical-align: top;
  word-wrap: break-word;
  overflow-wrap: anywhere;
  word-break: break-word;
}
th { font-weight: bold; }
caption { font-style: italic; text-align: start; padding-bottom: 0.3em; }
table.wide { font-size: 0.8em; }
table.wide th, table.wide td { padding: 0.15em 0.2em; }
table.very-wide { font-size: 0.7em; }
table.very-wide th, table.very-wide td { padding: 0.1em 0.15em; }

hr { border: 0; border-top: 1px solid #000; margin: 1.5em 0; }

img { max-width: 100%; height: auto; }
figure { margin: 1em 0; text-align: center; page-break-inside: avoid; }
figure img { display: block; margin: 0 auto; }
/* The text left in place of a picture that could not be fetched. */
.missing-image { font-style: italic; }
figcaption { text-align: start; font-style: italic; font-size: 0.9em; margin-top: 0.3em; }

aside { margin: 1em 0; padding-left: 0.8em; border-left: 1px solid #000; }

/* Right to left: rules, indents and list markers on the right-hand side. A
   listing keeps its rule on the left: it holds code, which reads left to
   right (pre has dir="auto" in these books). */
html[dir="rtl"] blockquote {
  margin: 1em 0.4em 1em 0;
  padding: 0 0.8em 0 0;
  border-left: 0;
  border-right: 3px solid #000;
}
html[dir="rtl"] ul, html[dir="rtl"] ol { padding-left: 0; padding-right: 1.6em; }
html[dir="rtl"] dd { margin: 0 1.4em 0.6em 0; }
html[dir="rtl"] aside { padding-left: 0; padding-right: 0.8em; border-left: 0; border-right: 1px solid #000; }
)";

namespace {

constexpr std::string_view kBylineSeparator = " \xC2\xB7 ";  // U+00B7 MIDDLE DOT between spaces

// The percent sign counts as a URL byte so that normalizeUrl keeps existing escapes: %20 stays %20
// instead of becoming %2520. Spaces, quotes, angle brackets and parentheses are not in the set.
bool isUrlByte(char c) {
  if (text::isAsciiLetter(c) || text::isAsciiDigit(c)) return true;
  return std::string_view("-._~!#$&*+,/:;=?@[]%").find(c) != std::string_view::npos;
}

// The ids of the elements at and below root.
std::set<std::string, std::less<>> ids(const html::Node* root) {
  std::set<std::string, std::less<>> out;
  html::walk(root, [&out](const html::Node* n) {
    if (std::string_view id = html::attr(n, "id"); !id.empty()) out.emplace(id);
  });
  return out;
}

// A cell's colspan as browsers read it: the leading digits after any white
// space, 0 and no digits as 1, at most 1000.
int colspan(const html::Node* cell) {
  std::string_view v = text::trimSpace(html::attr(cell, "colspan"));
  long span = 0;
  // The test on span ends the loop once the value passes 1000, so a long run of digits cannot
  // overflow: 99999 is read up to 9999 and clamped to 1000. "3x" gives 3; "0" and "-2" give 1.
  for (std::size_t i = 0; i < v.size() && v[i] >= '0' && v[i] <= '9' && span <= 1000; ++i) {
    span = span * 10 + (v[i] - '0');
  }
  return static_cast<int>(std::clamp(span, 1L, 1000L));
}

int rowColumns(const html::Node* tr) {
  int columns = 0;
  for (const html::Node* c = tr->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->is(html::Tag::kTd) || c->is(html::Tag::kTh)) columns += colspan(c);
  }
  return columns;
}

// The columns of table's widest row.
int widestRow(const html::Node* table) {
  int widest = 0;
  for (const html::Node* c = table->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->is(html::Tag::kTr)) widest = std::max(widest, rowColumns(c));
    // Rows sit directly in the table or one level down in a section. Looking no deeper keeps out
    // the rows of a table nested in a cell, which markWideTables measures when its walk gets
    // there.
    if (!c->is(html::Tag::kThead) && !c->is(html::Tag::kTbody) && !c->is(html::Tag::kTfoot)) continue;
    for (const html::Node* tr = c->firstChild(); tr != nullptr; tr = tr->nextSibling()) {
      if (tr->is(html::Tag::kTr)) widest = std::max(widest, rowColumns(tr));
    }
  }
  return widest;
}

// The path of image in the book: an earlier chapter's when it stored the same
// picture, else the writer's for the image added now.
core::Result<std::string> storeImage(epub::Writer& writer, const assets::Image& image, const StoredImages& stored) {
  if (auto found = stored.find(image.Filename); found != stored.end()) {
    // Pictures are shared by file name, so the bytes must agree before the path is reused;
    // otherwise this chapter would show another chapter's picture.
    if (found->second.bytes != image.Data)
      return core::fail(core::errorf("adding image %s: %w", {image.Filename, ErrImageClash}));
    return found->second.path;
  }
  auto path = writer.AddImage(image.Data, image.Filename, image.MediaType);
  if (!path) return core::fail(core::errorf("adding image %s: %w", {image.Filename, path.error()}));
  return std::move(*path);
}

}  // namespace

void isolateCode(html::Node* content) {
  html::walk(content, [](html::Node* n) {
    if ((n->is(html::Tag::kPre) || n->is(html::Tag::kCode)) && !html::hasAttr(n, "dir")) html::setAttr(n, "dir", "auto");
  });
}

void markWideTables(html::Node* content) {
  html::walk(content, [](html::Node* n) {
    if (!n->is(html::Tag::kTable)) return;
    const int columns = widestRow(n);
    if (columns < kWideTableColumns) return;
    // Classes the table already has stay in front: "data" on a table of 7 columns becomes "data
    // wide". A table is given one of the two names, not both, and the selector table.wide does not
    // match very-wide, as it compares whole names.
    std::string cls(text::trimSpace(html::attr(n, "class")));
    if (!cls.empty()) cls += ' ';
    cls += columns < kVeryWideTableColumns ? "wide" : "very-wide";
    html::setAttr(n, "class", cls);
  });
}

// The input must be plain text: an ampersand is escaped wherever it stands, so text escaped before
// would show its escapes to the reader. Quotes are replaced because chapterBody puts the result
// inside double-quoted attributes.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Beyond the HTML escapes, anything XML forbids (control characters, bytes
  // that are not UTF-8, which read as U+FFFD) becomes U+FFFD: the chapter is
  // XHTML, and a control character in a title would make it ill-formed.
  text::forEachCodePoint(text, [&out](char32_t cp) {
    switch (cp) {
      case U'"': out += "&#34;"; break;
      case U'&': out += "&amp;"; break;
      case U'\'': out += "&#39;"; break;
      case U'+': out += "&#43;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      default: core::appendUtf8(out, xml::IsXmlChar(cp) ? cp : text::kReplacementChar);
    }
  });
  return out;
}

std::string normalizeUrl(std::string_view address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(address.size());
  for (char ch : address) {
    // Plain char may be signed, and a negative value shifted by 4 would index before the table. As
    // unsigned, 0xC3 gives the digits c and 3, so the two bytes of é become %c3%a9.
    auto c = static_cast<unsigned char>(ch);
    if (isUrlByte(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string bookAddress(std::string_view address) {
  auto u = url::Parse(address);
  // With no credentials to remove, the text is returned byte for byte rather than as the parser
  // would write it.
  if (!u || (u->username.empty() && u->password.empty())) return std::string(address);
  return url::WithoutCredentials(*u).Href();
}

void dropCredentials(html::Node* content) {
  html::walk(content, [](html::Node* n) {
    if (!n->is(html::Tag::kA)) return;
    for (html::Attribute& a : n->attrs()) {
      if (a.key == "href") a.value = bookAddress(a.value);
    }
  });
}

core::Result<void> addImages(epub::Writer& writer, html::Node* content, const std::vector<assets::Image>& images,
                             StoredImages& stored) {
  std::map<std::string, std::string, std::less<>> paths;  // file name → path from the chapter
  // If an image fails here, content and stored are still as they were, though images before it may
  // already be in the writer.
  for (const assets::Image& image : images) {
    INKFOLD_TRY(std::string path, storeImage(writer, image, stored));
    paths.emplace(image.Filename, std::move(path));
  }
  // Only later chapters share these: within one, a name used twice is the writer's error.
  for (const assets::Image& image : images) {
    // The entry's bytes are a view of image.Data, so the image list must outlive stored and stay
    // unchanged. try_emplace leaves an earlier chapter's entry in place.
    stored.try_emplace(image.Filename, StoredImage{image.Data, paths.at(image.Filename)});
  }
  std::vector<html::Node*> unknown;
  html::walk(content, [&](html::Node* n) {
    if (!n->is(html::Tag::kImg)) return;
    bool changed = false;
    for (html::Attribute& a : n->attrs()) {
      if (a.key != "src") continue;
      // The src must still be the exact file name to match, so this has to run before anything
      // else rewrites the sources. An img without a src is removed as well.
      if (auto found = paths.find(a.value); found != paths.end()) {
        a.value = found->second;
        changed = true;
      }
    }
    if (!changed) unknown.push_back(n);
  });
  // Removal waits until the walk is over, since detaching a node in the middle of it could cut the
  // links that lead to the next one.
  for (html::Node* img : unknown) img->detach();
  return core::ok();
}

std::vector<Heading> anchorHeadings(html::Node* content) {
  // Collected before the walk, so that a generated id also avoids ids further down the article.
  std::set<std::string, std::less<>> used = ids(content);
  std::vector<Heading> headings;
  html::walk(content, [&](html::Node* n) {
    const bool h2 = n->is(html::Tag::kH2);
    if (!h2 && !n->is(html::Tag::kH3)) return html::Visit::kContinue;
    std::string words = text::collapseSpace(html::text(n));
    if (!words.empty()) {
      // A heading that a link of the article leads to keeps the id it has.
      std::string id(html::attr(n, "id"));
      if (id.empty()) {
        // The search starts one past the number of headings listed. With one listed and sec-2 used
        // by the article, the second heading becomes sec-3; the third then finds sec-3 used and
        // becomes sec-4. The empty id makes the loop run at least once.
        for (std::size_t k = headings.size() + 1; id.empty() || used.contains(id); ++k) {
          id = "sec-" + std::to_string(k);
        }
        n->attrs().push_back({"", "id", id});
        used.insert(id);
      }
      headings.push_back({h2 ? 2 : 3, std::move(words), std::move(id)});
    }
    return html::Visit::kSkipChildren;
  });
  return headings;
}

epub::TocEntry toc(std::string_view title, std::string_view document, const std::vector<Heading>& headings) {
  const std::string chapter = "xhtml/" + std::string(document);
  epub::TocEntry root{std::string(title), chapter, {}};
  // An index stays valid when push_back moves the children to new memory; a pointer would not.
  std::optional<std::size_t> parent;  // index of the current level-2 entry among root's children
  for (const Heading& h : headings) {
    epub::TocEntry entry{h.text, chapter + "#" + h.id, {}};
    // Levels 3, 2, 3 give two top entries, the second with one child. A level-3 entry at the top
    // does not become parent, so later level-3 headings are not nested under it.
    if (h.level == 3 && parent) {
      root.children[*parent].children.push_back(std::move(entry));
      continue;
    }
    root.children.push_back(std::move(entry));
    if (h.level == 2) parent = root.children.size() - 1;
  }
  return root;
}

void pointLostFragments(html::Node* content, std::string_view address) {
  const std::set<std::string, std::less<>> present = ids(content);
  // The link brings its own fragment, so the address loses its one: an address ending in #top and
  // a lost link to #fn1 give the page followed by #fn1. Without a # find returns npos, and substr
  // keeps the whole address.
  const std::string page = normalizeUrl(address.substr(0, address.find('#')));
  html::walk(content, [&](html::Node* n) {
    if (!n->is(html::Tag::kA)) return;
    for (html::Attribute& a : n->attrs()) {
      if (a.key == "href" && a.value.starts_with('#') && !present.contains(std::string_view(a.value).substr(1))) {
        a.value = page + a.value;
      }
    }
  });
}

namespace {

// True when a site's name starts with its author's whole name ("Jo Roe (jroe)"):
// a personal site, whose name in the byline would repeat the author.
bool namedAfter(std::string_view site, std::string_view author) {
  if (author.empty() || !text::startsWithNoCase(site, author)) return false;
  if (site.size() == author.size()) return true;
  // The site is longer than the author here, so the index is in range. A letter or digit at that
  // place means the match ends inside a word: a site called Annabel is not named after Anna.
  char next = site[author.size()];
  return !text::isAsciiLetter(next) && !text::isAsciiDigit(next);
}

}  // namespace

std::string byline(const article::Article& article) {
  std::string out;
  std::string site = namedAfter(article.SiteName, article.Author) ? "" : article.SiteName;
  for (const std::string& part : {article.Author, site, DisplayDate(article.Published, article.Language)}) {
    if (part.empty()) continue;
    // The separator goes in only after something is written, so an empty part leaves no stray dot.
    // Author "Jo Roe" with site "Jo Roe (jroe)" gives the author and the date with one dot between
    // them.
    if (!out.empty()) out += kBylineSeparator;
    out += part;
  }
  return out;
}

core::Result<std::string> chapterBody(const article::Article& article, const html::Node* content) {
  // The rendered text is already markup and is added below without escaping, unlike the article's
  // own fields.
  INKFOLD_TRY(std::string rendered, clean::Render(content));
  const std::string lang = escapeHtml(article.Language);
  const std::string by = byline(article);
  std::string out;
  out.reserve(rendered.size() + 512);
  out += "<div lang=\"" + lang + "\" xml:lang=\"" + lang + "\">\n";
  out += "<h1>" + escapeHtml(article.Title) + "</h1>\n";
  if (!by.empty()) out += "<p class=\"byline\">" + escapeHtml(by) + "</p>\n";
  const std::string address = bookAddress(article.URL);
  // An address reads left to right, also in a right-to-left book.
  const std::string_view dir = article.Direction == text::Direction::kRightToLeft ? " dir=\"ltr\"" : "";
  // The link takes the percent-encoded address, while its text shows the address with its letters
  // readable. normalizeUrl leaves ampersands alone, so its result still has to be escaped for the
  // attribute.
  out += "<p class=\"source\"><a" + std::string(dir) + " href=\"" + escapeHtml(normalizeUrl(address)) + "\">" +
         escapeHtml(address) + "</a></p>\n";
  out += rendered;
  out += "\n</div>\n";
  return out;
}

}  // namespace inkfold::book
