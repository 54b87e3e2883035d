#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codec/base64.h"
#include "codec/uuid.h"
#include "core/testing/temp_folder.h"
#include "epub/writer.h"
#include "zip/zip.h"

namespace inkfold::epub {
namespace {

using namespace std::chrono_literals;

// 2025-03-09T14:05:00Z
const auto kModified = std::chrono::system_clock::time_point(1741529100s);

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Small real pictures, so that the EPUB checker accepts them.
const std::string kJpeg = readFile(std::filesystem::path(INKFOLD_TESTDATA_DIR) / "cover.jpg");
const std::string kPng = readFile(std::filesystem::path(INKFOLD_TESTDATA_DIR) / "grey.png");

std::string dataUrl(std::string_view type, std::string_view bytes) {
  return "data:" + std::string(type) + ";base64," + codec::EncodeBase64(bytes);
}

struct Options {
  bool author = true;
  bool description = true;
  bool cover = true;
  std::string language = "en-GB";
};

// A book built the way the program builds one.
Writer sampleBook(const Options& o = {}) {
  auto w = Writer::Create("Tom & Jerry's <Day>");
  EXPECT_TRUE(w);
  w->SetIdentifier("urn:uuid:" + codec::NewSha1Uuid(codec::kNamespaceUrl, "https://example.com/a").String());
  w->SetLanguage(o.language);
  if (o.author) w->SetAuthor("Ann \"A\" Author");
  if (o.description) w->SetDescription("What it is about.");
  w->SetModified(kModified);
  auto css = w->AddStyleSheet(dataUrl("text/css", "body { color: #000 }\n"), "style.css");
  EXPECT_EQ(css.value(), "../css/style.css");
  if (o.cover) {
    auto cover = w->AddImage(dataUrl("image/jpeg", kJpeg), "cover.jpg");
    EXPECT_EQ(cover.value(), "../images/cover.jpg");
    EXPECT_TRUE(w->SetCover(*cover, ""));
  }
  EXPECT_EQ(w->AddImage(dataUrl("image/png", kPng), "0123456789ab.png").value(), "../images/0123456789ab.png");
  auto chapter = w->AddSection("<div>\n<p>Hello</p>\n</div>\n", "Tom & Jerry's <Day>", "chapter.xhtml", *css);
  EXPECT_EQ(chapter.value(), "chapter.xhtml");
  return std::move(*w);
}

std::string writeBook(const Writer& w) {
  std::string out;
  auto n = w.Write([&out](std::string_view b) -> core::Result<void> {
    out.append(b);
    return core::ok();
  });
  EXPECT_TRUE(n) << n.error().message();
  EXPECT_EQ(n.value_or(0), out.size());
  return out;
}

std::string entry(std::string_view book, std::string_view name) {
  auto r = zip::Reader::Open(book);
  EXPECT_TRUE(r);
  auto index = r->Find(name);
  EXPECT_TRUE(index) << name;
  if (!index) return "";
  return r->Read(*index, 1 << 20).value();
}

TEST(Writer, EntriesInOrderWithExactHeaders) {
  std::string book = writeBook(sampleBook());
  auto r = zip::Reader::Open(book);
  ASSERT_TRUE(r);
  std::vector<std::string> names;
  for (const zip::Entry& e : r->Entries()) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, e.name == "mimetype" ? zip::kStored : zip::kDeflated) << e.name;
    EXPECT_EQ(e.dosDate, 0u) << e.name;
    EXPECT_TRUE(e.extra.empty()) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "mimetype", "EPUB/css/cover.css", "EPUB/css/style.css", "EPUB/images/0123456789ab.png",
                       "EPUB/images/cover.jpg", "EPUB/nav.xhtml", "EPUB/package.opf", "EPUB/toc.ncx",
                       "EPUB/xhtml/chapter.xhtml", "EPUB/xhtml/cover.xhtml", "META-INF/container.xml"}));
  EXPECT_EQ(book.substr(30, 28), "mimetypeapplication/epub+zip");
  EXPECT_EQ(entry(book, "EPUB/images/cover.jpg"), kJpeg);
  EXPECT_EQ(entry(book, "EPUB/images/0123456789ab.png"), kPng);
  EXPECT_EQ(entry(book, "EPUB/css/style.css"), "body { color: #000 }\n");
  EXPECT_EQ(entry(book, "META-INF/container.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
            "  <rootfiles>\n"
            "    <rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\" />\n"
            "  </rootfiles>\n"
            "</container>\n");
}

TEST(Writer, PackageDocumentGolden) {
  std::string opf = entry(writeBook(sampleBook()), "EPUB/package.opf");
  EXPECT_EQ(opf, readFile(std::filesystem::path(INKFOLD_TESTDATA_DIR) / "package.opf"));
}

TEST(Writer, SectionDocuments) {
  std::string book = writeBook(sampleBook());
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
  const std::string html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
  struct Case {
    text::Direction direction;
    std::string spine, html, body;
  };
  const Case cases[] = {
      {text::Direction::LeftToRight, "<spine toc=\"ncx\">\n", html + ">\n", "<body dir=\"auto\">\n"},
      {text::Direction::RightToLeft, "<spine toc=\"ncx\" page-progression-direction=\"rtl\">\n",
       html + " dir=\"rtl\">\n", "<body dir=\"rtl\">\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spine);
    Writer w = sampleBook();
    w.SetDirection(c.direction);
    std::string book = writeBook(w);
    EXPECT_NE(entry(book, "EPUB/package.opf").find(c.spine), std::string::npos);
    for (std::string_view name : {"EPUB/xhtml/chapter.xhtml", "EPUB/xhtml/cover.xhtml", "EPUB/nav.xhtml"}) {
      SCOPED_TRACE(name);
      std::string doc = entry(book, name);
      EXPECT_NE(doc.find(c.html), std::string::npos) << doc;
      EXPECT_NE(doc.find(c.body), std::string::npos) << doc;
      EXPECT_NE(doc.find("<title dir=\"auto\">"), std::string::npos) << doc;
    }
  }
}

TEST(Writer, OptionalMetadataLeftOut) {
  std::string opf = entry(writeBook(sampleBook({.author = false, .description = false, .cover = false, .language = ""})),
                          "EPUB/package.opf");
  EXPECT_EQ(opf.find("dc:creator"), std::string::npos);
  EXPECT_EQ(opf.find("marc:relators"), std::string::npos);
  EXPECT_EQ(opf.find("dc:description"), std::string::npos);
  EXPECT_EQ(opf.find("name=\"cover\""), std::string::npos);
  EXPECT_EQ(opf.find("cover-image"), std::string::npos);
  EXPECT_NE(opf.find("    <dc:language></dc:language>\n"), std::string::npos);
  EXPECT_NE(opf.find("  <spine toc=\"ncx\">\n    <itemref idref=\"chapter.xhtml\"></itemref>\n  </spine>\n"),
            std::string::npos);
  EXPECT_NE(opf.find("    <meta property=\"dcterms:modified\">2025-03-09T14:05:00Z</meta>\n  </metadata>\n"),
            std::string::npos);

  std::string book = writeBook(sampleBook({.cover = false}));
  auto r = zip::Reader::Open(book);
  ASSERT_TRUE(r);
  for (std::string_view name : {"EPUB/css/cover.css", "EPUB/images/cover.jpg", "EPUB/xhtml/cover.xhtml"})
    EXPECT_EQ(r->Find(name), std::nullopt) << name;
}

TEST(Writer, RefusesAndAddsNothing) {
  auto w = Writer::Create("T");
  ASSERT_TRUE(w);
  std::string png = dataUrl("image/png", kPng);
  ASSERT_TRUE(w->AddImage(png, "a.png"));
  EXPECT_FALSE(w->AddImage(png, "a.png"));
  EXPECT_FALSE(w->AddImage("data:image/png;base64,%%%", "b.png"));
  EXPECT_FALSE(w->AddImage("https://example.com/b.png", "b.png"));
  EXPECT_FALSE(w->AddImage(dataUrl("text/plain", "hello"), "b.png"));
  EXPECT_FALSE(w->AddImage(png, ""));
  EXPECT_FALSE(w->AddImage(png, "x/b.png"));
  ASSERT_TRUE(w->AddStyleSheet(dataUrl("text/css", "p{}"), "s.css"));
  EXPECT_FALSE(w->AddStyleSheet(dataUrl("text/css", "p{}"), "s.css"));
  EXPECT_FALSE(w->AddStyleSheet("data:text/css;base64,cA=", "t.css"));
  EXPECT_TRUE(w->AddImage(dataUrl("image/png", kPng), "s.css"));  // kinds have their own names

  EXPECT_FALSE(w->SetCover("../images/missing.jpg", ""));
  ASSERT_TRUE(w->AddStyleSheet(dataUrl("text/css", "p{}"), "cover.css"));
  EXPECT_FALSE(w->SetCover("../images/a.png", ""));  // cover.css is taken
  ASSERT_TRUE(w->SetCover("../images/a.png", "../css/s.css"));
  EXPECT_FALSE(w->SetCover("../images/a.png", "../css/s.css"));  // cover.xhtml is taken

  EXPECT_EQ(w->AddSection("<p/>", "One", "one", "").value(), "one.xhtml");
  EXPECT_FALSE(w->AddSection("<p/>", "One again", "one.xhtml", ""));
  EXPECT_FALSE(w->AddSection("<p/>", "Empty", "", ""));
  w->SetModified(kModified);
  std::string book = writeBook(*w);
  auto r = zip::Reader::Open(book);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Entries().size(), 11u);
  std::string opf = entry(book, "EPUB/package.opf");
  EXPECT_NE(opf.find("<itemref idref=\"cover.xhtml\"></itemref>\n    <itemref idref=\"one.xhtml\"></itemref>"),
            std::string::npos);
  EXPECT_NE(entry(book, "EPUB/xhtml/cover.xhtml").find("href=\"../css/s.css\""), std::string::npos);
}

TEST(Writer, SinkFailureIsReturned) {
  Writer w = sampleBook();
  core::Error full = core::newError("disk full");
  auto n = w.Write([&full](std::string_view) -> core::Result<void> { return core::fail(full); });
  ASSERT_FALSE(n);
  EXPECT_TRUE(core::is(n.error(), full));
}

TEST(Writer, RandomIdentifierByDefault) {
  auto a = Writer::Create("A");
  auto b = Writer::Create("A");
  ASSERT_TRUE(a && b);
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
  if (!std::filesystem::exists(jar) || std::system("java -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "epubcheck is not installed";
  core::testing::TempFolder dir("inkfold-epub");
  Writer w = sampleBook();
  {
    std::ofstream out(dir.path() / "book.epub", std::ios::binary);
    out << writeBook(w);
  }
  std::string cmd = "java -jar " + jar.string() + " " + (dir.path() / "book.epub").string() + " >" +
                    (dir.path() / "log.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  std::string log = readFile(dir.path() / "log.txt");
  EXPECT_EQ(status, 0) << log;
}

}  // namespace
}  // namespace inkfold::epub
