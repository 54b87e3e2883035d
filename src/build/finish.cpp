/*
 * Rewrites a finished EPUB package: the package document gains publisher, source and date lines,
 * and both tables of contents are replaced by ones that list the chapter's headings. finish pairs
 * each of these three entries with a function, and rewriteZip runs the function when it meets the
 * entry while copying the zip. The navigation document and the NCX are both built from toc, so
 * they show the same tree. Heading ids must be those in the chapter's markup, or the entries lead
 * nowhere.
 */
#include "build/finish.h"

#include <algorithm>
#include <cstdio>

#include "core/format.h"
#include "xml/escape.h"
#include "zip/zip.h"

namespace inkfold::build {
namespace {

// These names must equal the zip's entry names exactly; rewriteZip fails when one is not found.
constexpr std::string_view kPackageEntry = "EPUB/package.opf";
constexpr std::string_view kNavEntry = "EPUB/nav.xhtml";
constexpr std::string_view kNcxEntry = "EPUB/toc.ncx";
// Relative to the folder of the navigation document and the NCX, both directly in EPUB, and so the
// same for the two.
constexpr std::string_view kChapterHref = "xhtml/chapter.xhtml";

// The replaced entries are our own small documents; anything larger than this
// is not a package we wrote.
constexpr std::uint64_t kMaxReplacedEntry = 16 * 1024 * 1024;

// 2024-03-06.
std::string dayText(std::chrono::sys_days t) {
  std::chrono::year_month_day day{t};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buf;
}

void appendLine(std::string& out, std::string_view element, std::string_view value) {
  out += core::format("    <%s>%s</%s>\n", {element, esc(value), element});
}

// Writes entries as an ordered list indented by indent spaces. The table of
// contents is at most three levels deep, so the recursion is bounded.
void writeNavList(std::string& out, const std::vector<TocEntry>& entries, std::size_t indent) {
  const std::string pad(indent, ' ');
  out += pad + "<ol>\n";
  for (const TocEntry& e : entries) {
    out += core::format("%s  <li><a href=\"%s\">%s</a>", {pad, esc(e.href), esc(e.text)});
    // An EPUB navigation list must hold at least one item, so an entry without children gets no
    // nested list. With indent 6 the items stand at 8 and a nested list at 10, which is where the
    // 4 comes from.
    if (!e.children.empty()) {
      out += "\n";
      writeNavList(out, e.children, indent + 4);
      out += pad + "  ";
    }
    out += "</li>\n";
  }
  out += pad + "</ol>\n";
}

// Writes e as a navigation point, numbering points in pre-order. Bounded
// recursion, as above.
void writeNavPoint(std::string& out, const TocEntry& e, std::size_t indent, int& counter) {
  const std::string pad(indent, ' ');
  // The counter is shared by the whole recursion, and a point takes its number before its children
  // do: chapter 1, first section 2, its subsection 3, next section 4.
  ++counter;
  out += core::format("%s<navPoint id=\"navpoint-%d\" playOrder=\"%d\">\n", {pad, counter, counter});
  out += core::format("%s  <navLabel><text>%s</text></navLabel>\n", {pad, esc(e.text)});
  out += core::format("%s  <content src=\"%s\"/>\n", {pad, esc(e.href)});
  for (const TocEntry& child : e.children) writeNavPoint(out, child, indent + 2, counter);
  out += pad + "</navPoint>\n";
}

int ncxDepth(const TocEntry& root) {
  int depth = 1;
  for (const TocEntry& child : root.children) {
    // std::max keeps a 3 found at an earlier child. The result is 1 for a chapter without
    // headings, 2 with headings on one level and 3 once a level-3 heading is nested; toc builds
    // nothing deeper.
    depth = std::max(depth, 2);
    if (!child.children.empty()) depth = 3;
  }
  return depth;
}

}  // namespace

std::string esc(std::string_view text) { return xml::Escape(text, xml::Escaping::kNumeric); }

core::Result<std::string> finish(std::string_view package, std::string_view identifier, const BookInfo& info,
                                 const std::vector<Heading>& headings) {
  // The functions hold references to finish's parameters, which is sound because rewriteZip calls
  // them before finish returns. Only the package document is edited from its old text; the other
  // two are written anew.
  const Replacements table = {
      {std::string(kPackageEntry), [&](std::string_view old) { return addMetadata(old, info); }},
      {std::string(kNavEntry), [&](std::string_view) { return navDocument(info, headings); }},
      {std::string(kNcxEntry), [&](std::string_view) { return ncxDocument(identifier, info, headings); }},
  };
  return rewriteZip(package, table);
}

core::Result<std::string> rewriteZip(std::string_view package, const Replacements& table) {
  INKFOLD_TRY(zip::Reader in, zip::Reader::Open(package));
  INKFOLD_TRY(zip::Writer out, zip::Writer::Create());
  std::vector<bool> done(table.size(), false);
  for (std::size_t i = 0; i < in.Entries().size(); ++i) {
    const zip::Entry& entry = in.Entries()[i];
    auto found = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.first == entry.name; });
    // Other entries are copied in their original order. EPUB requires the mimetype entry to come
    // first and uncompressed, so reordering or recompressing entries here would break the book.
    if (found == table.end()) {
      INKFOLD_TRY_VOID(zip::CopyRaw(in, i, out));
      continue;
    }
    INKFOLD_TRY(std::string old, in.Read(i, kMaxReplacedEntry));
    zip::NewEntry replaced;
    replaced.name = entry.name;
    replaced.method = zip::kDeflated;
    replaced.dosDate = entry.dosDate;
    INKFOLD_TRY_VOID(out.Add(replaced, found->second(old)));
    done[static_cast<std::size_t>(found - table.begin())] = true;
  }
  // A replacement whose entry was not met would otherwise be dropped silently; the error names the
  // first such entry in table order.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!done[i]) return core::fail(core::errorf("book is missing %s", {table[i].first}));
  }
  return out.Finish();
}

std::string addMetadata(std::string_view document, const BookInfo& info) {
  std::string block;
  if (!info.siteName.empty()) appendLine(block, "dc:publisher", info.siteName);
  if (!info.url.empty()) appendLine(block, "dc:source", info.url);
  if (info.publishedDay) appendLine(block, "dc:date", dayText(*info.publishedDay));

  std::size_t at = document.find("<meta property=\"dcterms:modified\">");
  // The end of the metadata element serves when there is no modified line. With neither marker the
  // document is returned unchanged.
  if (at == std::string_view::npos) at = document.find("</metadata>");
  if (at == std::string_view::npos) return std::string(document);
  // Backing up to the start of the marker's line puts the block on lines of its own and leaves the
  // marker its indentation.
  std::size_t lineFeed = document.rfind('\n', at);
  std::size_t lineStart = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;

  std::string out;
  out.reserve(document.size() + block.size());
  out.append(document.substr(0, lineStart));
  out += block;
  out.append(document.substr(lineStart));
  return out;
}

TocEntry toc(const BookInfo& info, const std::vector<Heading>& headings) {
  TocEntry root{info.title, std::string(kChapterHref), {}};
  std::optional<std::size_t> parent;  // index of the current level-2 entry among root's children
  for (const Heading& h : headings) {
    TocEntry entry{h.text, std::string(kChapterHref) + "#" + h.id, {}};
    // A level-3 heading before the first level-2 one becomes a top entry and does not set parent.
    // For levels 2, 3, 2 the first entry gets one child and the second none.
    if (h.level == 3 && parent) {
      root.children[*parent].children.push_back(std::move(entry));
      continue;
    }
    root.children.push_back(std::move(entry));
    if (h.level == 2) parent = root.children.size() - 1;
  }
  return root;
}

std::string navDocument(const BookInfo& info, const std::vector<Heading>& headings) {
  const std::string lang = esc(info.language);
  std::string out = core::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
      "lang=\"%s\" xml:lang=\"%s\"%s>\n"
      "  <head>\n"
      "    <title>%s</title>\n"
      "  </head>\n"
      "  <body>\n"
      "    <nav epub:type=\"toc\" id=\"toc\">\n"
      "      <h1>Contents</h1>\n",
      {lang, lang, info.direction == text::Direction::RightToLeft ? " dir=\"rtl\"" : "", esc(info.title)});
  // The chapter is the single top item, with its headings in the lists below it.
  writeNavList(out, {toc(info, headings)}, 6);
  out += "    </nav>\n  </body>\n</html>\n";
  return out;
}

std::string ncxDocument(std::string_view identifier, const BookInfo& info, const std::vector<Heading>& headings) {
  // Built before the header is written, because the depth stated there is measured on this tree.
  const TocEntry root = toc(info, headings);
  std::string out = core::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"%s\">\n"
      "  <head>\n"
      "    <meta name=\"dtb:uid\" content=\"%s\"/>\n"
      "    <meta name=\"dtb:depth\" content=\"%d\"/>\n"
      "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
      "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
      "  </head>\n"
      "  <docTitle>\n"
      "    <text>%s</text>\n"
      "  </docTitle>\n"
      "  <navMap>\n",
      {esc(info.language), esc(identifier), ncxDepth(root), esc(info.title)});
  // Starts at 0 because writeNavPoint adds one before use, which makes the chapter point 1.
  int counter = 0;
  writeNavPoint(out, root, 4, counter);
  out += "  </navMap>\n</ncx>\n";
  return out;
}

}  // namespace inkfold::build
