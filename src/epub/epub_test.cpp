/*
 * Builds books with Writer, zips them in memory and checks the bytes of the entries inside. A test
 * takes a book from sampleBook or tocBook, or fills a Writer itself, turns it into one string with
 * writeBook and reads single documents back with entry. The expectations are mostly exact text,
 * down to indentation and line ends, so a change in how the writer lays out a document shows up
 * here. The sample books have a fixed identifier and modification time, which keeps their output
 * the same from run to run. The last test hands a whole book to an external checker where one is
 * installed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "codec/uuid.h"
#include "core/testing/temp_folder.h"
#include "epub/writer.h"
#include "zip/zip.h"

namespace inkfold::epub {
namespace {

using namespace std::chrono_literals;

// 2025-03-09T14:05:00Z
const auto kModified = std::chrono::system_clock::time_point(1741529100s);

// Reads in binary mode so that picture bytes and line ends arrive unchanged. A file that cannot be
// opened gives an empty string, not an error, so a missing test file shows up later as a failed
// comparison.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Small real pictures, so that the EPUB checker accepts them.
const std::string kJpeg = readFile(std::filesystem::path(INKFOLD_TESTDATA_DIR) / "cover.jpg");
// Both pictures are read during static initialisation, before main runs a test. They start with
// real PNG and JPEG signatures, which is also what lets AddImage accept them without being told a
// type.
const std::string kPng = readFile(std::filesystem::path(INKFOLD_TESTDATA_DIR) / "grey.png");

// Switches for the optional parts of sampleBook; with the defaults all of them are present. Tests
// turn parts off with designated initialisers, which C++ requires in declaration order, so a new
// field's place matters to those calls.
struct Options {
  bool author = true;
  bool description = true;
  bool cover = true;
  bool source = true;  // publisher, source and date
  // Handed to SetLanguage even when empty, unlike the parts above, whose setters are skipped.
  std::string language = "en-GB";
};

// A book built the way the program builds one.
Writer sampleBook(const Options& o = {}) {
  // The title holds an ampersand, an apostrophe and angle brackets, so each document that shows it
  // also tests escaping.
  auto w = Writer::Create("Tom & Jerry's <Day>");
  EXPECT_TRUE(w);
  // A name-based UUID of a constant address: the same input gives the same identifier, which the
  // comparison with the stored package document relies on.
  w->SetIdentifier("urn:uuid:" + codec::NewSha1Uuid(codec::kNamespaceUrl, "https://example.com/a").String());
  w->SetLanguage(o.language);
  if (o.author) w->SetAuthor("Ann \"A\" Author");
  if (o.description) w->SetDescription("What it is about.");
  if (o.source) {
    w->SetPublisher("A&B <News>");
    w->SetSource("https://example.com/a?x=1&y=2");
    // 2 January 476: a year of three digits, so the package document also covers how a short year
    // is written.
    w->SetDate(std::chrono::sys_days{std::chrono::year(476) / 1 / 2});
  }
  // Must be set for the stored package document to match, since the time is written into the
  // metadata as dcterms:modified.
  w->SetModified(kModified);
  auto css = w->AddStyleSheet("body { color: #000 }\n", "style.css");
  // The add methods return the path as seen from EPUB/xhtml, where the sections live; it can go
  // straight into an href or src of a section. The same file is css/style.css when named from the
  // package document.
  EXPECT_EQ(css.value(), "../css/style.css");
  if (o.cover) {
    auto cover = w->AddImage(kJpeg, "cover.jpg");
    EXPECT_EQ(cover.value(), "../images/cover.jpg");
    // The image is named by the path AddImage returned. An empty style sheet argument makes the
    // writer add its own css/cover.css, which is why that file appears among the entries.
    EXPECT_TRUE(w->SetCover(*cover, ""));
  }
  // Added after cover.jpg although its name sorts before it, so the entry list can tell sorted
  // order from the order of the calls.
  EXPECT_EQ(w->AddImage(kPng, "0123456789ab.png").value(), "../images/0123456789ab.png");
  auto chapter = w->AddSection("<div>\n<p>Hello</p>\n</div>\n", "Tom & Jerry's <Day>", "chapter.xhtml", *css);
  EXPECT_EQ(chapter.value(), "chapter.xhtml");
  // The returned expression is a dereference, not a local variable, so the compiler would not move
  // from it by itself; std::move hands the Writer over without copying the pictures.
  return std::move(*w);
}

// Collects the book through the sink that Write calls with successive pieces. It takes the Writer
// as const, so writing does not use the book up: a test can write, add a section and write again.
std::string writeBook(const Writer& w) {
  std::string out;
  auto n = w.Write([&out](std::string_view b) -> core::Result<void> {
    out.append(b);
    return core::ok();
  });
  // The text after the << is evaluated just when the expectation fails, so error() is not asked of
  // a successful result.
  EXPECT_TRUE(n) << n.error().message();
  // The count Write returns has to equal the bytes the sink received; a failed write counts as 0.
  EXPECT_EQ(n.value_or(0), out.size());
  return out;
}

// Unpacks one document of a zipped book. A missing entry is recorded as a failure and read as an
// empty string, so a caller's search for some text then fails as well, but a caller's check that
// text is absent would pass.
std::string entry(std::string_view book, std::string_view name) {
  auto r = zip::Reader::Open(book);
  EXPECT_TRUE(r);
  // EXPECT with an early return, because gtest's ASSERT macros need a function returning void.
  auto index = r->Find(name);
  EXPECT_TRUE(index) << name;
  if (!index) return "";
  return r->Read(*index, 1 << 20).value();
}

// Checks the container itself: the order of the entries, how each is stored and what its header
// carries.
TEST(Writer, EntriesInOrderWithExactHeaders) {
  std::string book = writeBook(sampleBook());
  auto r = zip::Reader::Open(book);
  ASSERT_TRUE(r);
  std::vector<std::string> names;
  for (const zip::Entry& e : r->Entries()) {
    names.push_back(e.name);
    // The EPUB container format wants mimetype uncompressed. Pictures are expected stored too, and
    // the text documents deflated.
    const bool stored = e.name == "mimetype" || e.name.starts_with("EPUB/images/");
    EXPECT_EQ(e.method, stored ? zip::kStored : zip::kDeflated) << e.name;
    // No date and no extra field in the headers, so equal content gives equal archives whenever
    // they are made.
    EXPECT_EQ(e.dosDate, 0u) << e.name;
    EXPECT_TRUE(e.extra.empty()) << e.name;
  }
  // After mimetype the names stand in byte order: digits before letters, and the capital E of EPUB
  // before the M of META-INF. The order in which sampleBook added the files plays no part.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "mimetype", "EPUB/css/cover.css", "EPUB/css/style.css", "EPUB/images/0123456789ab.png",
                       "EPUB/images/cover.jpg", "EPUB/nav.xhtml", "EPUB/package.opf", "EPUB/toc.ncx",
                       "EPUB/xhtml/chapter.xhtml", "EPUB/xhtml/cover.xhtml", "META-INF/container.xml"}));
  // A ZIP local header has 30 fixed bytes, followed by the name and, with no extra field, directly
  // by the content: 8 characters of mimetype and 20 of the media type make 28. This is where tools
  // look to recognise an EPUB.
  EXPECT_EQ(book.substr(30, 28), "mimetypeapplication/epub+zip");
  EXPECT_EQ(entry(book, "EPUB/images/cover.jpg"), kJpeg);
  EXPECT_EQ(entry(book, "EPUB/images/0123456789ab.png"), kPng);
  EXPECT_EQ(entry(book, "EPUB/css/style.css"), "body { color: #000 }\n");
  // Reading systems start from this document, at this fixed path, to find the package document.
  EXPECT_EQ(entry(book, "META-INF/container.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
            "  <rootfiles>\n"
            "    <rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\" />\n"
            "  </rootfiles>\n"
            "</container>\n");
}

// Compares the whole document byte for byte with a stored copy. A change to sampleBook's values or
// to the writer's layout needs the same change in the test data's package.opf.
TEST(Writer, PackageDocumentGolden) {
  std::string opf = entry(writeBook(sampleBook()), "EPUB/package.opf");
  EXPECT_EQ(opf, readFile(std::filesystem::path(INKFOLD_TESTDATA_DIR) / "package.opf"));
}

TEST(Writer, SectionDocuments) {
  std::string book = writeBook(sampleBook());
  // The title is escaped, while the section's body goes in as it is, being markup already. The
  // blank line before the closing body tag comes from two line ends: the one that closes the given
  // body and the one the writer adds.
  EXPECT_EQ(entry(book, "EPUB/xhtml/chapter.xhtml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE html>\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
            "  <head>\n"
            "    <title dir=\"auto\">Tom &amp; Jerry&#39;s &lt;Day&gt;</title>\n"
            "    <link rel=\"stylesheet\" type=\"text/css\" href=\"../css/style.css\"></link>\n"
            "  </head>\n"
            "  <body dir=\"auto\">\n"
            "<div>\n<p>Hello</p>\n</div>\n"
            "\n"
            "</body>\n"
            "</html>\n");
  // The cover page is generated: it has the book's title, links the writer's own cover.css and
  // shows the image by the path given to SetCover.
  EXPECT_EQ(entry(book, "EPUB/xhtml/cover.xhtml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE html>\n"
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
            "  <head>\n"
            "    <title dir=\"auto\">Tom &amp; Jerry&#39;s &lt;Day&gt;</title>\n"
            "    <link rel=\"stylesheet\" type=\"text/css\" href=\"../css/cover.css\"></link>\n"
            "  </head>\n"
            "  <body dir=\"auto\">\n"
            "<img src=\"../images/cover.jpg\" alt=\"Cover Image\" />\n"
            "</body>\n"
            "</html>\n");
}

// The direction reaches the spine and the html and body elements of every
// XHTML document; a left-to-right book names none.
TEST(Writer, Direction) {
  // The tag is left open before its closing bracket. A case that appends the bracket straight away
  // thereby proves that no dir attribute is there, and one that appends dir first proves that it
  // is.
  const std::string html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
  struct Case {
    text::Direction direction;
    std::string spine, html, body;
  };
  // A left-to-right book still has dir="auto" on the body, so the text picks its own direction;
  // what it leaves out is the attribute on html and the page progression on the spine.
  const Case cases[] = {
      {text::Direction::kLeftToRight, "<spine toc=\"ncx\">\n", html + ">\n", "<body dir=\"auto\">\n"},
      {text::Direction::kRightToLeft, "<spine toc=\"ncx\" page-progression-direction=\"rtl\">\n",
       html + " dir=\"rtl\">\n", "<body dir=\"rtl\">\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spine);
    Writer w = sampleBook();
    w.SetDirection(c.direction);
    std::string book = writeBook(w);
    EXPECT_NE(entry(book, "EPUB/package.opf").find(c.spine), std::string::npos);
    for (std::string_view name : {"EPUB/xhtml/chapter.xhtml", "EPUB/xhtml/cover.xhtml"}) {
      SCOPED_TRACE(name);
      std::string doc = entry(book, name);
      EXPECT_NE(doc.find(c.html), std::string::npos) << doc;
      EXPECT_NE(doc.find(c.body), std::string::npos) << doc;
      // The title element keeps dir="auto" in both cases, whatever direction the book has.
      EXPECT_NE(doc.find("<title dir=\"auto\">"), std::string::npos) << doc;
    }
    // The navigation document's direction is its html element's alone.
    std::string nav = entry(book, "EPUB/nav.xhtml");
    // The substr cuts the common prefix off the expected tag and leaves its tail: the bare closing
    // bracket for left to right, the dir attribute and the bracket for right to left. The tail has
    // to follow the language attributes, which the sections' html tags do not have.
    EXPECT_NE(nav.find(" lang=\"en-GB\" xml:lang=\"en-GB\"" + c.html.substr(html.size())), std::string::npos) << nav;
    EXPECT_NE(nav.find("  <body>\n"), std::string::npos) << nav;
  }
}

// A section with a direction of its own (a chapter that reads the other way
// than the book) follows it; the others, the cover and the spine follow the book.
TEST(Writer, SectionDirection) {
  const std::string html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
  using text::Direction;
  // The section field is what AddSection receives; html and body are expected in that section's
  // document. coverHtml is the opening tag of documents that follow the book, and is checked in
  // the chapter as well as the cover.
  struct Case {
    const char* name;
    Direction book;
    std::optional<Direction> section;
    std::string html, body;  // the section's
    std::string coverHtml;
  };
  // An html element gets dir when the section differs from the book or the book is right to left.
  // So a left-to-right section is marked "ltr" inside a right-to-left book, but gets no attribute
  // in a left-to-right one, even when its direction is named.
  const Case cases[] = {
      {"right to left in a left-to-right book", Direction::kLeftToRight, Direction::kRightToLeft,
       html + " dir=\"rtl\">\n", "<body dir=\"rtl\">\n", html + ">\n"},
      {"left to right in a right-to-left book", Direction::kRightToLeft, Direction::kLeftToRight,
       html + " dir=\"ltr\">\n", "<body dir=\"auto\">\n", html + " dir=\"rtl\">\n"},
      {"the book's own direction named", Direction::kLeftToRight, Direction::kLeftToRight, html + ">\n",
       "<body dir=\"auto\">\n", html + ">\n"},
      {"none of its own", Direction::kRightToLeft, std::nullopt, html + " dir=\"rtl\">\n", "<body dir=\"rtl\">\n",
       html + " dir=\"rtl\">\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w = sampleBook();
    w.SetDirection(c.book);
    // The name has no extension and the document is stored as other.xhtml; the empty string before
    // the direction stands for no style sheet.
    ASSERT_TRUE(w.AddSection("<p>x</p>", "Other", "other", "", c.section));
    std::string book = writeBook(w);
    std::string other = entry(book, "EPUB/xhtml/other.xhtml");
    EXPECT_NE(other.find(c.html), std::string::npos) << other;
    EXPECT_NE(other.find(c.body), std::string::npos) << other;
    // sampleBook adds this chapter without a direction, so its tag must equal the cover's.
    std::string chapter = entry(book, "EPUB/xhtml/chapter.xhtml");
    EXPECT_NE(chapter.find(c.coverHtml), std::string::npos) << chapter;
    EXPECT_NE(entry(book, "EPUB/xhtml/cover.xhtml").find(c.coverHtml), std::string::npos);
    const std::string opf = entry(book, "EPUB/package.opf");
    // Compares two truth values: the spine has the attribute exactly when the book is right to
    // left, so a section's own direction must not leak into it.
    EXPECT_EQ(opf.find("page-progression-direction=\"rtl\"") != std::string::npos, c.book == Direction::kRightToLeft);
  }
}

// Each part that was not set must leave no element behind, and no empty one either, with the
// language as the exception.
TEST(Writer, OptionalMetadataLeftOut) {
  std::string opf = entry(
      writeBook(sampleBook({.author = false, .description = false, .cover = false, .source = false, .language = ""})),
      "EPUB/package.opf");
  for (std::string_view element : {"dc:publisher", "dc:source", "dc:date"})
    EXPECT_EQ(opf.find(element), std::string::npos) << element;
  EXPECT_EQ(opf.find("dc:creator"), std::string::npos);
  // The marc:relators scheme belongs to the author's role, so it has to go together with
  // dc:creator.
  EXPECT_EQ(opf.find("marc:relators"), std::string::npos);
  EXPECT_EQ(opf.find("dc:description"), std::string::npos);
  // A cover is announced twice in a package document, by the EPUB 2 meta named "cover" and by the
  // EPUB 3 manifest property cover-image; without a cover both must be gone.
  EXPECT_EQ(opf.find("name=\"cover\""), std::string::npos);
  EXPECT_EQ(opf.find("cover-image"), std::string::npos);
  // The format requires a dc:language element, so it is written even when the language is empty.
  EXPECT_NE(opf.find("    <dc:language></dc:language>\n"), std::string::npos);
  EXPECT_NE(opf.find("  <spine toc=\"ncx\">\n    <itemref idref=\"chapter.xhtml\"></itemref>\n  </spine>\n"),
            std::string::npos);
  // The match runs on to the closing metadata tag, which pins the modification time as the last
  // item there.
  EXPECT_NE(opf.find("    <meta property=\"dcterms:modified\">2025-03-09T14:05:00Z</meta>\n  </metadata>\n"),
            std::string::npos);

  // A second book with just the cover switched off: neither the page, the picture nor the
  // generated style sheet may be in the archive.
  std::string book = writeBook(sampleBook({.cover = false}));
  auto r = zip::Reader::Open(book);
  ASSERT_TRUE(r);
  for (std::string_view name : {"EPUB/css/cover.css", "EPUB/images/cover.jpg", "EPUB/xhtml/cover.xhtml"})
    EXPECT_EQ(r->Find(name), std::nullopt) << name;
}

// Refused calls are mixed with accepted ones on a single Writer, and the entry count at the end
// shows that the refused ones left nothing behind. The order of the calls matters, since later
// refusals depend on names taken earlier.
TEST(Writer, RefusesAndAddsNothing) {
  auto w = Writer::Create("T");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->AddImage(kPng, "a.png"));
  EXPECT_FALSE(w->AddImage(kPng, "a.png"));
  // These bytes have no known picture signature; without a type they are refused, and a type that
  // is not an image does not help.
  EXPECT_FALSE(w->AddImage("hello", "b.png"));
  EXPECT_FALSE(w->AddImage("hello", "b.png", "text/plain"));
  // A name must be a plain file name: neither empty nor with a folder in it. The same holds for
  // style sheets below.
  EXPECT_FALSE(w->AddImage(kPng, ""));
  EXPECT_FALSE(w->AddImage(kPng, "x/b.png"));
  ASSERT_TRUE(w->AddStyleSheet("p{}", "s.css"));
  EXPECT_FALSE(w->AddStyleSheet("p{}", "s.css"));
  EXPECT_FALSE(w->AddStyleSheet("p{}", "t/s.css"));
  EXPECT_TRUE(w->AddImage(kPng, "s.css"));  // kinds have their own names

  // The path must be one that AddImage has returned for a picture of this book.
  EXPECT_FALSE(w->SetCover("../images/missing.jpg", ""));
  ASSERT_TRUE(w->AddStyleSheet("p{}", "cover.css"));
  EXPECT_FALSE(w->SetCover("../images/a.png", ""));  // cover.css is taken
  // Succeeds right after the refused call, which shows that the refusal came before cover.xhtml
  // was added; a half-made cover would have taken that name.
  ASSERT_TRUE(w->SetCover("../images/a.png", "../css/s.css"));
  EXPECT_FALSE(w->SetCover("../images/a.png", "../css/s.css"));  // cover.xhtml is taken

  // The missing extension is added, so "one" and the "one.xhtml" of the next call are the same
  // name and the second is refused.
  EXPECT_EQ(w->AddSection("<p/>", "One", "one", "").value(), "one.xhtml");
  EXPECT_FALSE(w->AddSection("<p/>", "One again", "one.xhtml", ""));
  EXPECT_FALSE(w->AddSection("<p/>", "Empty", "", ""));
  w->SetModified(kModified);
  std::string book = writeBook(*w);
  auto r = zip::Reader::Open(book);
  ASSERT_TRUE(r);
  // mimetype, container.xml, package.opf, nav.xhtml and toc.ncx make 5; the style sheets s.css and
  // cover.css, the images a.png and s.css, and the pages cover.xhtml and one.xhtml make 6 more.
  EXPECT_EQ(r->Entries().size(), 11u);
  std::string opf = entry(book, "EPUB/package.opf");
  EXPECT_NE(opf.find("<itemref idref=\"cover.xhtml\"></itemref>\n    <itemref idref=\"one.xhtml\"></itemref>"),
            std::string::npos);
  // A style sheet given to SetCover is linked in place of the generated one.
  EXPECT_NE(entry(book, "EPUB/xhtml/cover.xhtml").find("href=\"../css/s.css\""), std::string::npos);
}

// The bytes name the picture's type; the type given counts only for bytes
// without a known signature, and only when it is an image type.
TEST(Writer, ImageMediaType) {
  struct Case {
    std::string bytes;
    const char* given;
    const char* want;  // nullptr: refused
  };
  // The third case gives a PNG the wrong type and the signature wins. The WebP string is built
  // with its length, 16, because it holds zero bytes that would end a plain C string. Empty bytes
  // have no signature, so the given image type decides and they are accepted.
  const Case cases[] = {
      {kPng, "", "image/png"},
      {kJpeg, "", "image/jpeg"},
      {kPng, "image/jpeg", "image/png"},
      {"GIF89a....", "", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "", "image/webp"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml", "image/svg+xml"},
      {"hello", "text/plain", nullptr},
      {"hello", "", nullptr},
      {"", "image/png", "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Several cases share the empty type, so the first bytes are traced as well to tell them
    // apart.
    SCOPED_TRACE(c.bytes.substr(0, 6));
    auto w = Writer::Create("T");
    ASSERT_TRUE(w);
    auto added = w->AddImage(c.bytes, "picture", c.given);
    ASSERT_EQ(added.has_value(), c.want != nullptr);
    if (!c.want) {
      // Both refusals, with a wrong type and with none, give this message with the image's name;
      // continue then skips the checks on a written book.
      EXPECT_EQ(added.error().message(), "image \"picture\" is not a picture");
      continue;
    }
    ASSERT_TRUE(w->AddSection("<p/>", "A", "c", ""));
    w->SetModified(kModified);
    std::string book = writeBook(*w);
    EXPECT_EQ(entry(book, "EPUB/images/picture"), c.bytes);
    // The name "picture" has no extension, so the type in the manifest cannot have come from it.
    // The href is relative to EPUB/package.opf and so lacks the leading dots of the path AddImage
    // returned.
    EXPECT_NE(entry(book, "EPUB/package.opf").find(std::string("href=\"images/picture\" media-type=\"") + c.want + "\""),
              std::string::npos);
  }
}

// Files are the package before zipping: Write zips exactly them.
TEST(Writer, FilesAreWhatWriteZips) {
  Writer w = sampleBook();
  // The list leaves out mimetype, which zipping puts in front. Hence the one extra entry in the
  // archive and the shift from files[i] to entry i + 1.
  std::vector<PackageFile> files = w.Files();
  std::string book = writeBook(w);
  auto r = zip::Reader::Open(book);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Entries().size(), files.size() + 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(r->Entries()[i + 1].name, files[i].name);
    EXPECT_EQ(r->Read(i + 1, 1 << 20).value(), files[i].bytes);
  }
  // Zipping the list separately must give the same bytes as Write, not merely the same entries.
  EXPECT_EQ(Zip(files).value(), book);

  // Zip keeps the order it is given, mimetype always first.
  auto reversed = Zip({{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(reversed);
  auto rr = zip::Reader::Open(*reversed);
  ASSERT_TRUE(rr);
  std::vector<std::string> names;
  for (const zip::Entry& e : rr->Entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "b", "a"}));
}

// T holds A and C, and A holds B: three levels. Read from the top the order is T, A, B, C, so C is
// numbered 4 although it stands a level above B.
const std::vector<TocEntry> kNestedToc = {{"T", "xhtml/chapter.xhtml",
                                           {{"A", "xhtml/chapter.xhtml#sec-1", {{"B", "xhtml/chapter.xhtml#sec-2", {}}}},
                                            {"C", "xhtml/chapter.xhtml#sec-3", {}}}}};

// A book whose navigation documents are the subject: one section, no cover.
Writer tocBook(std::string title, std::string language) {
  auto w = Writer::Create(std::move(title));
  EXPECT_TRUE(w);
  // The ampersand shows whether the identifier is escaped where toc.ncx repeats it.
  w->SetIdentifier("urn:uuid:1&2");
  w->SetLanguage(std::move(language));
  w->SetModified(kModified);
  EXPECT_TRUE(w->AddSection("<p/>", "Chapter", "chapter.xhtml", ""));
  return std::move(*w);
}

// The same entries as nested lists and as nested navigation points.
TEST(TableOfContents, NestedNavDocumentAndNcx) {
  Writer w = tocBook("T", "en");
  w.SetTableOfContents(kNestedToc);
  const std::string book = writeBook(w);
  // An entry without children closes on its own line; one with children puts a list inside its li
  // and closes after it. Each level indents by four spaces, two for the list and two for its
  // items.
  EXPECT_EQ(entry(book, "EPUB/nav.xhtml"),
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
  // Children are nested inside their parent's navPoint, after its content element. The uid repeats
  // the book's identifier, and the links are the same as in nav.xhtml because both documents lie
  // in EPUB.
  EXPECT_EQ(entry(book, "EPUB/toc.ncx"),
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

// A book of several chapters: each top-level entry closes its own nested
// list before the next one opens, and the points are numbered across them.
TEST(TableOfContents, SeveralChaptersWithHeadings) {
  Writer w = tocBook("T", "en");
  // This book contains just chapter.xhtml; the targets of a given table are written as they are
  // and not matched against the sections.
  w.SetTableOfContents({{"One", "xhtml/c1.xhtml", {{"A", "xhtml/c1.xhtml#sec-1", {{"B", "xhtml/c1.xhtml#sec-2", {}}}}}},
                        {"Two", "xhtml/c2.xhtml", {}},
                        {"Three", "xhtml/c3.xhtml", {{"C", "xhtml/c3.xhtml#sec-1", {}}}}});
  const std::string book = writeBook(w);
  std::string nav = entry(book, "EPUB/nav.xhtml");
  // Two has no children and stands between entries that do, so a list left open by One or opened
  // too early for Three would break this text.
  EXPECT_NE(nav.find("      <ol>\n"
                     "        <li><a href=\"xhtml/c1.xhtml\">One</a>\n"
                     "          <ol>\n"
                     "            <li><a href=\"xhtml/c1.xhtml#sec-1\">A</a>\n"
                     "              <ol>\n"
                     "                <li><a href=\"xhtml/c1.xhtml#sec-2\">B</a></li>\n"
                     "              </ol>\n"
                     "            </li>\n"
                     "          </ol>\n"
                     "        </li>\n"
                     "        <li><a href=\"xhtml/c2.xhtml\">Two</a></li>\n"
                     "        <li><a href=\"xhtml/c3.xhtml\">Three</a>\n"
                     "          <ol>\n"
                     "            <li><a href=\"xhtml/c3.xhtml#sec-1\">C</a></li>\n"
                     "          </ol>\n"
                     "        </li>\n"
                     "      </ol>\n"
                     "    </nav>\n"),
            std::string::npos)
      << nav;
  std::string ncx = entry(book, "EPUB/toc.ncx");
  // The depth is that of the deepest branch, One, A, B; the flatter chapters after it do not lower
  // it.
  EXPECT_NE(ncx.find("<meta name=\"dtb:depth\" content=\"3\"/>"), std::string::npos);
  // The numbers run on across chapters: One, A and B take 1 to 3, Two is 4, Three is 5 and C is 6.
  EXPECT_NE(ncx.find("  <navMap>\n"
                     "    <navPoint id=\"navpoint-1\" playOrder=\"1\">\n"
                     "      <navLabel><text>One</text></navLabel>\n"
                     "      <content src=\"xhtml/c1.xhtml\"/>\n"
                     "      <navPoint id=\"navpoint-2\" playOrder=\"2\">\n"
                     "        <navLabel><text>A</text></navLabel>\n"
                     "        <content src=\"xhtml/c1.xhtml#sec-1\"/>\n"
                     "        <navPoint id=\"navpoint-3\" playOrder=\"3\">\n"
                     "          <navLabel><text>B</text></navLabel>\n"
                     "          <content src=\"xhtml/c1.xhtml#sec-2\"/>\n"
                     "        </navPoint>\n"
                     "      </navPoint>\n"
                     "    </navPoint>\n"
                     "    <navPoint id=\"navpoint-4\" playOrder=\"4\">\n"
                     "      <navLabel><text>Two</text></navLabel>\n"
                     "      <content src=\"xhtml/c2.xhtml\"/>\n"
                     "    </navPoint>\n"
                     "    <navPoint id=\"navpoint-5\" playOrder=\"5\">\n"
                     "      <navLabel><text>Three</text></navLabel>\n"
                     "      <content src=\"xhtml/c3.xhtml\"/>\n"
                     "      <navPoint id=\"navpoint-6\" playOrder=\"6\">\n"
                     "        <navLabel><text>C</text></navLabel>\n"
                     "        <content src=\"xhtml/c3.xhtml#sec-1\"/>\n"
                     "      </navPoint>\n"
                     "    </navPoint>\n"
                     "  </navMap>\n"),
            std::string::npos)
      << ncx;
}

// Titles and languages are escaped with numeric references everywhere; an
// empty title still writes its elements in full.
TEST(TableOfContents, EscapingAndEmptyTitle) {
  // The quote in the language matters most: unescaped it would end the lang attribute early.
  Writer w = tocBook("Tom & Jerry's <\"Day\">", "x\"y");
  w.SetTableOfContents({{"Tom & Jerry's <\"Day\">", "xhtml/chapter.xhtml?a=1&b=2", {}}});
  std::string book = writeBook(w);
  std::string nav = entry(book, "EPUB/nav.xhtml");
  EXPECT_NE(nav.find("lang=\"x&#34;y\" xml:lang=\"x&#34;y\">\n"), std::string::npos);
  EXPECT_NE(nav.find("    <title>Tom &amp; Jerry&#39;s &lt;&#34;Day&#34;&gt;</title>\n"), std::string::npos);
  // In the link just the ampersand changes; the question mark and equals signs stay, so the
  // address still works once the reference is decoded.
  EXPECT_NE(nav.find("      <ol>\n"
                     "        <li><a href=\"xhtml/chapter.xhtml?a=1&amp;b=2\">Tom &amp; Jerry&#39;s &lt;&#34;Day&#34;&gt;</a></li>\n"
                     "      </ol>\n"
                     "    </nav>\n  </body>\n</html>\n"),
            std::string::npos)
      << nav;
  std::string ncx = entry(book, "EPUB/toc.ncx");
  EXPECT_NE(ncx.find("xml:lang=\"x&#34;y\">\n"), std::string::npos);
  EXPECT_NE(ncx.find("      <navLabel><text>Tom &amp; Jerry&#39;s &lt;&#34;Day&#34;&gt;</text></navLabel>\n"),
            std::string::npos);

  // An empty label in a given table stays empty: neither the section's title, "Chapter", nor its
  // file name is put in its place, unlike in the default table.
  Writer untitled = tocBook("", "en");
  untitled.SetTableOfContents({{"", "xhtml/chapter.xhtml", {}}});
  std::string empty = writeBook(untitled);
  // The empty elements are written with an opening and a closing tag, not in the short
  // self-closing form.
  EXPECT_NE(entry(empty, "EPUB/nav.xhtml").find("    <title></title>\n"), std::string::npos);
  EXPECT_NE(entry(empty, "EPUB/nav.xhtml").find("<li><a href=\"xhtml/chapter.xhtml\"></a></li>\n"), std::string::npos);
  EXPECT_NE(entry(empty, "EPUB/toc.ncx").find("  <docTitle>\n    <text></text>\n  </docTitle>\n"), std::string::npos);
  EXPECT_NE(entry(empty, "EPUB/toc.ncx").find("<navLabel><text></text></navLabel>\n"), std::string::npos);
}

// dtb:depth is how deep the entries nest; navigation points are numbered in
// document order whatever the nesting.
TEST(TableOfContents, DepthAndNumbering) {
  struct Case {
    const char* name;
    std::vector<TocEntry> toc;
    int depth;
    std::vector<std::string> order;  // labels by playOrder
  };
  // Used twice under one parent, so two points share a label and a target and still need numbers
  // of their own.
  const TocEntry leaf{"x", "xhtml/chapter.xhtml#x", {}};
  // In the last case the deepest branch, b, c, d, e, hangs under the second entry, so a depth
  // taken from the first one would give 1 where 4 is right.
  const Case cases[] = {
      {"one entry", {{"a", "xhtml/chapter.xhtml", {}}}, 1, {"a"}},
      {"two flat", {{"a", "xhtml/chapter.xhtml", {}}, {"b", "xhtml/chapter.xhtml#b", {}}}, 1, {"a", "b"}},
      {"children", {{"a", "xhtml/chapter.xhtml", {leaf, leaf}}}, 2, {"a", "x", "x"}},
      {"deep second", {{"a", "xhtml/chapter.xhtml", {}}, {"b", "h", {{"c", "h", {{"d", "h", {{"e", "h", {}}}}}}}}},
       4, {"a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w = tocBook("T", "en");
    w.SetTableOfContents(c.toc);
    std::string ncx = entry(writeBook(w), "EPUB/toc.ncx");
    EXPECT_NE(ncx.find("<meta name=\"dtb:depth\" content=\"" + std::to_string(c.depth) + "\"/>"), std::string::npos);
    // Carried over between rounds, so each point is searched for from the previous one onwards;
    // numbers that were right but out of document order would not be found.
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      std::string point = "id=\"navpoint-" + std::to_string(i + 1) + "\" playOrder=\"" + std::to_string(i + 1) + "\">";
      at = ncx.find(point, at);
      ASSERT_NE(at, std::string::npos) << point;
      // Both searches start at the point, the first for any label and the second for the expected
      // one. Equal positions mean that the nearest label is the expected one; the closing "<"
      // stops a match on a longer label.
      EXPECT_EQ(ncx.find("<navLabel><text>", at), ncx.find("<navLabel><text>" + c.order[i] + "<", at));
    }
    // No point may follow the last expected one: with one entry, for example, navpoint-2 must be
    // absent.
    EXPECT_EQ(ncx.find("navpoint-" + std::to_string(c.order.size() + 1)), std::string::npos);
  }
}

// Without a table of contents every section but the cover has an entry,
// labelled with its title, else the book's, else its file name.
TEST(TableOfContents, DefaultListsTheSections) {
  auto w = Writer::Create("Book");
  ASSERT_TRUE(w);
  w->SetModified(kModified);
  ASSERT_TRUE(w->AddImage(kPng, "c.png"));
  ASSERT_TRUE(w->SetCover("../images/c.png", ""));
  // With no other section the cover is listed after all, as the navigation list of an EPUB needs
  // at least one item. Its label is the book's title.
  std::string coverOnly = entry(writeBook(*w), "EPUB/nav.xhtml");
  EXPECT_NE(coverOnly.find("<li><a href=\"xhtml/cover.xhtml\">Book</a></li>\n"), std::string::npos) << coverOnly;
  ASSERT_TRUE(w->AddSection("<p/>", "One", "one", ""));
  ASSERT_TRUE(w->AddSection("<p/>", "", "two", ""));
  // The same Writer written a second time: now that there are other sections, the cover has
  // dropped out of the list. The section without a title is labelled "Book".
  std::string nav = entry(writeBook(*w), "EPUB/nav.xhtml");
  EXPECT_NE(nav.find("      <ol>\n"
                     "        <li><a href=\"xhtml/one.xhtml\">One</a></li>\n"
                     "        <li><a href=\"xhtml/two.xhtml\">Book</a></li>\n"
                     "      </ol>\n"),
            std::string::npos)
      << nav;
  // Neither the book nor the section has a title, which leaves the file name, with the extension
  // the writer added.
  auto untitled = Writer::Create("");
  ASSERT_TRUE(untitled);
  ASSERT_TRUE(untitled->AddSection("<p/>", "", "three", ""));
  EXPECT_NE(entry(writeBook(*untitled), "EPUB/toc.ncx").find("<navLabel><text>three.xhtml</text></navLabel>"),
            std::string::npos);
}

TEST(Writer, SinkFailureIsReturned) {
  Writer w = sampleBook();
  core::Error full = core::newError("disk full");
  // The sink fails on its first call, before anything is stored; Write has to give up and pass
  // that error on.
  auto n = w.Write([&full](std::string_view) -> core::Result<void> { return core::fail(full); });
  ASSERT_FALSE(n);
  // Looks for the sink's own error, so that a caller of Write can tell a failure of its output
  // from a refusal by the writer.
  EXPECT_TRUE(core::is(n.error(), full));
}

TEST(Writer, RandomIdentifierByDefault) {
  auto a = Writer::Create("A");
  auto b = Writer::Create("A");
  ASSERT_TRUE(a && b);
  // Time, title and section are the same in both books, so the identifier is the one thing left
  // that can make the package documents differ.
  a->SetModified(kModified);
  b->SetModified(kModified);
  ASSERT_TRUE(a->AddSection("<p/>", "A", "c", ""));
  ASSERT_TRUE(b->AddSection("<p/>", "A", "c", ""));
  std::string opfA = entry(writeBook(*a), "EPUB/package.opf");
  std::string opfB = entry(writeBook(*b), "EPUB/package.opf");
  EXPECT_NE(opfA.find("<dc:identifier id=\"pub-id\">urn:uuid:"), std::string::npos);
  EXPECT_NE(opfA, opfB);
}

// Runs the EPUB checker on a generated book when it is installed (8-9 s).
TEST(Writer, PassesEpubcheck) {
  const std::filesystem::path jar = "/usr/share/java/epubcheck.jar";
  // The jar is looked for first, so no Java process is started where it is missing. A Java that
  // cannot run also skips the test instead of failing it.
  if (!std::filesystem::exists(jar) || std::system("java -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "epubcheck is not installed";
  core::testing::TempFolder dir("inkfold-epub");
  Writer w = sampleBook();
  {
    // The stream has a block of its own so that it is flushed and closed before the checker opens
    // the book.
    std::ofstream out(dir.path() / "book.epub", std::ios::binary);
    out << writeBook(w);
  }
  // Output and errors both go to the log, which is read back and shown when the checker reports a
  // failure.
  std::string cmd = "java -jar " + jar.string() + " " + (dir.path() / "book.epub").string() + " >" +
                    (dir.path() / "log.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  std::string log = readFile(dir.path() / "log.txt");
  EXPECT_EQ(status, 0) << log;
}

}  // namespace
}  // namespace inkfold::epub
