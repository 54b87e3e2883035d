/*
 * Checks the conversion of EPUB books to KEPUB from the outside, by comparing whole archives,
 * single entries, error messages and the rewritten package document. Books come from two sources:
 * an epub::Writer filled with sample content for ordinary output, and small hand-made ZIP files
 * for odd names, headers and damage. They go through Convert as bytes, or through Write straight
 * from the writer, and the result is opened again with zip::Reader. The tests share helpers but no
 * state, and the sample values are fixed so that byte comparisons and span numbers can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "codec/uuid.h"
#include "core/context.h"
#include "core/testing/temp_folder.h"
#include "epub/writer.h"
#include "kepub/kepub.h"
#include "package.h"
#include "zip/zip.h"

namespace inkfold::kepub {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string and no error, so a missing fixture shows up
// later as a failed comparison.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder comes from a macro that the build has to define as a string literal.
std::string testdata(std::string_view name) { return readFile(std::filesystem::path(INKFOLD_TESTDATA_DIR) / name); }

// The order of the blocks matters: the heading is block 1, the byline block 2 and "The first
// paragraph." opens block 3, which is why a test below looks for kobo.3.1. The id "more" is the
// target of the table of contents in sampleBook.
constexpr std::string_view kChapterBody =
    "<h1 id=\"title\">Tom &amp; Jerry&#39;s Day</h1>\n"
    "<p class=\"byline\">By Ann Author \u00B7 6 March 2024</p>\n"
    "<p>The first paragraph. It has two sentences! Does it?</p>\n"
    "<figure><img src=\"../images/figure.png\" alt=\"A figure\" /><figcaption>A caption.</figcaption></figure>\n"
    "<h2 id=\"more\">More</h2>\n"
    "<p>Text with a&#160;no-break space and <a href=\"https://example.com/\">a link</a>.</p>\n"
    "<pre><code>int main() { return 0; }</code></pre>\n";

// A book filled the way the program fills one.
epub::Writer sampleBook(text::Direction direction = text::Direction::kLeftToRight) {
  auto w = epub::Writer::Create("Tom & Jerry's Day");
  // The helpers use EXPECT because the ASSERT macros return without a value and so only compile in
  // functions returning void.
  EXPECT_TRUE(w);
  w->SetDirection(direction);
  // A name-based UUID depends only on its namespace and name, so the identifier is the same on
  // each run.
  w->SetIdentifier("urn:uuid:" + codec::NewSha1Uuid(codec::kNamespaceUrl, "https://example.com/a").String());
  w->SetLanguage("en");
  w->SetAuthor("Ann Author");
  w->SetDescription("What it is about.");
  // A fixed time keeps the clock out of the package document.
  w->SetModified(std::chrono::system_clock::time_point(1741529100s));
  w->SetPublisher("Example News");
  w->SetSource("https://example.com/a");
  // The value returned for the style sheet is what AddSection takes below to link the chapter to
  // it.
  auto css = w->AddStyleSheet("body { color: #000 }\n", "style.css");
  auto cover = w->AddImage(testdata("cover.png"), "cover.png");
  EXPECT_TRUE(w->SetCover(cover.value(), ""));
  EXPECT_TRUE(w->AddImage(testdata("figure.png"), "figure.png"));
  EXPECT_TRUE(w->AddSection(std::string(kChapterBody), "Tom & Jerry's Day", "chapter.xhtml", css.value()));
  // One chapter with one nested entry, whose fragment must match the id of the h2 in kChapterBody.
  w->SetTableOfContents({{"Tom & Jerry's Day", "xhtml/chapter.xhtml", {{"More", "xhtml/chapter.xhtml#more", {}}}}});
  // w is a wrapper around the writer, so the plain expression *w would copy the book; the move
  // takes it out.
  return std::move(*w);
}

std::string zipped(const epub::Writer& w) {
  std::string out;
  // The writer hands over the archive in pieces, and returning ok after each one lets it go on.
  EXPECT_TRUE(w.Write([&out](std::string_view b) -> core::Result<void> {
    out.append(b);
    return core::ok();
  }));
  return out;
}

// The EPUB of sampleBook.
std::string sampleEpub(text::Direction direction = text::Direction::kLeftToRight) {
  return zipped(sampleBook(direction));
}

// Keeps the order of Entries(), since the tests compare order as well as content.
std::vector<std::string> names(const zip::Reader& r) {
  std::vector<std::string> out;
  for (const zip::Entry& e : r.Entries()) out.push_back(e.name);
  return out;
}

std::string read(zip::Reader& r, std::string_view name) {
  auto i = r.Find(name);
  EXPECT_TRUE(i) << name;
  // A missing entry has already been recorded as a failure; the empty string lets the calling test
  // carry on and report its other checks.
  return i ? r.Read(*i, 1 << 20).value() : "";
}

// Every entry keeps its place: mimetype first and stored, then the input's
// order; entries not transformed are copied raw.
TEST(Convert, EntryOrderCompressionAndRawCopies) {
  std::string epub = sampleEpub();
  auto kepub = Convert(core::Context(), epub);
  ASSERT_TRUE(kepub) << kepub.error().message();
  auto in = zip::Reader::Open(epub);
  auto out = zip::Reader::Open(*kepub);
  ASSERT_TRUE(in && out);

  EXPECT_EQ(names(*out), names(*in));
  // A ZIP local header has 30 fixed bytes before the name. The 8 bytes of "mimetype" and the 20 of
  // its content make 28, so this one comparison shows that the entry comes first, has no extra
  // field and is not compressed.
  EXPECT_EQ(kepub->substr(30, 28), "mimetypeapplication/epub+zip");
  for (const zip::Entry& e : out->Entries()) {
    // Images are expected to stay stored, while text entries are deflated, whether transformed or
    // copied.
    const bool stored = e.name == "mimetype" || e.name.starts_with("EPUB/images/");
    EXPECT_EQ(e.method, stored ? zip::kStored : zip::kDeflated) << e.name;
  }

  // The entries that are neither content documents nor the package document. The navigation
  // document is left out because it is XHTML too.
  const std::vector<std::string> copied = {"EPUB/css/cover.css", "EPUB/css/style.css", "EPUB/images/cover.png",
                                           "EPUB/images/figure.png", "EPUB/toc.ncx", "META-INF/container.xml"};
  for (const std::string& name : copied) {
    SCOPED_TRACE(name);
    // Raw reads give the bytes as they lie in the archive. Comparing those, and not the unpacked
    // content, would also expose an entry that was unpacked and compressed again.
    auto a = in->ReadRaw(*in->Find(name));
    auto b = out->ReadRaw(*out->Find(name));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(a->localExtra, b->localExtra);
    EXPECT_EQ(a->entry.crc32, b->entry.crc32);
    EXPECT_EQ(a->entry.flag, b->entry.flag);
    EXPECT_EQ(a->entry.uncompressedSize, b->entry.uncompressedSize);
  }

  std::string chapter = read(*out, "EPUB/xhtml/chapter.xhtml");
  EXPECT_TRUE(chapter.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html><html ")) << chapter;
  // The space after the full stop belongs to the first sentence, because splitSentences puts the
  // boundary before the next character that is not white space.
  EXPECT_NE(chapter.find("<p><span class=\"koboSpan\" id=\"kobo.3.1\">The first paragraph. </span>"),
            std::string::npos)
      << chapter;
  EXPECT_NE(chapter.find("class=\"kepub-hyphenate\""), std::string::npos);
  // The cover page has no text before its image, so the image itself takes the first number,
  // kobo.1.1.
  EXPECT_NE(read(*out, "EPUB/xhtml/cover.xhtml").find("<span class=\"koboSpan\" id=\"kobo.1.1\"><img "),
            std::string::npos);
  std::string opf = read(*out, "EPUB/package.opf");
  // An item lies two levels below the root, hence 8 spaces at 4 per level. The line breaks on both
  // sides pin it to a line of its own.
  EXPECT_NE(opf.find("\n        <item id=\"cover.xhtml\" href=\"xhtml/cover.xhtml\" "
                     "media-type=\"application/xhtml+xml\"/>\n"),
            std::string::npos)
      << opf;
}

// A right-to-left book stays one: the spine's direction and the documents' dir
// attributes survive the conversion.
TEST(Convert, RightToLeftBookStaysRightToLeft) {
  auto kepub = Convert(core::Context(), sampleEpub(text::Direction::kRightToLeft));
  ASSERT_TRUE(kepub) << kepub.error().message();
  auto out = zip::Reader::Open(*kepub);
  ASSERT_TRUE(out);
  std::string opf = read(*out, "EPUB/package.opf");
  // The package document is written anew from its parsed tree, so this also pins the order of the
  // attributes.
  EXPECT_NE(opf.find("<spine toc=\"ncx\" page-progression-direction=\"rtl\">"), std::string::npos) << opf;
  for (std::string_view name : {"EPUB/xhtml/chapter.xhtml", "EPUB/xhtml/cover.xhtml"}) {
    std::string doc = read(*out, name);
    EXPECT_NE(doc.find("<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
                       "dir=\"rtl\">"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<body dir=\"rtl\">"), std::string::npos) << doc;
  }
  std::string nav = read(*out, "EPUB/nav.xhtml");
  // The navigation document is matched by the end of its start tag, where the language attributes
  // come before dir.
  EXPECT_NE(nav.find(" lang=\"en\" xml:lang=\"en\" dir=\"rtl\">"), std::string::npos) << nav;
}

// A book still in the writer, converted in memory and zipped once, gives the
// bytes that converting its EPUB gives; neither depends on which worker
// finishes first. The first chapter is by far the longest, so it is the last
// to be done.
TEST(Write, SameBytesAsConvertingTheEpubInEntryOrder) {
  for (text::Direction direction : {text::Direction::kLeftToRight, text::Direction::kRightToLeft}) {
    epub::Writer book = sampleBook(direction);
    std::string longChapter;
    // Each paragraph splits into "One sentence of a long chapter. ", "And ", the bold word and the
    // rest.
    for (int i = 0; i < 400; ++i) longChapter += "<p>One sentence of a long chapter. And <b>another</b> one.</p>\n";
    ASSERT_TRUE(book.AddSection(longChapter, "Long", "a-long.xhtml", ""));
    // Six short sections follow the long one, so they can finish before it although they come
    // later in the archive.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(book.AddSection("<p>Short.</p>", "Short", "b" + std::to_string(i), ""));
    // Zipped only after the last section is added, so that Convert and Write see the same book.
    std::string epub = zipped(book);

    auto converted = Convert(core::Context(), epub);
    auto written = Write(core::Context(), book);
    ASSERT_TRUE(converted) << converted.error().message();
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, *converted);
    auto in = zip::Reader::Open(epub);
    auto out = zip::Reader::Open(*written);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(names(*out), names(*in));
    // Number 400.2 is the "And " of the last paragraph, which shows that numbering ran through to
    // the end of the long chapter.
    EXPECT_NE(read(*out, "EPUB/xhtml/a-long.xhtml").find("<span class=\"koboSpan\" id=\"kobo.400.2\">"),
              std::string::npos);
    // A second run on the same book must give the same bytes, so Write may not leave changes
    // behind in the book.
    EXPECT_EQ(Write(core::Context(), book).value(), *written);
  }
}

TEST(Write, DocumentThatDoesNotParse) {
  epub::Writer deep = sampleBook();
  std::string divisions;
  // The tags are never closed, so they nest 6000 deep. AddSection accepts this, and the failure
  // comes only when the document is parsed for conversion.
  for (int i = 0; i < 6000; ++i) divisions += "<div>";
  ASSERT_TRUE(deep.AddSection(divisions, "Deep", "deep", ""));
  auto broken = Write(core::Context(), deep);
  ASSERT_FALSE(broken);
  // The section was added as "deep", but the message has to give the full archive name. The reason
  // after "parse html: " is left open.
  EXPECT_TRUE(broken.error().message().starts_with("converting to KEPUB: transform \"EPUB/xhtml/deep.xhtml\": parse html: "))
      << broken.error().message();
}

// One entry for makeZip. The header may be left out, and its name is overwritten by the name given
// here.
struct File {
  std::string name;
  std::string data;
  zip::NewEntry header{};
};

// Writes the entries in list order, which lets a test fix the order it expects back.
std::string makeZip(const std::vector<File>& files) {
  auto w = zip::Writer::Create();
  for (const File& f : files) {
    // Works on a copy because the list is const and the name has to be filled in.
    zip::NewEntry e = f.header;
    e.name = f.name;
    // The EPUB container format wants mimetype uncompressed, whatever the header says.
    if (f.name == "mimetype") e.method = zip::kStored;
    EXPECT_TRUE(w->Add(e, f.data)) << f.name;
  }
  return w->Finish().value();
}

// The defaults describe a valid container, so an error case can spoil one value at a time. The
// arguments go in unescaped and must not hold quotes or ampersands.
std::string container(std::string_view fullPath, std::string_view version = "1.0",
                      std::string_view type = "application/oebps-package+xml") {
  return "<?xml version=\"1.0\"?><container version=\"" + std::string(version) +
         "\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"" +
         std::string(fullPath) + "\" media-type=\"" + std::string(type) + "\"/></rootfiles></container>";
}

// Holds a manifest and nothing else: finding the content documents needs neither metadata nor
// spine.
std::string opf(std::string_view items) {
  return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><manifest>" +
         std::string(items) + "</manifest></package>";
}

// Two sentences in one paragraph, so a transformed page can be told by its first span, "Hi. ".
constexpr std::string_view kPage = "<html><head><title>t</title></head><body><p>Hi. There.</p></body></html>";

// Names are resolved against the package's folder, decoded and matched
// without case; documents are found by type or extension; directories and
// junk are dropped; transformed entries keep their header fields.
TEST(Convert, FindsDocumentsAndKeepsHeaders) {
  // The values differ from the defaults, so a lost field would be noticed. The extra field needs
  // its length of 4 spelled out, since a string built from the bare literal would end at the first
  // zero byte, after one character.
  const zip::NewEntry kept{.dosDate = 0x58A67000, .centralExtra = std::string("\x0A\x00\x00\x00", 4),
                           .comment = "note", .externalAttrs = 0x81A40000};
  // The items test different routes. "Text/One.xhtml" matches OPS/text/one.xhtml only without
  // case. "../Extra/two%20words.html" leaves OPS, becoming "Extra/two%20words.html", and matches
  // once decoded. notes.HTM has a foreign media type and is found by its extension. The style
  // sheet is listed but is no content document.
  std::string epub = makeZip({
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", container("OPS/content.opf")},
      {"OPS/", ""},
      {"OPS/content.opf",
       opf("<item id=\"a\" href=\"Text/One.xhtml\" media-type=\"application/xhtml+xml\"/>"
           "<item id=\"b\" href=\"../Extra/two%20words.html\" media-type=\"text/html\"/>"
           "<item id=\"c\" href=\"notes.HTM\" media-type=\"application/octet-stream\"/>"
           "<item id=\"d\" href=\"style.css\" media-type=\"text/css\"/>")},
      {"OPS/style.css", "p{}"},
      {"OPS/text/one.xhtml", std::string(kPage), kept},
      {"Extra/two words.html", std::string(kPage)},
      {"OPS/notes.HTM", std::string(kPage)},
      {"__MACOSX/OPS/._one.xhtml", "junk"},
      {"OPS/.DS_Store", "junk"},
  });
  auto kepub = Convert(core::Context(), epub);
  ASSERT_TRUE(kepub) << kepub.error().message();
  auto out = zip::Reader::Open(*kepub);
  ASSERT_TRUE(out);
  // Dropping the folder and the two junk entries must not disturb the order of the rest.
  EXPECT_EQ(names(*out), (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OPS/content.opf",
                                                    "OPS/style.css", "OPS/text/one.xhtml", "Extra/two words.html",
                                                    "OPS/notes.HTM"}));
  for (std::string_view doc : {"OPS/text/one.xhtml", "Extra/two words.html", "OPS/notes.HTM"}) {
    EXPECT_NE(read(*out, doc).find("<p><span class=\"koboSpan\" id=\"kobo.1.1\">Hi. </span>"), std::string::npos)
        << doc;
  }
  const zip::Entry& one = out->Entries()[*out->Find("OPS/text/one.xhtml")];
  EXPECT_EQ(one.dosDate, kept.dosDate);
  // What was written as centralExtra is read back as the entry's extra.
  EXPECT_EQ(one.extra, kept.centralExtra);
  EXPECT_EQ(one.comment, kept.comment);
  EXPECT_EQ(one.externalAttrs, kept.externalAttrs);
  EXPECT_EQ(one.method, zip::kDeflated);
}

TEST(TransformPackage, Golden) {
  // The comparison is byte for byte, so white space and the final line break of the expected file
  // count too.
  auto out = transformPackage(testdata("package.opf"));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, testdata("package.kepub.opf"));
}

TEST(TransformPackage, OtherMarkup) {
  // No meta names a cover here, so the element with the id "cover" is taken and its "old" is
  // replaced. Blank content makes item and e self-closed, b stays on one line, and the mixed
  // content of p is spread over several. The CDATA section comes back as escaped text.
  auto out = transformPackage(
      "<?xml version='1.0'?>\n<!-- c -->\n<package><metadata><meta name=\"x\" content=\"y\"/></metadata>"
      "<manifest><item id=\"cover\" href=\"c.jpg\" properties=\"old\">  </item></manifest>"
      "<p>a<b>t</b><?pi x?>b</p><e>\n</e><![CDATA[<&>]]></package>");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\"?>\n"
            "<!-- c -->\n"
            "<package>\n"
            "    <metadata>\n"
            "        <meta name=\"x\" content=\"y\"/>\n"
            "    </metadata>\n"
            "    <manifest>\n"
            "        <item id=\"cover\" href=\"c.jpg\" properties=\"cover-image\"/>\n"
            "    </manifest>\n"
            "    <p>\n"
            "        a\n"
            "        <b>t</b>\n"
            "        <?pi x?>\n"
            "        b\n"
            "    </p>\n"
            "    <e/>\n"
            "    &lt;&amp;&gt;\n"
            "</package>\n");
}

TEST(Convert, Errors) {
  // One content document, a.xhtml, shared by the cases that have to get past the package document.
  const std::string pkg = opf("<item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>");
  std::string deep = "<html><body>";
  for (int i = 0; i < 6000; ++i) deep += "<div>";
  // An entry that can be listed but not unpacked. The compressed size matches the 7 bytes of
  // "garbage", so the archive still opens; the low three bits of "g" (0x67) are 111, which deflate
  // reads as a final block of the reserved type.
  zip::RawEntry damaged;
  damaged.entry.name = "EPUB/a.xhtml";
  damaged.entry.method = zip::kDeflated;
  damaged.entry.crc32 = 1;
  damaged.entry.compressedSize = 7;
  damaged.entry.uncompressedSize = 20;
  damaged.data = "garbage";
  auto withDamaged = zip::Writer::Create();
  ASSERT_TRUE(withDamaged->Add({.name = "META-INF/container.xml"}, container("EPUB/p.opf")));
  ASSERT_TRUE(withDamaged->Add({.name = "EPUB/p.opf"}, pkg));
  // AddRaw is needed here, because Add would compress the data itself and give a sound entry.
  ASSERT_TRUE(withDamaged->AddRaw(damaged));

  // One broken input and the message it must produce.
  struct Case {
    std::string name;
    std::string epub;
    std::string want;  // the message, or its start when it ends in "…"
  };
  // Shared by the failures in the container and package document, before a content document is
  // transformed.
  const std::string kRead = "converting to KEPUB: read source EPUB: ";
  // The cases follow the conversion from stage to stage: archive, container, package document,
  // content documents. Most have no mimetype entry, and its absence is not what is reported.
  const Case cases[] = {
      {"not a zip", "plain text", "reading the EPUB: …"},
      {"no container", makeZip({{"mimetype", "application/epub+zip"}}),
       kRead + "parse OCF container: \"META-INF/container.xml\" not found in the archive"},
      {"container not XML", makeZip({{"META-INF/container.xml", "<container"}}),
       kRead + "parse OCF container: XML syntax error …"},
      {"container version", makeZip({{"META-INF/container.xml", container("p.opf", "2.0")}}),
       kRead + "parse OCF container: invalid OCF version \"2.0\""},
      {"no package rootfile", makeZip({{"META-INF/container.xml", container("p.opf", "1.0", "text/plain")}}),
       kRead + "parse OCF container: no valid package documents found"},
      {"no package document", makeZip({{"META-INF/container.xml", container("EPUB/p.opf")}}),
       kRead + "parse OPF package: \"EPUB/p.opf\" not found in the archive"},
      {"package not XML", makeZip({{"META-INF/container.xml", container("EPUB/p.opf")}, {"EPUB/p.opf", "<package>"}}),
       kRead + "parse OPF package: XML syntax error …"},
      {"content document does not parse",
       makeZip({{"META-INF/container.xml", container("EPUB/p.opf")}, {"EPUB/p.opf", pkg}, {"EPUB/a.xhtml", deep}}),
       "converting to KEPUB: transform \"EPUB/a.xhtml\": parse html: …"},
      {"content document cannot be read", withDamaged->Finish().value(),
       "converting to KEPUB: transform \"EPUB/a.xhtml\": …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = Convert(core::Context(), c.epub);
    ASSERT_FALSE(out);
    const std::string& msg = out.error().message();
    if (c.want.ends_with("…")) {
      // The mark is three bytes in UTF-8, so its length is measured and not taken as 1. For
      // "reading the EPUB: …" the prefix ends after the space, and the size check demands that
      // some reason follows.
      std::string prefix = c.want.substr(0, c.want.size() - std::string_view("…").size());
      EXPECT_TRUE(msg.starts_with(prefix) && msg.size() > prefix.size()) << msg;
    } else {
      EXPECT_EQ(msg, c.want);
    }
  }
}

TEST(Convert, Cancelled) {
  core::Context ctx;
  ctx.Cancel();
  // Both entry points must notice a context that was cancelled before they started. The braced
  // list works because the two return the same type.
  for (const auto& out : {Convert(ctx, sampleEpub()), Write(ctx, sampleBook())}) {
    ASSERT_FALSE(out);
    // The error is wrapped in a message, so the cause is looked for with core::is and not by
    // comparing text.
    EXPECT_TRUE(core::is(out.error(), core::Canceled));
    EXPECT_TRUE(out.error().message().starts_with("converting to KEPUB: ")) << out.error().message();
  }
}

// A stop during the conversion of a large document (0.5 s under the
// sanitizers) ends it with the context's error.
TEST(Convert, CancelledDuringConversion) {
  std::string page = "<html><body>";
  // The page must take clearly longer than the 20 ms pause below; if the conversion finished
  // first, it would succeed and the test would fail.
  for (int i = 0; i < 3000; ++i) page += "<p>One sentence of a long chapter. And <b>another</b> one.</p>\n";
  page += "</body></html>";
  std::string epub = makeZip({{"mimetype", "application/epub+zip"},
                              {"META-INF/container.xml", container("p.opf")},
                              {"p.opf", opf("<item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>")},
                              {"a.xhtml", page}});
  core::Context ctx;
  // The lambda holds a copy of the context, so the test relies on copies sharing their cancelled
  // state. A jthread joins when destroyed, also when an ASSERT leaves the test early.
  std::jthread stopper([ctx] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
  });
  auto out = Convert(ctx, epub);
  ASSERT_FALSE(out);
  EXPECT_TRUE(core::is(out.error(), core::Canceled)) << out.error().message();
}

// Runs the EPUB checker on one converted book when it is installed.
TEST(Convert, PassesEpubcheck) {
  const std::filesystem::path jar = "/usr/share/java/epubcheck.jar";
  // The jar is looked for first, so java is started only when there is something to run.
  if (!std::filesystem::exists(jar) || std::system("java -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "epubcheck is not installed";
  auto kepub = Convert(core::Context(), sampleEpub());
  ASSERT_TRUE(kepub) << kepub.error().message();
  core::testing::TempFolder dir("inkfold-kepub");
  {
    // The inner block closes the stream, which flushes the book to disk before the checker opens
    // it.
    std::ofstream out(dir.path() / "book.kepub.epub", std::ios::binary);
    out << *kepub;
  }
  // Both output streams go to the log, so that a failure can show what the checker said.
  std::string cmd = "java -jar " + jar.string() + " " + (dir.path() / "book.kepub.epub").string() + " >" +
                    (dir.path() / "log.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  std::string log = readFile(dir.path() / "log.txt");
  EXPECT_EQ(status, 0) << log;
  // Warnings need not change the exit status, so the log is searched for them as well.
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
}

}  // namespace
}  // namespace inkfold::kepub
