/*
 * Turns a book held in memory into the files of an EPUB package and packs them into a zip archive.
 * packageFiles builds the entries: style sheets and images are taken over as they are, while the
 * section pages, nav.xhtml, package.opf and toc.ncx are generated through an xml::Writer. Zip then
 * takes that list and puts the mimetype entry ahead of it. The parts are tied together by repeated
 * strings, namely folder names, manifest ids and hrefs relative to EPUB/, so a change to one has
 * to be made wherever it recurs. Both tables of contents are written from the same entry list, so
 * they agree.
 */
#include "epub/package.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "codec/uuid.h"
#include "core/format.h"
#include "xml/writer.h"
#include "zip/zip.h"

namespace inkfold::epub {

// The full-path must equal the name packageFiles gives the package document, since a reading
// system starts here to find it.
const std::string_view kContainerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\" />\n"
    "  </rootfiles>\n"
    "</container>\n";

// Limiting the image's height and width without setting either lets a large cover shrink to fit
// while a small one keeps its own size.
const std::string_view kCoverCss =
    "body {\n"
    "  background-color: #FFFFFF;\n"
    "  margin-bottom: 0px;\n"
    "  margin-left: 0px;\n"
    "  margin-right: 0px;\n"
    "  margin-top: 0px;\n"
    "  text-align: center;\n"
    "}\n"
    "img {\n"
    "  max-height: 100%;\n"
    "  max-width: 100%;\n"
    "}\n";

namespace {

constexpr std::string_view kOpfNamespace = "http://www.idpf.org/2007/opf";
constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kOpsNamespace = "http://www.idpf.org/2007/ops";
constexpr std::string_view kNcxNamespace = "http://www.daisy.org/z3986/2005/ncx/";

using xml::Attribute;

// Parsed once, on the first call, and then shared. Every id from manifestId is derived from this
// value, so changing it changes those ids in every book.
const codec::Uuid& manifestNamespace() {
  static const codec::Uuid ns = *codec::ParseUuid("c3647f8f-295f-4a9e-9846-2b477c416e8c");
  return ns;
}

// 2024-03-06.
std::string dayText(std::chrono::sys_days t) {
  std::chrono::year_month_day day{t};
  // The longest text a year_month_day can give here, a negative five-digit year such as
  // -32767-12-31, takes 12 characters, so 32 bytes leave room to spare.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return buf;
}

// Two ids set here are referred to elsewhere: pub-id by the package element's unique-identifier,
// and creator by the role entry's refines.
void writeMetadata(xml::Writer& w, const detail::Book& book, std::string_view modified) {
  w.Start("metadata", {{"xmlns:dc", std::string(kDcNamespace)}});
  w.TextElement("dc:identifier", {{"id", "pub-id"}}, book.identifier);
  w.TextElement("dc:title", {}, book.title);
  w.TextElement("dc:language", {}, book.language);
  if (book.description && !book.description->empty()) w.TextElement("dc:description", {}, *book.description);
  if (book.author) w.TextElement("dc:creator", {{"id", "creator"}}, *book.author);
  // The entries come out in the order the book lists them. Any value other than kAuthorRole takes
  // the cover branch, so a new kind of Meta needs a branch of its own. The cover entry names its
  // image by manifest id, not by path, and so matches the item writeManifest writes for the same
  // file name.
  for (detail::Meta meta : book.meta) {
    if (meta == detail::Meta::kAuthorRole)
      w.TextElement("meta",
                    {{"refines", "#creator"}, {"property", "role"}, {"scheme", "marc:relators"}, {"id", "role"}},
                    "aut");
    else
      w.Empty("meta", {{"name", "cover"}, {"content", manifestId(book.coverImage)}});
  }
  if (!book.publisher.empty()) w.TextElement("dc:publisher", {}, book.publisher);
  if (!book.source.empty()) w.TextElement("dc:source", {}, book.source);
  if (book.date) w.TextElement("dc:date", {}, dayText(*book.date));
  w.TextElement("meta", {{"property", "dcterms:modified"}}, modified);
  w.End();
}

// Hrefs are relative to EPUB/, where package.opf lies, so each is the packageFiles name without
// that prefix.
void writeManifest(xml::Writer& w, const detail::Book& book) {
  w.Start("manifest");
  for (const detail::File& css : book.styleSheets)
    w.Empty("item", {{"id", manifestId(css.name)}, {"href", "css/" + css.name}, {"media-type", "text/css"}});
  for (const detail::File& image : book.images) {
    std::vector<Attribute> attrs = {
        {"id", manifestId(image.name)}, {"href", "images/" + image.name}, {"media-type", image.mediaType}};
    // The cover is found by comparing names. If coverImage matches no image, no item gets the
    // property.
    if (image.name == book.coverImage) attrs.push_back({"properties", "cover-image"});
    w.Empty("item", attrs);
  }
  // Sections use their file name as the id, unlike style sheets and images, and writeSpine refers
  // to them by that same name. The names must therefore be usable as XML ids and must not be nav
  // or ncx, which the two items below take.
  for (const detail::Section& s : book.sections)
    w.Empty("item", {{"id", s.name}, {"href", "xhtml/" + s.name}, {"media-type", "application/xhtml+xml"}});
  w.Empty("item", {{"id", "nav"}, {"href", "nav.xhtml"}, {"media-type", "application/xhtml+xml"}, {"properties", "nav"}});
  w.Empty("item", {{"id", "ncx"}, {"href", "toc.ncx"}, {"media-type", "application/x-dtbncx+xml"}});
  w.End();
}

bool rightToLeft(const detail::Book& book) { return book.direction == text::Direction::kRightToLeft; }

// The direction a section reads in: its own, else the book's.
text::Direction sectionDirection(const detail::Section& section, const detail::Book& book) {
  // An unset direction means the book's; a section explicitly set to left to right stays so in a
  // right-to-left book.
  return section.direction.value_or(book.direction);
}

// A section's html element: the namespaces, and its direction when that is
// right to left or differs from the book's.
std::vector<Attribute> htmlAttributes(const detail::Section& section, const detail::Book& book) {
  std::vector<Attribute> attrs = {{"xmlns", std::string(kXhtmlNamespace)}, {"xmlns:epub", std::string(kOpsNamespace)}};
  const text::Direction direction = sectionDirection(section, book);
  if (direction == text::Direction::kRightToLeft) {
    attrs.push_back({"dir", "rtl"});
  } else if (rightToLeft(book)) {
    attrs.push_back({"dir", "ltr"});
  }
  return attrs;
}

// A right-to-left section's body is right to left throughout; any other
// takes each paragraph's direction from its text.
std::vector<Attribute> bodyAttributes(const detail::Section& section, const detail::Book& book) {
  return {{"dir", sectionDirection(section, book) == text::Direction::kRightToLeft ? "rtl" : "auto"}};
}

void writeSpine(xml::Writer& w, const detail::Book& book) {
  // The toc value is the id of the toc.ncx item in the manifest.
  std::vector<Attribute> attrs = {{"toc", "ncx"}};
  if (rightToLeft(book)) attrs.push_back({"page-progression-direction", "rtl"});
  w.Start("spine", attrs);
  // Two passes put the cover first in reading order wherever it stands in the book, and the other
  // sections keep their order. Sections a, cover, b are read as cover, a, b.
  for (const detail::Section& s : book.sections)
    if (s.cover) w.Empty("itemref", {{"idref", s.name}});
  for (const detail::Section& s : book.sections)
    if (!s.cover) w.Empty("itemref", {{"idref", s.name}});
  w.End();
}

// The sections the table of contents lists: all but the cover, or the cover
// alone when it is the only one (a navigation list may not be empty).
std::vector<const detail::Section*> tocSections(const detail::Book& book) {
  // The pointers lead into book.sections, so the result is usable only while the book lives and
  // that vector is unchanged.
  std::vector<const detail::Section*> out;
  for (const detail::Section& s : book.sections)
    if (!s.cover) out.push_back(&s);
  if (out.empty() && !book.sections.empty()) out.push_back(&book.sections.front());
  return out;
}

// A section's label: its title, else the book title, else its file name.
std::string label(const detail::Section& s, const detail::Book& book) {
  if (!s.title.empty()) return s.title;
  if (!book.title.empty()) return book.title;
  return s.name;
}

// A list of entries being written and the next one to write. The writers walk
// with their own stack: the caller decides how deep the entries go.
struct TocFrame {
  const std::vector<TocEntry>* list;
  std::size_t next;
};

// The entries as nested ordered lists, one item a line unless it holds a list.
void writeNavList(xml::Writer& w, const std::vector<TocEntry>& entries) {
  // For an entry A with child B, followed by C, the order is: open the outer list, open A, open
  // the inner list, write B whole, close the inner list, close A, write C whole, close the outer
  // list.
  std::vector<TocFrame> stack{{&entries, 0}};
  w.Start("ol");
  while (!stack.empty()) {
    TocFrame& f = stack.back();
    if (f.next == f.list->size()) {
      stack.pop_back();
      w.End();                      // the list
      if (!stack.empty()) w.End();  // the item holding it
      continue;
    }
    // The position moves on before any push, because push_back may move the frames and leave f
    // dangling. The entry reference stays good, as it points into the caller's tree and not into
    // the stack.
    const TocEntry& e = (*f.list)[f.next++];
    w.Open("li");
    w.Inline("a", {{"href", e.href}}, e.text);
    // A leaf closes its item at once, so no empty nested list is written.
    if (e.children.empty()) {
      w.End(xml::Indent::kNone);
      continue;
    }
    w.Raw("\n");
    w.Start("ol");
    stack.push_back({&e.children, 0});
  }
}

// The entries as navigation points, each holding those of its children,
// numbered in document order.
void writeNavPoints(xml::Writer& w, const std::vector<TocEntry>& entries) {
  // The outermost list has no element of its own here; the caller opens and closes navMap around
  // it.
  std::vector<TocFrame> stack{{&entries, 0}};
  int order = 0;
  while (!stack.empty()) {
    TocFrame& f = stack.back();
    if (f.next == f.list->size()) {
      stack.pop_back();
      if (!stack.empty()) w.End();  // the point holding the list
      continue;
    }
    const TocEntry& e = (*f.list)[f.next++];
    // Counting when an entry is reached, before its children, gives document order: A with child
    // B, followed by C, gets 1, 2 and 3. The same number makes the id unique.
    ++order;
    w.Start("navPoint", {{"id", core::format("navpoint-%d", {order})}, {"playOrder", core::format("%d", {order})}});
    w.Open("navLabel");
    w.Inline("text", {}, e.text);
    w.End(xml::Indent::kNone);
    w.Empty("content", {{"src", e.href}});
    // Leaves are pushed too. Their empty list ends on the next turn, and that is what closes their
    // navPoint.
    stack.push_back({&e.children, 0});
  }
}

// The levels the entries nest to; at least 1.
int tocDepth(const std::vector<TocEntry>& entries) {
  int depth = 1;
  // Pairs each entry still to visit with its level. The visiting order is free, since only the
  // largest level counts: a chapter holding a section that holds a subsection gives 3, and an
  // empty list leaves 1.
  std::vector<std::pair<const TocEntry*, int>> todo;
  for (const TocEntry& e : entries) todo.emplace_back(&e, 1);
  while (!todo.empty()) {
    // Copies the pair, so the pop and the pushes that follow can't invalidate it.
    auto [e, level] = todo.back();
    todo.pop_back();
    depth = std::max(depth, level);
    for (const TocEntry& child : e->children) todo.emplace_back(&child, level + 1);
  }
  return depth;
}

}  // namespace

// The id is a name-based UUID, so the same file name gives the same id on every call, which lets
// the metadata and the manifest work it out separately. The prefix is needed because an XML id may
// not begin with a digit, as a UUID can. Only the name counts, not the folder, so a style sheet
// and an image need different names to get different ids.
std::string manifestId(std::string_view fileName) {
  return "id" + codec::NewSha1Uuid(manifestNamespace(), fileName).String();
}

// The time is broken down as UTC, which the closing Z states; the epoch gives
// 1970-01-01T00:00:00Z. Local time here would make the suffix untrue.
std::string formatModified(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string packageDocument(const detail::Book& book, std::string_view modified) {
  xml::Writer w;
  w.Declaration();
  w.Start("package", {{"xmlns", std::string(kOpfNamespace)}, {"unique-identifier", "pub-id"}, {"version", "3.0"}});
  writeMetadata(w, book, modified);
  writeManifest(w, book);
  writeSpine(w, book);
  w.End();
  return w.Take();
}

std::string sectionDocument(const detail::Section& section, const detail::Book& book) {
  xml::Writer w;
  w.Declaration();
  w.Raw("<!DOCTYPE html>\n");
  w.Start("html", htmlAttributes(section, book));
  w.Start("head");
  w.TextElement("title", {{"dir", "auto"}}, section.cover ? book.title : section.title);
  // The path is written as given, so it has to be relative to EPUB/xhtml/, where the section is
  // stored.
  if (!section.styleSheetPath.empty())
    w.Empty("link", {{"rel", "stylesheet"}, {"type", "text/css"}, {"href", section.styleSheetPath}});
  w.End();
  w.Start("body", bodyAttributes(section, book));
  // The markup goes in unescaped, as the doctype above does, so it must already be well-formed
  // XHTML that closes every element it opens.
  w.Raw(section.markup);
  w.Raw("\n");
  w.End(xml::Indent::kNone);
  w.End(xml::Indent::kNone);
  return w.Take();
}

std::vector<TocEntry> tableOfContents(const detail::Book& book) {
  // A table the book brings is used as it is, even an empty one; otherwise a flat list is made
  // from the sections. Hrefs are relative to EPUB/, which suits both nav.xhtml and toc.ncx because
  // they lie there side by side.
  if (book.toc) return *book.toc;
  std::vector<TocEntry> entries;
  for (const detail::Section* s : tocSections(book)) entries.push_back({label(*s, book), "xhtml/" + s->name, {}});
  return entries;
}

std::string navDocument(const detail::Book& book) {
  xml::Writer w;
  w.Declaration();
  w.Raw("<!DOCTYPE html>\n");
  std::vector<Attribute> attrs = {{"xmlns", std::string(kXhtmlNamespace)},
                                  {"xmlns:epub", std::string(kOpsNamespace)},
                                  {"lang", book.language},
                                  {"xml:lang", book.language}};
  if (rightToLeft(book)) attrs.push_back({"dir", "rtl"});
  w.Start("html", attrs);
  w.Start("head");
  w.TextElement("title", {}, book.title);
  w.End();
  w.Start("body");
  w.Start("nav", {{"epub:type", "toc"}, {"id", "toc"}});
  w.TextElement("h1", {}, "Contents");
  writeNavList(w, tableOfContents(book));
  w.End();
  w.End();
  w.End();
  return w.Take();
}

std::string ncxDocument(const detail::Book& book) {
  // Kept in a variable because it is used twice: for the depth in the head and for the points in
  // navMap.
  const std::vector<TocEntry> toc = tableOfContents(book);
  xml::Writer w({.indent = 2, .empty = xml::EmptyForm::kSelfClose, .escaping = xml::Escaping::kNumeric});
  w.Declaration();
  w.Start("ncx", {{"xmlns", std::string(kNcxNamespace)}, {"version", "2005-1"}, {"xml:lang", book.language}});
  w.Start("head");
  // Carries the same identifier as the package document's dc:identifier, which ties the two files
  // together.
  w.Empty("meta", {{"name", "dtb:uid"}, {"content", book.identifier}});
  w.Empty("meta", {{"name", "dtb:depth"}, {"content", core::format("%d", {tocDepth(toc)})}});
  w.Empty("meta", {{"name", "dtb:totalPageCount"}, {"content", "0"}});
  w.Empty("meta", {{"name", "dtb:maxPageNumber"}, {"content", "0"}});
  w.End();
  w.Start("docTitle");
  w.Open("text");
  w.Text(book.title);
  w.End(xml::Indent::kNone);
  w.End();
  w.Start("navMap");
  writeNavPoints(w, toc);
  w.End();
  w.End();
  return w.Take();
}

std::vector<PackageFile> packageFiles(const detail::Book& book, std::chrono::system_clock::time_point now) {
  std::vector<PackageFile> files;
  for (const detail::File& css : book.styleSheets) files.push_back({"EPUB/css/" + css.name, css.bytes});
  for (const detail::File& image : book.images) files.push_back({"EPUB/images/" + image.name, image.bytes});
  for (const detail::Section& s : book.sections) files.push_back({"EPUB/xhtml/" + s.name, sectionDocument(s, book)});
  files.push_back({"EPUB/nav.xhtml", navDocument(book)});
  // The book's own modification time wins, and now is used only when there is none. A book that
  // sets it gets the same package document whenever it is built.
  files.push_back({"EPUB/package.opf", packageDocument(book, formatModified(book.modified.value_or(now)))});
  files.push_back({"EPUB/toc.ncx", ncxDocument(book)});
  files.push_back({"META-INF/container.xml", std::string(kContainerXml)});
  // std::string compares bytes as unsigned char: "EPUB" and "META-INF" sort before lower case.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

// The entries are added in the order given. The list must not hold a mimetype entry, since one is
// added here.
core::Result<std::string> Zip(const std::vector<PackageFile>& files) {
  INKFOLD_TRY(zip::Writer archive, zip::Writer::Create());
  // The EPUB container format requires this entry to come first and uncompressed, so that the file
  // type can be read at a fixed place near the start of the archive.
  INKFOLD_TRY_VOID(archive.Add({.name = "mimetype", .method = zip::kStored}, "application/epub+zip"));
  for (const PackageFile& f : files) {
    // Deflating a JPEG or PNG again costs time and gains next to nothing.
    const bool picture = f.name.starts_with("EPUB/images/");
    // The choice goes by folder and not by format, so everything under images is stored as it is
    // and the rest is deflated. The prefix has to match the one packageFiles uses.
    INKFOLD_TRY_VOID(archive.Add({.name = f.name, .method = picture ? zip::kStored : zip::kDeflated}, f.bytes));
  }
  return archive.Finish();
}

}  // namespace inkfold::epub
