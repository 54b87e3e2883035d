/*
 * Runs the built program as a child process and judges it from outside: by its exit status, the
 * text on its two output streams and the book it leaves on disk. Servers inside the test process
 * supply the pages on loopback, so runs that are meant to fetch pass -LOCAL, and a route has to be
 * registered before the program starts. Books are opened with Python's zipfile instead of the
 * project's own zip code, and epubcheck judges them where it is installed. Each test has its own
 * output folder, while the sample site's files are shared by its suite.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "cli/version.h"
#include "core/testing/temp_folder.h"
#include "net/testing/servers.h"
#include "process.h"

namespace inkfold::tests {
namespace {

namespace fs = std::filesystem;

// The binary's path comes from a macro that the build must define. Arguments are passed as a list,
// so spaces and empty strings need no quoting.
Finished inkfold(const std::vector<std::string>& args, const RunOptions& opts = {}) {
  return runProgram(INKFOLD_BINARY, args, opts);
}

// gtest makes a new fixture object for each test, so each one starts with an output folder of its
// own and file names cannot clash between tests.
class E2E : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return folder_.at(rel); }
  core::testing::TempFolder folder_{"inkfold-e2e"};
};

TEST_F(E2E, VersionAndUsage) {
  Finished v = inkfold({"-VERSION"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "inkfold " + cli::versionString() + "\n");
  EXPECT_EQ(v.err, "");

  Finished none = inkfold({});
  // Status 2 is the status for wrong usage here: a missing -URL, a file name that does not fit the
  // flags, or a local address without -LOCAL.
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  // Only the beginning is compared, so the rest of the usage text can change without breaking the
  // test.
  EXPECT_EQ(none.err.rfind("error: -URL is required\n\nUsage: inkfold -URL <url>", 0), 0u) << none.err;

  // The file name asks for a KEPUB but the flag is absent. The address is never meant to be
  // fetched, since the arguments alone decide the outcome.
  Finished kepubName = inkfold({"-URL", "https://example.com/", "-SAVE", path("x.kepub.epub")});
  EXPECT_EQ(kepubName.status, 2);
  EXPECT_NE(kepubName.err.find("a .kepub.epub file needs -KEPUB (or use a .epub filename)\n\nUsage:"),
            std::string::npos);
}

TEST_F(E2E, ExistingFileStopsBeforeAnyNetworkWork) {
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the program starts.
  std::ofstream(path("book.epub")) << "old";
  // Loopback discard port: nothing is fetched, the check comes first.
  RunOptions opts;
  // Bounds the run, so that a program which did try the network could not hold up the suite.
  opts.limit = std::chrono::seconds(20);
  Finished f = inkfold({"-URL", "http://127.0.0.1:9/", "-SAVE", path("book.epub")}, opts);
  EXPECT_EQ(f.status, 5);
  EXPECT_EQ(f.err, "error: " + path("book.epub") + " already exists (use -FORCE to overwrite)\n");
}

TEST_F(E2E, LocalHostNeedsLocalFlagAndNothingIsFetched) {
  // The handler drops any connection at once; the server is here to count them, and the count must
  // still be 0 after the run.
  net::testing::RawServer server([](int fd) { close(fd); });
  Finished f = inkfold({"-URL", server.url("/a"), "-SAVE", path("out/")});
  EXPECT_EQ(f.status, 2);
  EXPECT_EQ(f.err, "error: -URL 127.0.0.1 is on this computer or a private network; add -LOCAL to convert it\n");
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(E2E, MissingPageIsAFetchFailure) {
  net::testing::HttpServer server;
  // The 404 comes with a small HTML body, which must be reported as a failure and not turned into
  // a book.
  server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<p>no</p>", "text/html");
  });
  Finished f = inkfold({"-LOCAL", "-URL", server.url("/gone"), "-SAVE", path("out/")});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "error: couldn't fetch the page: " + server.url("/gone") + " returned 404 Not Found; check the address\n");
  // Standard output carries the path of a finished book, so it has to stay empty when none was
  // made.
  EXPECT_EQ(f.out, "");
}

TEST_F(E2E, InterruptEndsAHungRequest) {
  net::testing::HungServer server;
  RunOptions opts;
  // Once the request is on its way, so the program is past its start-up.
  opts.interruptWhen = [&server] { return server.connected(); };
  // The run's limit is longer than the 10 seconds checked below, so a slow exit fails that check
  // with its measured time.
  opts.limit = std::chrono::seconds(30);
  Finished f = inkfold({"-LOCAL", "-URL", server.url("/slow"), "-SAVE", path("out/")}, opts);
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
  EXPECT_EQ(f.status, 130);
  EXPECT_EQ(f.err, "error: interrupted\n");
  EXPECT_LT(f.sigintToExit, std::chrono::seconds(10));
  // Dividing by 1000.0 keeps the fraction: 2500 microseconds print as 2.5 ms.
  std::cout << "interrupt to exit: "
            << std::chrono::duration_cast<std::chrono::microseconds>(f.sigintToExit).count() / 1000.0 << " ms\n";
}

// The XHTML documents of a book but its navigation, one after another.
std::string bookText(const std::string& book) {
  // Names are sorted, so the text comes in name order whatever order the archive uses. The
  // navigation is left out because it repeats the titles, which would confuse searches for text in
  // the chapters.
  Finished f = runProgram("/usr/bin/env", {"python3", "-c",
                                           "import sys, zipfile\n"
                                           "z = zipfile.ZipFile(sys.argv[1])\n"
                                           "for n in sorted(z.namelist()):\n"
                                           "    if n.endswith('.xhtml') and 'nav' not in n:\n"
                                           "        sys.stdout.write(z.read(n).decode())\n",
                                           book});
  // A Python error, such as an unreadable archive, gives a nonzero status and puts the traceback
  // in the message. EXPECT is used because the function returns a value.
  EXPECT_EQ(f.status, 0) << f.err;
  return f.out;
}

// A video frame in the middle of an article reaches the chapter as a
// paragraph that links to the video, in its place between the paragraphs.
TEST_F(E2E, VideoFrameBecomesALinkInTheChapter) {
  std::string story;
  for (int i = 1; i <= 4; ++i) {
    story += "<p>Paragraph " + std::to_string(i) + " of the harbour story: the committee met to weigh the plan, "
             "which sets aside money for roads, schools and parks, and the work starts in spring.</p>";
    // The frame goes in after the second of four paragraphs, so there is text on both sides to
    // check its place against.
    if (i == 2) {
      story += "<div class=video-wrapper><iframe src=\"https://www.youtube.com/embed/dQw4w9WgXcQ?rel=0\" "
               "title=\"The harbour at dawn\" allowfullscreen></iframe></div>";
    }
  }
  // Declared after story, so the server is destroyed first and its handler cannot outlive the
  // string it refers to.
  net::testing::HttpServer server;
  server.server().Get("/story", [&story](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>Harbour story</title></head><body><nav><a href=/>Home</a></nav>"
                    "<article><h1>Harbour story</h1>" + story + "</article></body></html>",
                    "text/html");
  });
  Finished f = inkfold({"-LOCAL", "-URL", server.url("/story"), "-SAVE", path("book.epub")});
  ASSERT_EQ(f.status, 0) << f.err;
  std::string chapter = bookText(path("book.epub"));
  // The label is the anchor for the checks that follow: the link is searched from here on and the
  // neighbouring paragraphs are compared with this position.
  std::size_t video = chapter.find("\u25B6 Video: ");
  ASSERT_NE(video, std::string::npos) << chapter;
  // The embed address has become the ordinary watch address with the same id and without the rel
  // parameter, and the frame's title is the link's text.
  EXPECT_NE(chapter.find("<a href=\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\">The harbour at dawn</a>", video),
            std::string::npos)
      << chapter;
  EXPECT_LT(chapter.find("Paragraph 2 of"), video);
  EXPECT_GT(chapter.find("Paragraph 3 of"), video);
  // Neither attributes with the program's own prefix nor the frame itself may reach the finished
  // chapter.
  EXPECT_EQ(chapter.find("data-inkfold"), std::string::npos) << chapter;
  EXPECT_EQ(chapter.find("iframe"), std::string::npos) << chapter;
}

// Runs epubcheck on a book; "" when it is not installed.
std::string epubcheck(const std::string& book) {
  const char* jar = "/usr/share/java/epubcheck.jar";
  // Both the jar and a java command are needed. Without either the result is empty, which callers
  // take as a reason to skip the check, not as a failure.
  if (!fs::exists(jar) || std::system("command -v java >/dev/null 2>&1") != 0) return "";
  Finished f = runProgram("/usr/bin/env", {"java", "-jar", jar, book});
  // Both streams are joined, so callers need not know which of them carries the summary line.
  return f.out + f.err;
}

// The sample article of the demo, with its pictures, served on loopback.
// The pictures are drawn once for the whole suite.
class SampleSite : public E2E {
 protected:
  // Runs once before the suite's first test. The site is copied to a temporary folder so that the
  // drawn pictures are not written into the source tree.
  static void SetUpTestSuite() {
    site_.emplace("inkfold-site");
    fs::copy(fs::path(INKFOLD_SOURCE_DIR) / "demo/site", site_->path(), fs::copy_options::recursive);
    Finished drawn = runProgram("/usr/bin/env", {"python3", std::string(INKFOLD_SOURCE_DIR) + "/demo/make_images.py",
                                                 site_->at("images")});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
  }
  // Destroys the folder object when the suite ends instead of leaving it to the destruction of
  // static objects at exit.
  static void TearDownTestSuite() { site_.reset(); }

  void SetUp() override {
    // Each test has a server of its own over the shared folder, so routes added in one test are
    // unknown to the others.
    server_.server().set_mount_point("/", site_->path().string());
    server_.server().Get("/bare", [](const httplib::Request&, httplib::Response& res) {
      // The text holds a bare ampersand, angle brackets, both quotes and a control character that
      // XML 1.0 forbids. A book that copied them unchanged would not be well-formed XHTML.
      std::string p = "<p>Plain words with no metadata around them, written to be long enough for an article "
                      "& < > \" ' + \x01 and nothing else on the page but more of the same.</p>";
      // There is no title, date or author here, so the book's name has to come from something
      // other than the page's text.
      res.set_content("<html><body><div>" + p + p + p + "</div></body></html>", "text/html");
    });
  }
  // The sample article names one picture that does not exist.
  std::string missingPictureWarning() const {
    // The port differs from run to run, so the expected line is built from the server's address.
    // Tests compare it with the whole of stderr, so any further warning fails them.
    return "warning: image " + server_.url("/images/tide-chart.png") + " skipped: server returned 404 Not Found\n";
  }
  // Optional because the folder must not be made before the suite starts, and static because it is
  // shared by the suite's tests.
  static inline std::optional<core::testing::TempFolder> site_;
  net::testing::HttpServer server_;
};

TEST_F(SampleSite, BooksPassEpubcheck) {
  // want is the expected path below the test's folder, and err is the whole of stderr, not a part
  // of it.
  struct Case {
    std::string page;
    std::vector<std::string> extra;
    std::string want;
    std::string err;
  };
  const std::string missing = missingPictureWarning();
  const Case cases[] = {
      {"/article.html", {}, "books/reading-the-rock-pools-a-beginner-s-guide-to-the-shore-at-low-tide.epub", missing},
      {"/article.html",
       {"-KEPUB"},
       "books/reading-the-rock-pools-a-beginner-s-guide-to-the-shore-at-low-tide.kepub.epub",
       missing},
      {"/bare", {}, "books/127-0-0-1.epub", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // The trailing slash names a folder, so the program picks the file name itself.
    std::vector<std::string> args{"-LOCAL", "-URL", server_.url(c.page), "-SAVE", path("books/")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Finished f = inkfold(args);
    ASSERT_EQ(f.status, 0) << f.err;
    // Exactly one line, the path of the book, so a script could use the output as it is.
    EXPECT_EQ(f.out, path(c.want) + "\n");
    EXPECT_EQ(f.err, c.err);
    std::string report = epubcheck(path(c.want));
    if (report.empty()) {
      // Said aloud so that a passing run on a machine without epubcheck is not mistaken for a full
      // check.
      std::cout << "epubcheck is not installed; checked only that the book was written\n";
      continue;
    }
    // Warnings count as failures too, not only errors.
    EXPECT_NE(report.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << report;
  }
}

// What the dynamic linker reports loading (LD_DEBUG=libs) while the program
// prints its version, and while it converts the sample article, whose
// pictures are PNGs: the version loads none of the network, crypto and font
// libraries; the article needs libcurl but not the SVG helper's libraries
// (only inkfold-svg links them, and it runs only for SVG pictures) nor the
// GIF and WebP decoders.
TEST_F(SampleSite, LibrariesAreLoadedOnlyWhenTheRunNeedsThem) {
  RunOptions traced;
  // glibc's dynamic linker writes its trace to stderr, mixed with the program's own messages, so
  // this test searches that text instead of comparing it.
  traced.env = {"LD_DEBUG=libs"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> loaded, notLoaded;
  };
  const std::vector<std::string> svg = {"librsvg", "libcairo", "libpango", "libgdk_pixbuf", "libgio", "libxml2"};
  // Starts from the SVG helper's libraries and adds those that printing the version has no use for
  // either.
  std::vector<std::string> quiet = svg;
  quiet.insert(quiet.end(), {"libcurl", "libcrypto", "libssl", "libfontconfig", "libgif", "libwebp"});
  std::vector<std::string> article = svg;
  article.insert(article.end(), {"libgif", "libwebp"});
  const Case cases[] = {
      {{"-VERSION"}, {}, quiet},
      {{"-LOCAL", "-URL", server_.url("/article.html"), "-SAVE", path("traced.epub")}, {"libcurl"}, article},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Finished f = inkfold(c.args, traced);
    ASSERT_EQ(f.status, 0) << f.err;
    // Without a trace the searches for unwanted libraries would find nothing and pass, so its
    // presence is required first.
    ASSERT_NE(f.err.find("calling init:"), std::string::npos) << "no trace from the dynamic linker";
    // The slash ties the match to the start of a file name in a path, so "/libcurl" matches a path
    // ending in /libcurl.so.4 but not a name that merely contains the word.
    for (const std::string& lib : c.loaded) EXPECT_NE(f.err.find("/" + lib), std::string::npos) << lib;
    for (const std::string& lib : c.notLoaded) EXPECT_EQ(f.err.find("/" + lib), std::string::npos) << lib;
  }
}

// One entry of a book's archive.
std::string bookEntry(const std::string& book, const std::string& name) {
  // A name that is not in the archive raises an error in Python, so a missing entry shows up as a
  // nonzero status with the traceback.
  Finished f = runProgram("/usr/bin/env", {"python3", "-c",
                                           "import sys, zipfile\n"
                                           "z = zipfile.ZipFile(sys.argv[1])\n"
                                           "sys.stdout.write(z.read(sys.argv[2]).decode())\n",
                                           book, name});
  EXPECT_EQ(f.status, 0) << f.err;
  return f.out;
}

// Counts matches that do not overlap, since the search resumes after the whole match: "aa" occurs
// twice in "aaaa". part must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A page of our own with what readers missed in their books: words glued
// where an empty inline element stood, notes that led out of the book, the
// markup that carries meaning, a repeated title and sharing buttons.
TEST_F(SampleSite, ChapterKeepsWordsNotesAndMeaning) {
  // The route lives on this test's own server and captures this so that the page can link to
  // itself by its full address.
  server_.server().Get("/reader", [this](const httplib::Request&, httplib::Response& res) {
    std::string prose;
    for (int i = 1; i <= 3; ++i) {
      prose += "<p>Paragraph " + std::to_string(i) + " of the shore story: the tide went out, and the pools it left "
               "held crabs, anemones and small fish that waited for the sea to come back.</p>";
    }
    // A link to the page's own full address plus a fragment has to become a link inside the book,
    // while a fragment with no target must keep the full address.
    const std::string self = server_.url("/reader");
    res.set_content(
        "<html lang=\"en\"><head><title>Tide pools</title></head><body><article>"
        "<p class=\"kicker\">Review</p><h2>Tide pools</h2>" + prose +
            "<p>A New Yorker<em> </em>story, intellect<strong> </strong>ensor cells, a country<b> </b>and more.</p>"
            "<p>A claim<sup id=\"fnref:1\"><a href=\"#fn:1\">1</a></sup>, the <a href=\"" + self +
            "#later\">later part</a> and a <a href=\"#missing\">lost place</a>.</p>"
            "<ol start=\"3\" reversed><li>three</li><li value=\"7\">seven</li></ol>"
            "<p><del>old</del> <ins>new</ins> <s>gone</s> <kbd>Ctrl</kbd> <mark>this</mark> <q>said</q> "
            "<abbr title=\"tide pool\">TP</abbr> <small>fine</small> <cite>Shore Book</cite>.</p>"
            "<table><tr><td>crabs</td><td>12</td></tr><caption>Counted at noon</caption></table>"
            "<blockquote><p>The sea gives and takes.</p><footer>\u2014 <cite>A fisher</cite></footer></blockquote>"
            "<figure><img src=\"/images/zones.png\" alt=\"Zones\"><figcaption>The zones of the shore</figcaption>"
            "</figure><p>Bookmark and Share</p>"
            "<section id=\"later\"><h2>Later</h2>" + prose + "</section>"
            "<ol class=\"notes\"><li id=\"fn:1\">Counted by hand. <a href=\"#fnref:1\">\u21a9</a></li></ol>"
            "</article></body></html>",
        "text/html");
  });
  const std::string self = server_.url("/reader");
  // -EPUB serves only as a label for the trace, because plain EPUB is what the program makes
  // without a flag; the KEPUB flag is really passed on.
  for (const char* format : {"-EPUB", "-KEPUB"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args{"-LOCAL", "-FORCE", "-URL", self, "-SAVE", path("books/")};
    if (std::string(format) == "-KEPUB") args.push_back(format);
    Finished f = inkfold(args);
    ASSERT_EQ(f.status, 0) << f.err;
    // Drops the newline after the path. The status check above comes first, since a failed run
    // prints no path to cut.
    std::string book = f.out.substr(0, f.out.size() - 1);
    std::string chapter = bookEntry(book, "EPUB/xhtml/chapter.xhtml");
    // The words are looked for one by one, because the markup or space between them may differ;
    // the next loop checks that they were not joined.
    for (const char* words : {"New Yorker", "intellect", "ensor cells", "country"}) {
      EXPECT_NE(chapter.find(words), std::string::npos) << words;
    }
    for (const char* glued : {"Yorkerstory", "intellectensor", "countryand"}) {
      EXPECT_EQ(chapter.find(glued), std::string::npos) << glued << "\n" << chapter;
    }
    // The ids fn:1 and fnref:1 appear with a hyphen in place of the colon, and the links to them
    // change in the same way. Attributes without a value are written out as XHTML needs, and the
    // caption, last in the source table, comes first.
    const std::vector<std::string> kept{
        "href=\"#fn-1\"", "id=\"fn-1\"", "href=\"#fnref-1\"", "id=\"fnref-1\"", "href=\"#later\"",
        "id=\"later\"", "href=\"" + self + "#missing\"", "<ol start=\"3\" reversed=\"reversed\">",
        "<li value=\"7\">", "<del>", "<ins>", "<s>", "<kbd>", "<mark>", "<q>", "<abbr title=\"tide pool\">",
        "<small>", "<cite>", "<table><caption>", "<footer>"};
    for (const std::string& part : kept) {
      EXPECT_NE(chapter.find(part), std::string::npos) << part << "\n" << chapter;
    }
    // Only the page's one figure may be there, so the quotation must not have turned into another.
    EXPECT_EQ(count(chapter, "<figure"), 1u) << chapter;
    EXPECT_EQ(count(chapter, "Tide pools"), 2u) << "the head's title and the h1, no repeat\n" << chapter;
    // "Bookmark and Share" is the only place where the page has this word, so its absence shows
    // that the sharing line was dropped.
    EXPECT_EQ(chapter.find("Share"), std::string::npos) << chapter;
    std::string report = epubcheck(book);
    if (report.empty()) {
      std::cout << "epubcheck is not installed; checked only the chapter\n";
      continue;
    }
    EXPECT_NE(report.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << report;
  }
}

// Two Russian articles saved into one folder: each is named after its own
// title, spelled in Latin letters, so the second does not collide with the
// first; the byline gives the date as a Russian reader writes it.
TEST_F(SampleSite, RussianTitlesGetTheirOwnNames) {
  // stem is the expected file name without its extension, so one record serves both formats.
  struct Page {
    std::string path, title, stem;
  };
  const Page pages[] = {
      {"/spring", "\u041C\u043E\u0441\u043A\u0432\u0430 \u0432\u0435\u0441\u043D\u043E\u0439", "moskva-vesnoj"},
      {"/winter", "\u041F\u0435\u0442\u0435\u0440\u0431\u0443\u0440\u0433 \u0437\u0438\u043C\u043E\u0439",
       "peterburg-zimoj"},
  };
  // "Paragraph N: in the city the snow melted, the rivers opened, the first boats went out on the water, and
  // people walked along the embankments again."
  const std::string words =
      ": \u0432 \u0433\u043E\u0440\u043E\u0434\u0435 \u0440\u0430\u0441\u0442\u0430\u044F\u043B "
      "\u0441\u043D\u0435\u0433, \u0440\u0435\u043A\u0438 \u0432\u0441\u043A\u0440\u044B\u043B\u0438\u0441\u044C, "
      "\u0438 \u043F\u0435\u0440\u0432\u044B\u0435 \u043B\u043E\u0434\u043A\u0438 "
      "\u0432\u044B\u0448\u043B\u0438 \u043D\u0430 \u0432\u043E\u0434\u0443, \u0430 \u043D\u0430 "
      "\u043D\u0430\u0431\u0435\u0440\u0435\u0436\u043D\u044B\u0445 "
      "\u0441\u043D\u043E\u0432\u0430 \u0433\u0443\u043B\u044F\u043B\u0438 \u043B\u044E\u0434\u0438.";
  std::string prose;
  for (int i = 1; i <= 3; ++i) prose += "<p>\u0410\u0431\u0437\u0430\u0446 " + std::to_string(i) + words + "</p>";
  for (const Page& page : pages) {
    // page and prose are captured by value, so the handler does not depend on the loop's variable
    // when a request comes in later.
    server_.server().Get(page.path, [page, prose](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + page.title +
                          "</title><meta property=\"article:published_time\" content=\"2018-09-24T10:00:00+03:00\">"
                          "</head><body><article><h1>" + page.title + "</h1>" + prose + "</article></body></html>",
                      "text/html; charset=utf-8");
    });
  }
  // The time on the page is 10:00 at +03:00, which is the 24th in UTC as well. A narrow no-break
  // space stands between the year and the abbreviation after it.
  const std::string russianDay = "24 \u0441\u0435\u043D\u0442\u044F\u0431\u0440\u044F 2018\u202F\u0433.";
  for (const char* ext : {".epub", ".kepub.epub"}) {
    for (const Page& page : pages) {
      SCOPED_TRACE(page.stem + ext);
      // No -FORCE here: if both titles led to the same name, the second run would stop because the
      // file already exists.
      std::vector<std::string> args{"-LOCAL", "-URL", server_.url(page.path), "-SAVE", path("books/")};
      if (std::string(ext) == ".kepub.epub") args.push_back("-KEPUB");
      Finished f = inkfold(args);
      ASSERT_EQ(f.status, 0) << f.err;
      const std::string book = path("books/" + page.stem + ext);
      EXPECT_EQ(f.out, book + "\n");
      std::string chapter = bookEntry(book, "EPUB/xhtml/chapter.xhtml");
      // The KEPUB wraps the byline's text in a span of its own.
      std::size_t byline = chapter.find("<p class=\"byline\">");
      ASSERT_NE(byline, std::string::npos) << chapter;
      // The 1 added to the length keeps the "<" of the closing tag in the slice. With the
      // paragraph at 100 and its end tag at 140, 41 characters are taken, so the search for the
      // date followed by "<" can match.
      std::string line = chapter.substr(byline, chapter.find("</p>", byline) + 1 - byline);
      // The date is tied to the brackets on either side, so it must be the whole text of its
      // element, be that the paragraph or the span inside it.
      EXPECT_NE(line.find(">" + russianDay + "<"), std::string::npos) << line;
      std::string report = epubcheck(book);
      if (report.empty()) {
        std::cout << "epubcheck is not installed; checked only the names and the byline\n";
        continue;
      }
      EXPECT_NE(report.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << report;
    }
  }
}

// The names of a book's archive entries, one a line.
std::string bookEntries(const std::string& book) {
  // Only names are printed, so callers can count the entries below a folder without unpacking
  // anything.
  Finished f = runProgram("/usr/bin/env", {"python3", "-c",
                                           "import sys, zipfile\n"
                                           "print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\n",
                                           book});
  EXPECT_EQ(f.status, 0) << f.err;
  return f.out;
}

// A page of our own with the pictures readers missed or saw wrongly: a small
// logo in a line of text, a photo that a script loads from data-original, a
// photo behind a placeholder whose only address is in a noscript fallback,
// an inline svg diagram beside an svg icon, and a picture that cannot be
// fetched whose caption says what its alt text says.
TEST_F(SampleSite, ChapterHoldsEveryKindOfPicture) {
  // A picture held in the address itself. It stands for the content that a script would later
  // replace, so it must not appear in the book.
  const std::string gif = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
  // Served as a file of its own because this picture is reached by address, unlike the diagram
  // that is written inline in the page.
  server_.server().Get("/pics/pool.svg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"400\"><rect width=\"600\" "
                    "height=\"400\" fill=\"#335\"/><circle cx=\"300\" cy=\"200\" r=\"120\" fill=\"#ccd\"/></svg>",
                    "image/svg+xml");
  });
  // The placeholder's address is copied into the handler, which keeps its own string for as long
  // as the route exists.
  server_.server().Get("/pictures", [gif](const httplib::Request&, httplib::Response& res) {
    std::string prose;
    for (int i = 1; i <= 3; ++i) {
      prose += "<p>Paragraph " + std::to_string(i) + " of the pool story: the tide went out, and the pools it left "
               "held crabs, anemones and small fish that waited for the sea to come back.</p>";
    }
    res.set_content(
        "<html lang=\"en\"><head><title>Pool pictures</title></head><body><article><h1>Pool pictures</h1>" + prose +
            "<p>Brought to you by <img src=\"/images/zones.png\" width=\"150\" height=\"50\" alt=\"Shore Club\"> "
            "and the <svg width=\"16\" height=\"16\" viewBox=\"0 0 16 16\"><path d=\"M0 0h16v16z\"/></svg> "
            "friends of the shore.</p>"
            "<figure><img src=\"" + gif + "\" data-original=\"/images/shore.png\" alt=\"Sunset\">"
            "<figcaption>The shore at sunset</figcaption></figure>" + prose +
            "<div class=\"photo\"><img class=\"lazyload\" src=\"" + gif + "\" alt=\"A rock pool\">"
            "<noscript><img src=\"/pics/pool.svg\" alt=\"A rock pool\"></noscript></div>"
            "<figure><svg viewBox=\"0 0 400 200\"><title>Tide heights over a day</title><path d=\"M0 100 "
            "C100 0 300 200 400 100\" stroke=\"#000\" fill=\"none\"/><text x=\"10\" y=\"190\">noon</text></svg>"
            "<figcaption>High and low water</figcaption></figure>"
            "<figure><img src=\"/images/tide-chart.png\" alt=\"Tide chart for the week\">"
            "<figcaption> Tide chart  for the week </figcaption></figure>" + prose +
            "</article></body></html>",
        "text/html");
  });
  const std::string self = server_.url("/pictures");
  for (const char* format : {"-EPUB", "-KEPUB"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args{"-LOCAL", "-FORCE", "-URL", self, "-SAVE", path("books/")};
    if (std::string(format) == "-KEPUB") args.push_back(format);
    Finished f = inkfold(args);
    ASSERT_EQ(f.status, 0) << f.err;
    // Comparing the whole of stderr shows that the one missing picture was reported once and that
    // no other picture gave a warning.
    EXPECT_EQ(f.err, missingPictureWarning());
    std::string book = f.out.substr(0, f.out.size() - 1);
    std::string chapter = bookEntry(book, "EPUB/xhtml/chapter.xhtml");
    // The logo, the lazy photo, the noscript photo and the diagram; no placeholder, no icon.
    EXPECT_EQ(count(chapter, "<img "), 4u) << chapter;
    // Counts archive entries, not references, so a picture that was stored but never shown would
    // be noticed here.
    EXPECT_EQ(count(bookEntries(book), "EPUB/images/"), 5u) << "four pictures and the cover";
    EXPECT_EQ(chapter.find("data:"), std::string::npos) << chapter;
    EXPECT_EQ(chapter.find("<svg"), std::string::npos) << chapter;
    // The logo's width and height attributes, 150 and 50, reappear as an inline style, which makes
    // this string a unique mark for its place.
    std::size_t logo = chapter.find("style=\"width: 150px; height: 50px\"");
    ASSERT_NE(logo, std::string::npos) << chapter;
    // If the words before the logo were missing, rfind would return npos, the largest value, and
    // the comparison would fail.
    EXPECT_LT(chapter.rfind("Brought to you by", logo), logo);
    EXPECT_GT(chapter.find("friends of the shore", logo), logo);
    // The search starts at the paragraph that holds the logo, so a figure opened between that
    // point and the picture would be found first and fail the test.
    EXPECT_GT(chapter.find("<figure", chapter.rfind("<p", logo)), logo) << "the logo stays in its line";
    for (const char* alt : {"alt=\"Sunset\"", "alt=\"A rock pool\"", "alt=\"Tide heights over a day\""}) {
      // Exactly once matters most for the rock pool, whose alt text stands on both the placeholder
      // and the fallback picture in the page.
      EXPECT_EQ(count(chapter, alt), 1u) << alt << "\n" << chapter;
    }
    // The caption differs from the alt text only in its spaces, so the two must be compared with
    // the spaces evened out. One occurrence means that the caption was left out.
    EXPECT_EQ(count(chapter, "Tide chart"), 1u) << "the caption does not repeat the alt text\n" << chapter;
    EXPECT_NE(chapter.find("[Image: Tide chart for the week]"), std::string::npos) << chapter;
    // This caption differs from the title inside the diagram, so it has to survive.
    EXPECT_NE(chapter.find("High and low water"), std::string::npos) << chapter;
    std::string report = epubcheck(book);
    if (report.empty()) {
      std::cout << "epubcheck is not installed; checked only the chapter\n";
      continue;
    }
    EXPECT_NE(report.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << report;
  }
}

// An Arabic page of our own with an eleven-column table, and a Japanese one:
// the Arabic book reads from right to left with the table marked very wide, and
// in the KEPUB each Japanese sentence is a span of its own although no space
// follows its full stop.
TEST_F(SampleSite, RightToLeftBookAndWideSentenceStops) {
  server_.server().Get("/arabic", [](const httplib::Request&, httplib::Response& res) {
    const std::string prose =
        "<p>ذهبنا إلى الشاطئ في الصباح الباكر عندما انحسر الماء، فوجدنا بركًا صغيرة بين الصخور مليئة "
        "بالسلطعونات والأسماك الصغيرة التي تنتظر عودة البحر.</p>"
        "<p>كانت الشمس دافئة والهواء نقيًا، وجلس الأطفال يراقبون شقائق النعمان وهي تفتح أذرعها في الماء "
        "الصافي، ثم كتبوا في دفاترهم ما رأوه في كل بركة.</p>";
    // The header and body rows are built side by side: one leading cell here and ten more from the
    // loop give eleven columns in each.
    std::string head = "<tr><th>البركة</th>", row = "<tr><td>الأولى</td>";
    for (const char* name :
         {"سلطعون", "سمك", "قنفذ", "نجمة", "حلزون", "طحلب", "محار", "روبيان", "إسفنج", "المجموع"}) {
      head += std::string("<th>") + name + "</th>";
      row += "<td>12</td>";
    }
    res.set_content("<html lang=\"ar\"><head><meta charset=\"utf-8\"><title>برك المد</title></head><body><article>"
                    "<h1>برك المد</h1>" + prose + "<table>" + head + "</tr>" + row + "</tr></table>" + prose +
                        "</article></body></html>",
                    "text/html");
  });
  // The sentences end in a full stop, an exclamation mark and a question mark of full width, so
  // each kind of ending is covered.
  const std::vector<std::string> sentences = {"朝早く海辺へ行きました。", "岩の間に小さな潮だまりがありました！",
                                              "カニは見えましたか？", "はい、たくさん見えました。"};
  server_.server().Get("/japanese", [&sentences](const httplib::Request&, httplib::Response& res) {
    std::string paragraph = "<p>";
    // Joined with nothing in between, so the marks alone show where a sentence ends.
    for (const std::string& s : sentences) paragraph += s;
    paragraph += "</p>";
    std::string prose;
    for (int i = 0; i < 6; ++i) prose += paragraph;
    res.set_content("<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>潮だまり</title></head><body><article>" +
                        prose + "</article></body></html>",
                    "text/html");
  });
  // Left without its closing bracket on purpose. A case adds either the direction attribute or
  // just the bracket, and the latter shows that no further attribute follows.
  const std::string html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
  std::vector<std::string> spans;
  // Each pattern runs from the end of an opening tag to the closing span. A span that held two
  // sentences, or half of one, would not match, while the span's attributes are left open.
  for (const std::string& s : sentences) spans.push_back("\">" + s + "</span>");
  // spine is the opening tag looked for in the package document, where the reading direction of
  // the pages is set.
  struct Case {
    const char* page;
    bool kepub;
    std::string spine;
    std::vector<std::string> chapter;  // parts the chapter holds
  };
  const std::vector<std::string> rightToLeft = {html + " dir=\"rtl\">", "<body dir=\"rtl\">",
                                                "<div lang=\"ar\" xml:lang=\"ar\">", "<table class=\"very-wide\">"};
  // The Arabic expectations are the same in both formats. The Japanese book has no page direction
  // in either, and its KEPUB case looks at the sentence spans instead of the outer tags.
  const Case cases[] = {
      {"/arabic", false, "<spine toc=\"ncx\" page-progression-direction=\"rtl\">", rightToLeft},
      {"/arabic", true, "<spine toc=\"ncx\" page-progression-direction=\"rtl\">", rightToLeft},
      {"/japanese", false, "<spine toc=\"ncx\">",
       {html + ">", "<body dir=\"auto\">", "<div lang=\"ja\" xml:lang=\"ja\">"}},
      {"/japanese", true, "<spine toc=\"ncx\">", spans},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.kepub ? " KEPUB" : " EPUB"));
    // -FORCE lets a later case replace a book already written to the same folder.
    std::vector<std::string> args{"-LOCAL", "-FORCE", "-URL", server_.url(c.page), "-SAVE", path("books/")};
    if (c.kepub) args.push_back("-KEPUB");
    Finished f = inkfold(args);
    ASSERT_EQ(f.status, 0) << f.err;
    std::string book = f.out.substr(0, f.out.size() - 1);
    std::string opf = bookEntry(book, "EPUB/package.opf");
    std::string chapter = bookEntry(book, "EPUB/xhtml/chapter.xhtml");
    EXPECT_NE(opf.find(c.spine), std::string::npos) << opf;
    for (const std::string& part : c.chapter) {
      EXPECT_NE(chapter.find(part), std::string::npos) << part << "\n" << chapter;
    }
    std::string report = epubcheck(book);
    if (report.empty()) {
      std::cout << "epubcheck is not installed; checked only the book's documents\n";
      continue;
    }
    EXPECT_NE(report.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << report;
  }
}

// The target names a plain EPUB while the flag asks for a KEPUB: the program must save under the
// changed name, say so, and print the path it really used.
TEST_F(SampleSite, KepubRenamesAnEpubTarget) {
  Finished f = inkfold({"-LOCAL", "-KEPUB", "-URL", server_.url("/article.html"), "-SAVE", path("book.epub")});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.err, "note: saving as book.kepub.epub so Kobo opens it with the KEPUB renderer\n" + missingPictureWarning());
  EXPECT_EQ(f.out, path("book.kepub.epub") + "\n");
  // Nothing may be left under the name that was asked for.
  EXPECT_FALSE(fs::exists(path("book.epub")));

  // The second run asks for a name that is still free. It fails because the check for an existing
  // file applies to the changed name, and the note comes before the error.
  Finished again = inkfold({"-LOCAL", "-KEPUB", "-URL", server_.url("/article.html"), "-SAVE", path("book.epub")});
  EXPECT_EQ(again.status, 5);
  EXPECT_EQ(again.err, "note: saving as book.kepub.epub so Kobo opens it with the KEPUB renderer\nerror: " +
                           path("book.kepub.epub") + " already exists (use -FORCE to overwrite)\n");
}

// An article page of our own: a headline, a date and enough prose.
std::string storyPage(const std::string& title, const std::string& date = "2024-03-01T09:00:00Z") {
  std::string prose;
  // The title is repeated in each paragraph, so a test that reads a whole book can tell which
  // article a piece of text came from.
  for (int i = 1; i <= 3; ++i) {
    prose += "<p>Paragraph " + std::to_string(i) + " of " + title + ": the tide went out, and the pools it left held "
             "crabs, anemones and small fish that waited for the sea to come back.</p>";
  }
  return "<!DOCTYPE html><html lang=\"en\"><head><title>" + title +
         "</title><meta property=\"article:published_time\" content=\"" + date + "\"></head><body><article><h1>" +
         title + "</h1>" + prose + "</article></body></html>";
}

// The titles of a book's navigation document entries (its table of
// contents), in order, one a line, headings nested under articles included;
// the spans of a KEPUB left out.
std::string tocTitles(const std::string& book) {
  // The text is split at each opening nav tag and the piece after the first is used, so later
  // lists in the same document are ignored. The inner tags of a link are stripped, which makes the
  // titles of both formats comparable.
  Finished f = runProgram("/usr/bin/env", {"python3", "-c",
                                           "import re, sys, zipfile\n"
                                           "z = zipfile.ZipFile(sys.argv[1])\n"
                                           "nav = [n for n in z.namelist() if n.endswith('nav.xhtml')][0]\n"
                                           "toc = z.read(nav).decode().split('<nav', 2)[1]\n"
                                           "for t in re.findall(r'<a [^>]*>(.*?)</a>', toc):\n"
                                           "    print(re.sub(r'<[^>]*>', '', t))\n",
                                           book});
  EXPECT_EQ(f.status, 0) << f.err;
  return f.out;
}

// Loopback servers for books of several articles. Every address is on
// 127.0.0.1, so runs pass -LOCAL.
class Collections : public E2E {
 protected:
  void SetUp() override {
    for (const char* name : {"Anemones", "Barnacles", "Crabs", "Dogwhelks", "Eelgrass"}) {
      // The handler copies the pointer only. That is enough because the names are string literals,
      // which last as long as the program.
      server_.server().Get(std::string("/story/") + name, [name](const httplib::Request&, httplib::Response& res) {
        res.set_content(storyPage(std::string("The ") + name), "text/html");
      });
    }
    server_.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<p>no</p>", "text/html");
    });
  }
  // A feed of twelve entries, days 1 to 12 of March 2024 in a shuffled order;
  // the page of day 12 is missing, and only its feed entry carries its text.
  std::string feedOf(bool atom) const {
    std::string entries;
    for (int i = 1; i <= 12; ++i) {
      // 5 and 12 share no factor, so each day from 1 to 12 comes up exactly once: i = 1 gives day
      // 6, i = 2 gives 11, i = 3 gives 4, and day 12 comes seventh.
      const int day = (i * 5) % 12 + 1;
      const std::string d = std::to_string(day);
      const std::string link = server_.url(day == 12 ? "/gone" : "/day/" + d);
      // Days below 10 get a leading zero because this date form needs two digits. The RSS branch
      // writes the plain number in its own date form.
      const std::string date = "2024-03-" + std::string(day < 10 ? "0" : "") + d + "T08:00:00Z";
      // Worded differently from the article pages, so a test can see whether a chapter came from
      // the feed or from the page.
      const std::string body = "<p>The whole text of day " + d + " as the feed carries it, long enough to read.</p>";
      // Both forms carry the same titles, links and text, so one set of expectations holds for
      // either. CDATA lets the HTML stand in the XML without escaping.
      if (atom) {
        entries += "<entry><title>Day " + d + "</title><link href=\"" + link + "\"/><id>urn:day:" + d +
                   "</id><updated>" + date + "</updated><content type=\"html\"><![CDATA[" + body +
                   "]]></content></entry>";
      } else {
        entries += "<item><title>Day " + d + "</title><link>" + link + "</link><pubDate>" + d +
                   " Mar 2024 08:00:00 GMT</pubDate><content:encoded><![CDATA[" + body + "]]></content:encoded></item>";
      }
    }
    if (atom) {
      return "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Shore "
             "Diary</title><id>urn:shore</id><updated>2024-03-12T08:00:00Z</updated>" + entries + "</feed>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" "
           "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>Shore Diary</title><link>" +
           server_.url("/") + "</link>" + entries + "</channel></rss>";
  }
  void serveFeeds() {
    // The part of the path in brackets captures the day, so one route serves all the day pages,
    // each with the date that the feed gives for it.
    server_.server().Get(R"(/day/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::string day = req.matches[1];
      res.set_content(storyPage("Day " + day, "2024-03-" + std::string(day.size() < 2 ? "0" : "") + day + "T08:00:00Z"),
                      "text/html");
    });
    // The feed is built when it is requested and links to the server's own address.
    server_.server().Get("/feed.rss", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(feedOf(false), "application/rss+xml");
    });
    server_.server().Get("/feed.atom", [this](const httplib::Request&, httplib::Response& res) {
      // Sent with the general XML type, not one meant for feeds, so the type alone does not tell
      // the program what it received.
      res.set_content(feedOf(true), "application/xml");
    });
  }
  net::testing::HttpServer server_;
};

TEST_F(Collections, ThreePagesAndAMissingOneMakeABookOfThree) {
  // Besides the addresses the list has a comment and a blank line, and neither may count as an
  // article: one address from -URL and three from the list make the 4 in the expected note.
  std::ofstream(path("list.txt")) << "# shore reading\n" << server_.url("/story/Barnacles") << "\n\n"
                                  << server_.url("/gone") << "\n" << server_.url("/story/Crabs") << "\n";
  for (const char* format : {"-EPUB", "-KEPUB"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args{"-LOCAL", "-URL", server_.url("/story/Anemones"), "-LIST", path("list.txt"),
                                  "-SAVE", path("books/"), "-FORCE"};
    if (std::string(format) == "-KEPUB") args.push_back("-KEPUB");
    Finished f = inkfold(args);
    ASSERT_EQ(f.status, 0) << f.err;
    // The whole of stderr is compared: one warning for the missing page, then the count. The run
    // still ends with status 0, since a book was made.
    EXPECT_EQ(f.err, "warning: " + server_.url("/gone") + " skipped: couldn't fetch the page: " + server_.url("/gone") +
                         " returned 404 Not Found; check the address\nnote: 3 of 4 articles\n");
    // Only the start of the name is fixed here; what follows the last hyphen is left open.
    ASSERT_EQ(f.out.rfind(path("books/reading-list-"), 0), 0u) << f.out;
    const std::string book = f.out.substr(0, f.out.size() - 1);
    EXPECT_EQ(tocTitles(book), "The Anemones\nThe Barnacles\nThe Crabs\n") << bookEntry(book, "EPUB/nav.xhtml");
    std::string text = bookText(book);
    std::size_t a = text.find("Paragraph 1 of The Anemones"), b = text.find("Paragraph 1 of The Barnacles"),
                c = text.find("Paragraph 1 of The Crabs");
    // Checking the last position is enough. If one of the others were missing it would be npos,
    // the largest value, and one of the two comparisons below would fail.
    ASSERT_NE(c, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    std::string report = epubcheck(book);
    if (report.empty()) continue;
    EXPECT_NE(report.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << report;
  }
}

TEST_F(Collections, FeedsGiveTheirNewestEntriesAndFallBackOnTheirContent) {
  serveFeeds();
  for (const char* feed : {"/feed.rss", "/feed.atom"}) {
    SCOPED_TRACE(feed);
    // The feed has twelve entries, so a maximum of 5 forces a choice, and the shuffled order means
    // that the first five entries would be the wrong ones.
    Finished f = inkfold({"-LOCAL", "-URL", server_.url(feed), "-MAX", "5", "-SAVE", path("books/"), "-FORCE"});
    ASSERT_EQ(f.status, 0) << f.err;
    // Falling back on the feed's text for day 12 is not reported as a problem, although its page
    // answered 404.
    EXPECT_EQ(f.err, "");
    ASSERT_EQ(f.out.rfind(path("books/shore-diary-"), 0), 0u) << f.out;
    const std::string book = f.out.substr(0, f.out.size() - 1);
    EXPECT_EQ(tocTitles(book), "Day 12\nDay 11\nDay 10\nDay 9\nDay 8\n");
    std::string text = bookText(book);
    // Day 12's page is missing: its chapter is the feed's own text; the others are their pages'.
    EXPECT_NE(text.find("The whole text of day 12 as the feed carries it"), std::string::npos) << text;
    EXPECT_NE(text.find("Paragraph 1 of Day 11"), std::string::npos);
    // Where the page could be fetched, its text is used and the feed's copy must not appear as
    // well.
    EXPECT_EQ(text.find("The whole text of day 11"), std::string::npos);
    EXPECT_EQ(text.find("Day 7"), std::string::npos);
  }
}

TEST_F(Collections, ABrokenFeedAloneIsStatusThreeAndInAListAWarning) {
  server_.server().Get("/broken.xml", [](const httplib::Request&, httplib::Response& res) {
    // The document stops inside the title element, so it starts like a feed but is not well-formed
    // XML.
    res.set_content("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Cut off", "application/rss+xml");
  });
  // With nothing else to convert the broken feed decides the status, 3, in contrast to the 1 for a
  // page that could not be fetched.
  Finished alone = inkfold({"-LOCAL", "-URL", server_.url("/broken.xml"), "-SAVE", path("books/")});
  EXPECT_EQ(alone.status, 3);
  EXPECT_EQ(alone.err.rfind("error: couldn't read the feed: ", 0), 0u) << alone.err;
  EXPECT_EQ(alone.out, "");

  // The same feed beside a good page costs only a warning. The title given here also names the
  // file, which is checked by its prefix.
  Finished listed = inkfold({"-LOCAL", "-URL", server_.url("/broken.xml"), "-URL", server_.url("/story/Crabs"),
                             "-TITLE", "Shore", "-SAVE", path("books/")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err.rfind("warning: " + server_.url("/broken.xml") + " skipped: couldn't read the feed: ", 0), 0u)
      << listed.err;
  // The line break at the front shows that the note starts a line of its own after the warning,
  // whose closing words are left open.
  EXPECT_NE(listed.err.find("\nnote: 1 of 2 articles\n"), std::string::npos) << listed.err;
  EXPECT_EQ(listed.out.rfind(path("books/shore-"), 0), 0u) << listed.out;
}

// Nothing made: the status of the first failure, in the list's order.
TEST_F(Collections, NoArticleMadeEndsWithTheFirstFailure) {
  server_.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><p>Hi.</p></body></html>", "text/html");
  });
  // The two failures have different statuses: the page with too little text gives 3 and the
  // missing page gives 1. The order of the addresses therefore decides which is expected.
  Finished f = inkfold({"-LOCAL", "-URL", server_.url("/empty"), "-URL", server_.url("/gone"), "-SAVE", path("books/")});
  EXPECT_EQ(f.status, 3) << f.err;
  EXPECT_EQ(count(f.err, "warning: "), 2u) << f.err;
  EXPECT_EQ(f.out, "");
  // The output folder may have been created or not, but if it exists it must be empty.
  EXPECT_FALSE(fs::exists(path("books")) && !fs::is_empty(path("books")));
}

TEST_F(Collections, TitleNamesASingleArticlesBook) {
  Finished f = inkfold({"-LOCAL", "-URL", server_.url("/story/Crabs"), "-TITLE", "Crab notes", "-SAVE", path("books/")});
  ASSERT_EQ(f.status, 0) << f.err;
  // The full name is known here, without the open ending that a book of several articles has.
  EXPECT_EQ(f.out, path("books/crab-notes.epub") + "\n");
  EXPECT_NE(bookEntry(path("books/crab-notes.epub"), "EPUB/package.opf").find(">Crab notes</dc:title>"),
            std::string::npos);
}

TEST_F(Collections, CookiesOpenAPageThatNeedsThem) {
  server_.server().Get("/members", [](const httplib::Request& req, httplib::Response& res) {
    // The handler looks for the name and value together anywhere in the header, so other cookies
    // beside it would do no harm.
    if (req.get_header_value("Cookie").find("session=tide42") == std::string::npos) {
      res.status = 403;
      res.set_content("<p>members only</p>", "text/html");
      return;
    }
    res.set_content(storyPage("Members' shore walk"), "text/html");
  });
  const std::string cookies = path("cookies.txt");
  // The cookie file has seven fields separated by tabs: domain, whether subdomains count, path,
  // whether HTTPS is required, expiry, name and value. An expiry of 0 marks a session cookie.
  const std::string text = "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ttide42\n";
  std::ofstream(cookies) << text;
  // The run without cookies comes first and proves that the page is really closed, so the success
  // below must be due to the cookie.
  Finished refused = inkfold({"-LOCAL", "-URL", server_.url("/members"), "-SAVE", path("books/")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("returned 403 Forbidden"), std::string::npos) << refused.err;

  Finished let = inkfold({"-LOCAL", "-URL", server_.url("/members"), "-COOKIES", cookies, "-SAVE", path("books/")});
  ASSERT_EQ(let.status, 0) << let.err;
  EXPECT_EQ(let.out, path("books/members-shore-walk.epub") + "\n");
  std::ifstream in(cookies);
  // The file is read back whole: the program may use the cookies but must leave the user's file as
  // it was.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(Collections, InterruptInTheMiddleOfAListLeavesNothing) {
  net::testing::HungServer hung;
  RunOptions opts;
  // The interrupt waits until the hanging server has a connection, so it strikes while the second
  // of three articles is being fetched.
  opts.interruptWhen = [&hung] { return hung.connected(); };
  opts.limit = std::chrono::seconds(30);
  Finished f = inkfold({"-LOCAL", "-URL", server_.url("/story/Anemones"), "-URL", hung.url("/slow"), "-URL",
                        server_.url("/story/Crabs"), "-SAVE", path("books/")},
                       opts);
  EXPECT_EQ(f.status, 130);
  EXPECT_EQ(f.err, "error: interrupted\n");
  EXPECT_EQ(f.out, "");
  // The names are collected, not just counted, so that a failure prints which files were left
  // behind.
  std::vector<std::string> left;
  // Iterating over a folder that does not exist would throw, and the program may have stopped
  // before making it.
  if (fs::exists(path("books"))) {
    for (const auto& e : fs::directory_iterator(path("books"))) left.push_back(e.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

}  // namespace
}  // namespace inkfold::tests
