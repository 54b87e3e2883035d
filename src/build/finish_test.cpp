/*
 * Exercises package finishing from its smallest part up: escaping, heading nesting, the two
 * rendered contents documents, the metadata lines, the archive rewrite, and then finish, which
 * joins them. The text producers are compared with literal strings, so indentation and line ends
 * count as part of their output. The archive tests build a package in memory, rewrite it and open
 * the result again with zip::Reader. The tests share constants and helpers that none of them
 * changes, so they can run in any order.
 */
#include "build/finish.h"

#include <gtest/gtest.h>

#include "codec/base64.h"
#include "core/format.h"
#include "epub/writer.h"
#include "zip/zip.h"

namespace inkfold::build {
namespace {

using namespace std::chrono_literals;

// Stops with the metadata element still open, so a test can append the lines it needs and use the
// same prefix for the expected result.
const std::string kOpfHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"pub-id\" version=\"3.0\">\n"
    "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "    <dc:identifier id=\"pub-id\">urn:uuid:x</dc:identifier>\n";

// The day is left unknown, so no dc:date line is expected unless a test sets publishedDay itself.
// The direction keeps its left-to-right default.
BookInfo info(std::string title = "T") {
  return BookInfo{std::move(title), "en", "Site", "https://example.com/a", std::nullopt};
}

// A small package as the EPUB writer makes it.
std::string samplePackage() {
  auto w = epub::Writer::Create("T");
  // EXPECT and not ASSERT here and below: gtest's ASSERT macros leave with a plain return, which
  // does not compile in a function that returns a string.
  EXPECT_TRUE(w);
  // A fixed instant, not the clock's. It is the same one that the dcterms:modified line in
  // BlockBeforeModifiedLine spells out.
  w->SetModified(std::chrono::system_clock::time_point(1741529100s));
  EXPECT_TRUE(w->AddStyleSheet("data:text/css;base64," + codec::EncodeBase64("p{}"), "style.css"));
  EXPECT_TRUE(w->AddSection("<p>x</p>\n", "T", "chapter.xhtml", "../css/style.css"));
  std::string out;
  // The package arrives through a callback, so the pieces are appended in the order they come;
  // returning ok tells the writer that the piece was taken.
  EXPECT_TRUE(w->Write([&out](std::string_view b) -> core::Result<void> {
    out.append(b);
    return core::ok();
  }));
  return out;
}

TEST(Esc, NumericReferencesAndReplacement) {
  // Tab, line feed and carriage return must become references, because an XML parser turns raw
  // ones in an attribute value into spaces. The plus sign needs no escape and stays.
  EXPECT_EQ(esc("a\"b'c&d<e>f\tg\nh\ri+j"), "a&#34;b&#39;c&amp;d&lt;e&gt;f&#x9;g&#xA;h&#xD;i+j");
  // The length of 6 is given because the literal holds a NUL, at which the one-argument string
  // constructor would stop. 0x7F lies inside the XML range and is kept.
  EXPECT_EQ(esc(std::string("x\0y\x01z\x7f", 6)), "x\uFFFDy\uFFFDz\x7f");
  // Replacement goes by byte for broken UTF-8 and by character for well-formed but forbidden ones:
  // ED A0 80 encodes a surrogate and gives three U+FFFD, while EF BF BE is U+FFFE and gives one.
  EXPECT_EQ(esc("caf\xC3\xA9 \xFF \xED\xA0\x80 \xEF\xBF\xBE"), "caf\xC3\xA9 \uFFFD \uFFFD\uFFFD\uFFFD \uFFFD");
}

TEST(Toc, NestingRules) {
  struct Case {
    const char* name;
    std::vector<Heading> headings;
    std::string shape;  // text(children...) of the root's children
  };
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"only level 3", {{3, "a", "sec-1"}, {3, "b", "sec-2"}}, "a b "},
      {"3 2 3", {{3, "a", "sec-1"}, {2, "b", "sec-2"}, {3, "c", "sec-3"}}, "a b(c ) "},
      {"2 3 3 2", {{2, "a", "sec-1"}, {3, "b", "sec-2"}, {3, "c", "sec-3"}, {2, "d", "sec-4"}}, "a(b c ) d "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TocEntry root = toc(info(), c.headings);
    EXPECT_EQ(root.text, "T");
    EXPECT_EQ(root.href, "xhtml/chapter.xhtml");
    // Flattens the tree into one comparable string. Each child adds its text, its own children in
    // parentheses, and a space, so levels 2 3 3 2 named a to d give "a(b c ) d ".
    std::string shape;
    for (const TocEntry& e : root.children) {
      shape += e.text;
      if (!e.children.empty()) {
        shape += "(";
        for (const TocEntry& g : e.children) {
          shape += g.text + " ";
          // Headings come in two levels only, so nothing may hang below a grandchild of the root.
          EXPECT_TRUE(g.children.empty());
        }
        shape += ")";
      }
      shape += " ";
    }
    EXPECT_EQ(shape, c.shape);
    if (!c.headings.empty()) {
      // The first heading is a direct child of the root whatever its level, as no level 2 stands
      // before it to take it in.
      EXPECT_EQ(root.children[0].href, "xhtml/chapter.xhtml#sec-1");
    }
  }
}

// Has both an entry with a child and a later sibling without one, so the renderers must close the
// inner list before they go on to C.
const std::vector<Heading> kNested = {{2, "A", "sec-1"}, {3, "B", "sec-2"}, {2, "C", "sec-3"}};

// An entry without children closes its li on the same line; one with children closes it on a line
// of its own after the inner list. No dir attribute appears, since info() is left to right.
TEST(NavDocument, NestedHeadings) {
  EXPECT_EQ(navDocument(info("T"), kNested),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE html>\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"en\" "
            "xml:lang=\"en\">\n"
            "  <head>\n"
            "    <title>T</title>\n"
            "  </head>\n"
            "  <body>\n"
            "    <nav epub:type=\"toc\" id=\"toc\">\n"
            "      <h1>Contents</h1>\n"
            "      <ol>\n"
            "        <li><a href=\"xhtml/chapter.xhtml\">T</a>\n"
            "          <ol>\n"
            "            <li><a href=\"xhtml/chapter.xhtml#sec-1\">A</a>\n"
            "              <ol>\n"
            "                <li><a href=\"xhtml/chapter.xhtml#sec-2\">B</a></li>\n"
            "              </ol>\n"
            "            </li>\n"
            "            <li><a href=\"xhtml/chapter.xhtml#sec-3\">C</a></li>\n"
            "          </ol>\n"
            "        </li>\n"
            "      </ol>\n"
            "    </nav>\n"
            "  </body>\n"
            "</html>\n");
}

TEST(NavDocument, NoHeadingsAndEscapedTitle) {
  BookInfo i = info("Tom & Jerry's <\"Day\">");
  // The language goes into two attribute values, so a quote in it has to be escaped like one in
  // the title.
  i.language = "x\"y";
  std::string nav = navDocument(i, {});
  EXPECT_NE(nav.find("lang=\"x&#34;y\" xml:lang=\"x&#34;y\">\n"), std::string::npos);
  EXPECT_NE(nav.find("    <title>Tom &amp; Jerry&#39;s &lt;&#34;Day&#34;&gt;</title>\n"), std::string::npos);
  // With no headings the title's li must close at once: an empty inner ol would not be valid in a
  // navigation document.
  EXPECT_NE(nav.find("      <h1>Contents</h1>\n"
                     "      <ol>\n"
                     "        <li><a href=\"xhtml/chapter.xhtml\">Tom &amp; Jerry&#39;s &lt;&#34;Day&#34;&gt;</a></li>\n"
                     "      </ol>\n"
                     "    </nav>\n  </body>\n</html>\n"),
            std::string::npos)
      << nav;
}

// Numbers run depth first, parent before child: T is 1, A is 2, B under A is 3, and C is 4. The
// ampersand shows that the identifier is escaped too.
TEST(NcxDocument, NestedHeadings) {
  EXPECT_EQ(ncxDocument("urn:uuid:1&2", info("T"), kNested),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"en\">\n"
            "  <head>\n"
            "    <meta name=\"dtb:uid\" content=\"urn:uuid:1&amp;2\"/>\n"
            "    <meta name=\"dtb:depth\" content=\"3\"/>\n"
            "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
            "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
            "  </head>\n"
            "  <docTitle>\n"
            "    <text>T</text>\n"
            "  </docTitle>\n"
            "  <navMap>\n"
            "    <navPoint id=\"navpoint-1\" playOrder=\"1\">\n"
            "      <navLabel><text>T</text></navLabel>\n"
            "      <content src=\"xhtml/chapter.xhtml\"/>\n"
            "      <navPoint id=\"navpoint-2\" playOrder=\"2\">\n"
            "        <navLabel><text>A</text></navLabel>\n"
            "        <content src=\"xhtml/chapter.xhtml#sec-1\"/>\n"
            "        <navPoint id=\"navpoint-3\" playOrder=\"3\">\n"
            "          <navLabel><text>B</text></navLabel>\n"
            "          <content src=\"xhtml/chapter.xhtml#sec-2\"/>\n"
            "        </navPoint>\n"
            "      </navPoint>\n"
            "      <navPoint id=\"navpoint-4\" playOrder=\"4\">\n"
            "        <navLabel><text>C</text></navLabel>\n"
            "        <content src=\"xhtml/chapter.xhtml#sec-3\"/>\n"
            "      </navPoint>\n"
            "    </navPoint>\n"
            "  </navMap>\n"
            "</ncx>\n");
}

TEST(NcxDocument, Depth) {
  struct Case {
    std::vector<Heading> headings;
    int depth;
    int points;
  };
  // Depth counts levels of the tree, not heading levels: two level 3 headings sit right under the
  // title, which makes depth 2. Points are the headings plus one for the title.
  const std::vector<Case> cases = {
      {{}, 1, 1},
      {{{3, "a", "sec-1"}, {3, "b", "sec-2"}}, 2, 3},
      {{{2, "a", "sec-1"}, {2, "b", "sec-2"}}, 2, 3},
      {{{3, "a", "sec-1"}, {2, "b", "sec-2"}, {3, "c", "sec-3"}}, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    std::string ncx = ncxDocument("id", info("A & B"), c.headings);
    EXPECT_NE(ncx.find(core::format("<meta name=\"dtb:depth\" content=\"%d\"/>", {c.depth})), std::string::npos);
    EXPECT_NE(ncx.find(core::format("id=\"navpoint-%d\" playOrder=\"%d\"", {c.points, c.points})),
              std::string::npos);
    // Finding the last number and not the next one fixes the count. The closing quote in the
    // pattern keeps navpoint-1 from matching navpoint-10.
    EXPECT_EQ(ncx.find(core::format("id=\"navpoint-%d\"", {c.points + 1})), std::string::npos);
    EXPECT_NE(ncx.find("    <text>A &amp; B</text>\n"), std::string::npos);
    EXPECT_NE(ncx.find("      <navLabel><text>A &amp; B</text></navLabel>\n"), std::string::npos);
  }
}

TEST(AddMetadata, BlockBeforeModifiedLine) {
  const std::string doc = kOpfHead +
                          "    <meta name=\"cover\" content=\"idc\"></meta>\n"
                          "    <meta property=\"dcterms:modified\">2025-03-09T14:05:00Z</meta>\n"
                          "  </metadata>\n";
  BookInfo i = info();
  i.siteName = "A&B <News>";
  i.url = "https://example.com/a?x=1&y=2";
  i.publishedDay = std::chrono::sys_days{2024y / 3 / 6};
  EXPECT_EQ(addMetadata(doc, i), kOpfHead +
                                     "    <meta name=\"cover\" content=\"idc\"></meta>\n"
                                     "    <dc:publisher>A&amp;B &lt;News&gt;</dc:publisher>\n"
                                     "    <dc:source>https://example.com/a?x=1&amp;y=2</dc:source>\n"
                                     "    <dc:date>2024-03-06</dc:date>\n"
                                     "    <meta property=\"dcterms:modified\">2025-03-09T14:05:00Z</meta>\n"
                                     "  </metadata>\n");

  i.siteName.clear();
  // A year below 1000 is padded to four digits, so 476 is written as 0476.
  i.publishedDay = std::chrono::sys_days{476y / 1 / 2};
  EXPECT_NE(addMetadata(doc, i).find("    <dc:source>https://example.com/a?x=1&amp;y=2</dc:source>\n"
                                     "    <dc:date>0476-01-02</dc:date>\n    <meta property"),
            std::string::npos);
  // The site name is still empty from the step above, so now all three fields are absent and the
  // document must come back byte for byte.
  i.url.clear();
  i.publishedDay.reset();
  EXPECT_EQ(addMetadata(doc, i), doc);
}

TEST(AddMetadata, FallbacksAndNoPlace) {
  const BookInfo i = info();
  const std::string block = "    <dc:publisher>Site</dc:publisher>\n    <dc:source>https://example.com/a</dc:source>\n";
  // The block goes in at the start of the line that holds the marker, not at the marker itself, so
  // the indentation stays with its own line. In the last case below even the "x " ends up after
  // the block.
  EXPECT_EQ(addMetadata(kOpfHead + "  </metadata>\n", i), kOpfHead + block + "  </metadata>\n");
  EXPECT_EQ(addMetadata("</metadata>", i), block + "</metadata>");
  // A self-closed element has no closing tag to insert before, so the document is left as it is.
  EXPECT_EQ(addMetadata("<metadata/>", i), "<metadata/>");
  EXPECT_EQ(addMetadata("", i), "");
  // The first occurrence counts, and the modified line wins over an earlier </metadata>.
  EXPECT_EQ(addMetadata("</metadata>\nx <meta property=\"dcterms:modified\">1</meta>\n", i),
            "</metadata>\n" + block + "x <meta property=\"dcterms:modified\">1</meta>\n");
}

TEST(RewriteZip, ReplacesInPlaceAndCopiesTheRestRaw) {
  const std::string package = samplePackage();
  auto result = rewriteZip(package, {{"EPUB/nav.xhtml", [](std::string_view old) {
                                        EXPECT_NE(old.find("<nav"), std::string_view::npos);
                                        // Shows that the function receives the inflated old
                                        // content and not the compressed bytes.
                                        return std::string("new nav");
                                      }}});
  ASSERT_TRUE(result) << result.error().message();
  auto before = zip::Reader::Open(package);
  auto after = zip::Reader::Open(*result);
  ASSERT_TRUE(before && after);
  // Must stop the test on a mismatch, because the loop below uses one index for both archives.
  // That also checks that the order of entries is kept.
  ASSERT_EQ(before->Entries().size(), after->Entries().size());
  // 58 is the 30-byte fixed part of a local header, 8 bytes of name and the 20 bytes of
  // "application/epub+zip".
  EXPECT_EQ(result->substr(0, 58), package.substr(0, 58));  // mimetype's local header and bytes
  for (std::size_t i = 0; i < before->Entries().size(); ++i) {
    const zip::Entry& b = before->Entries()[i];
    const zip::Entry& a = after->Entries()[i];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.dosDate, b.dosDate);
    EXPECT_EQ(a.method, b.name == "mimetype" ? zip::kStored : zip::kDeflated);
    if (b.name == "EPUB/nav.xhtml") {
      EXPECT_EQ(after->Read(i, 1024).value(), "new nav");
    } else {
      // Compares the compressed bytes: an entry inflated and deflated again could differ here even
      // with equal content.
      EXPECT_EQ(after->ReadRaw(i).value().data, before->ReadRaw(i).value().data);
      EXPECT_EQ(a.crc32, b.crc32);
    }
  }
}

TEST(RewriteZip, Failures) {
  const std::string package = samplePackage();
  auto keep = [](std::string_view old) { return std::string(old); };
  // The first name exists, so the error has to name the second one.
  auto missing = rewriteZip(package, {{"EPUB/nav.xhtml", keep}, {"EPUB/extra.ncx", keep}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "book is missing EPUB/extra.ncx");

  auto notZip = rewriteZip("not a zip archive", {{"EPUB/nav.xhtml", keep}});
  ASSERT_FALSE(notZip);
  // Only a part of the message is checked, since the wording comes from the zip module.
  EXPECT_NE(notZip.error().message().find("not a valid zip file"), std::string::npos);
}

TEST(Finish, ReplacesTheThreeDocuments) {
  BookInfo i = info("A & B");
  i.publishedDay = std::chrono::sys_days{2024y / 3 / 6};
  // The temporary package lives until the end of this statement, which is enough because finish
  // returns a string of its own.
  auto book = finish(samplePackage(), "urn:uuid:abc", i, {{2, "One", "sec-1"}});
  ASSERT_TRUE(book) << book.error().message();
  auto r = zip::Reader::Open(*book);
  ASSERT_TRUE(r);
  auto read = [&](std::string_view name) { return r->Read(r->Find(name).value(), 1 << 20).value(); };
  // Comparing with navDocument and ncxDocument is enough here, as their exact text is checked in
  // the tests above.
  EXPECT_EQ(read("EPUB/nav.xhtml"), navDocument(i, {{2, "One", "sec-1"}}));
  EXPECT_EQ(read("EPUB/toc.ncx"), ncxDocument("urn:uuid:abc", i, {{2, "One", "sec-1"}}));
  EXPECT_NE(read("EPUB/package.opf").find("    <dc:date>2024-03-06</dc:date>\n    <meta property=\"dcterms:modified\">"),
            std::string::npos);
  EXPECT_NE(read("EPUB/xhtml/chapter.xhtml").find("<p>x</p>\n"), std::string::npos);
}

TEST(Finish, PackageWithoutNcx) {
  // Built by hand because the EPUB writer's package does contain an NCX. The other two documents
  // are present, so the NCX is the one reported.
  auto w = zip::Writer::Create();
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->Add({.name = "mimetype", .method = zip::kStored}, "application/epub+zip"));
  ASSERT_TRUE(w->Add({.name = "EPUB/nav.xhtml"}, "<nav/>"));
  ASSERT_TRUE(w->Add({.name = "EPUB/package.opf"}, "<package/>"));
  auto package = w->Finish();
  ASSERT_TRUE(package);
  auto book = finish(*package, "urn:uuid:abc", info(), {});
  ASSERT_FALSE(book);
  EXPECT_EQ(book.error().message(), "book is missing EPUB/toc.ncx");
}

}  // namespace
}  // namespace inkfold::build
