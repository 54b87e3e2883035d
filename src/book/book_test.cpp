#include "book/book.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "book/chapter.h"
#include "clean/clean.h"
#include "core/format.h"
#include "core/testing/temp_folder.h"
#include "html/parse.h"
#include "html/render.h"
#include "xml/check.h"
#include "zip/zip.h"

namespace inkfold::book {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const std::filesystem::path kTestdata = INKFOLD_TESTDATA_DIR;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kCoverJpeg = readFile(kTestdata / "cover.jpg");
const std::string kFigurePng = readFile(kTestdata / "figure.png");

article::Timestamp at(int y, int mo, int d, int h, int mi, int offsetMinutes) {
  auto t = extract::makeTimestamp(y, mo, d, h, mi, 0, offsetMinutes);
  EXPECT_TRUE(t);
  return t.value_or(article::Timestamp{});
}

// An article whose content is markup parsed below a body element.
struct Fixture {
  article::Article article;
  html::Node* body = nullptr;

  explicit Fixture(std::string_view markup) {
    article.URL = "https://example.com/news/ink-and-paper";
    article.Title = "Ink & Paper: <Notes>";
    article.Author = "Ann O'Neil";
    article.SiteName = "The Daily +";
    article.Description = "Why \"grey\" is enough.";
    article.Language = "en-GB";
    article.Published = at(2024, 3, 5, 23, 30, -5 * 60);
    body = article.Tree.createElement(html::Tag::kBody);
    auto nodes = html::parseFragment(markup, article.Tree);
    EXPECT_TRUE(nodes);
    for (html::Node* n : nodes.value_or(std::vector<html::Node*>{})) body->appendChild(n);
  }
};

// 2025-03-09T14:05:00Z
const Options kFixedClock{std::chrono::system_clock::time_point(1741529100s)};

std::string entry(std::string_view book, std::string_view name) {
  auto r = zip::Reader::Open(book);
  EXPECT_TRUE(r);
  auto index = r->Find(name);
  EXPECT_TRUE(index) << name;
  if (!index) return "";
  return r->Read(*index, 1 << 20).value();
}

TEST(DisplayDate, DayInTheTimesOwnOffset) {
  struct Case {
    article::Timestamp time;
    const char* want;
  };
  const Case cases[] = {
      {article::Timestamp{}, ""},
      {at(2024, 3, 5, 23, 30, -5 * 60), "5 March 2024"},    // 6 March in UTC
      {at(2026, 6, 14, 0, 10, 14 * 60), "14 June 2026"},    // 13 June in UTC
      {at(2026, 6, 14, 23, 50, -12 * 60), "14 June 2026"},  // 15 June in UTC
      {at(2026, 1, 1, 0, 0, 0), "1 January 2026"},
      {at(2025, 12, 31, 23, 59, 330), "31 December 2025"},
      {at(476, 9, 4, 12, 0, 0), "4 September 0476"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(DisplayDate(c.time, "en"), c.want);
  }
  // The zero instant with a known time is a real date, not "no date".
  article::Timestamp epoch;
  epoch.known = true;
  EXPECT_EQ(DisplayDate(epoch, "en"), "1 January 1970");
}

// English keeps the form it always had; other languages get ICU's long date,
// of the day the page gives in its own offset, whatever the offset.
TEST(Byline, DateInTheArticlesLanguage) {
  struct Case {
    const char* language;
    article::Timestamp time;
    const char* want;
  };
  const auto autumn = at(2018, 9, 24, 10, 0, 2 * 60);
  const auto lateEvening = at(2018, 11, 18, 23, 30, -5 * 60);  // 19 November in UTC
  const Case cases[] = {
      {"en", autumn, "24 September 2018"},
      {"en-GB", autumn, "24 September 2018"},
      {"en-US", autumn, "24 September 2018"},
      {"", autumn, "24 September 2018"},
      {"ru", autumn, "24 \u0441\u0435\u043D\u0442\u044F\u0431\u0440\u044F 2018\u202F\u0433."},
      {"de", autumn, "24. September 2018"},
      {"fr", autumn, "24 septembre 2018"},
      {"pt-BR", autumn, "24 de setembro de 2018"},
      {"ja", autumn, "2018\u5E749\u670824\u65E5"},
      {"ar", autumn, "\u0662\u0664 \u0633\u0628\u062A\u0645\u0628\u0631 \u0662\u0660\u0661\u0668"},
      {"!!not a tag", autumn, "24 September 2018"},
      {"xx", autumn, "24 September 2018"},  // well-formed, but ICU has no data for it
      {"ru", lateEvening, "18 \u043D\u043E\u044F\u0431\u0440\u044F 2018\u202F\u0433."},
      {"fr", at(476, 9, 4, 12, 0, 0), "4 septembre 476"},  // no Julian calendar before 1582
      {"ru", article::Timestamp{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    article::Article a;
    a.Author = "A";
    a.Language = c.language;
    a.Published = c.time;
    EXPECT_EQ(byline(a), c.time.zero() ? "A" : "A \xC2\xB7 "s + c.want);
    EXPECT_EQ(DisplayDate(c.time, c.language), c.want);
  }
}

TEST(Byline, NonEmptyPartsJoined) {
  struct Case {
    const char* author;
    const char* site;
    bool dated;
    const char* want;
  };
  const Case cases[] = {
      {"A", "S", true, "A \xC2\xB7 S \xC2\xB7 5 March 2024"},
      {"", "S", true, "S \xC2\xB7 5 March 2024"},
      {"A", "", false, "A"},
      {"", "", true, "5 March 2024"},
      {"", "", false, ""},
      // A site named after its author is not named twice.
      {"Jo Roe", "Jo Roe (jroe)", false, "Jo Roe"},
      {"Jo Roe", "jo roe", false, "Jo Roe"},
      {"Jo", "Jonah's Harbour", false, "Jo \xC2\xB7 Jonah's Harbour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    article::Article a;
    a.Author = c.author;
    a.SiteName = c.site;
    if (c.dated) a.Published = at(2024, 3, 5, 23, 30, -5 * 60);
    EXPECT_EQ(byline(a), c.want);
  }
}

TEST(EscapeHtml, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"Tom & Jerry's \"<b>\" 1+1", "Tom &amp; Jerry&#39;s &#34;&lt;b&gt;&#34; 1&#43;1"},
      {std::string("a\0b", 3), "a\uFFFDb"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {"bell\x07 esc\x1B del\x7F", "bell\uFFFD esc\uFFFD del\x7F"},
      {"bad \xC3 utf \xFF\xFE end", "bad \uFFFD utf \uFFFD\uFFFD end"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x96", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x96"},
      {"\xEF\xBF\xBF", "\uFFFD"},  // U+FFFF is no XML character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escapeHtml(c.in), c.want);
  }
  std::string longText;
  for (int i = 0; i < 2000; ++i) longText += "a&b+";
  longText += std::string(2000, 'x');
  std::string want;
  for (int i = 0; i < 2000; ++i) want += "a&amp;b&#43;";
  EXPECT_EQ(escapeHtml(longText), want + std::string(2000, 'x'));
}

TEST(NormalizeUrl, PercentEncodesOutsideUrlCharacters) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"https://example.com/a(b)?x=1&y=2", "https://example.com/a%28b%29?x=1&y=2"},
      {"https://example.com/it's \"q\" <here>", "https://example.com/it%27s%20%22q%22%20%3chere%3e"},
      {"https://example.com/caf\xC3\xA9/%20done", "https://example.com/caf%c3%a9/%20done"},
      {"https://[::1]:8080/~a-b_c.d!$*+,;=:@#frag", "https://[::1]:8080/~a-b_c.d!$*+,;=:@#frag"},
      {"a\\b{c}|d^e`f\x01", "a%5cb%7bc%7d%7cd%5ee%60f%01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizeUrl(c.in), c.want);
  }
}

TEST(AnchorHeadings, Table) {
  struct Case {
    const char* name;
    std::string markup;
    std::vector<Heading> want;
    std::string rendered;  // the content afterwards; "" to skip
  };
  const std::string nbsp = "\xC2\xA0";
  const std::vector<Case> cases = {
      {"none", "<p>Just text.</p><h1>Title</h1><h4>Four</h4><h5>5</h5><h6>6</h6>", {}, ""},
      {"blank and picture-only headings leave no gap",
       "<h2> \n </h2><h2><img src=\"x.png\"/></h2><h3>" + nbsp + "</h3><h2>Real</h2>",
       {{2, "Real", "sec-1"}},
       "<h2> \n </h2><h2><img src=\"x.png\"/></h2><h3>" + nbsp + "</h3><h2 id=\"sec-1\">Real</h2>"},
      {"split by a line break", "<h2>Intro<br/>duction</h2>", {{2, "Introduction", "sec-1"}}, ""},
      {"white space collapsed",
       "<div><section><h3>\n  Many " + nbsp + "\t spaces\r\n here " + nbsp + "</h3></section></div>",
       {{3, "Many spaces here", "sec-1"}},
       ""},
      {"other Unicode spaces",
       "<h2>a\xE2\x80\x83" "b\xE3\x80\x80" "c\xE2\x80\xA8" "d\xE2\x80\x8B" "e</h2>",
       {{2, "a b c d\xE2\x80\x8B" "e", "sec-1"}},
       ""},
      {"attributes kept, id appended", "<h2 lang=\"fr\" dir=\"ltr\">Oui</h2>", {{2, "Oui", "sec-1"}},
       "<h2 lang=\"fr\" dir=\"ltr\" id=\"sec-1\">Oui</h2>"},
      {"a link's target keeps its id", "<h2 id=\"intro\">Intro</h2><h3>Next</h3>",
       {{2, "Intro", "intro"}, {3, "Next", "sec-2"}},
       "<h2 id=\"intro\">Intro</h2><h3 id=\"sec-2\">Next</h3>"},
      {"numbers the article uses are skipped", "<p id=\"sec-1\">x</p><h2>A</h2><h2 id=\"sec-3\">B</h2><h2>C</h2>",
       {{2, "A", "sec-2"}, {2, "B", "sec-3"}, {2, "C", "sec-4"}},
       "<p id=\"sec-1\">x</p><h2 id=\"sec-2\">A</h2><h2 id=\"sec-3\">B</h2><h2 id=\"sec-4\">C</h2>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.markup);
    EXPECT_EQ(anchorHeadings(f.body), c.want);
    if (!c.rendered.empty()) {
      EXPECT_EQ(clean::Render(f.body).value(), c.rendered);
    }
  }
}

// The chapter's entry holds the headings: level 2 as its children, level 3
// under the last level 2 before them, else beside them.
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
    epub::TocEntry root = toc("T", "chapter.xhtml", c.headings);
    EXPECT_EQ(root.text, "T");
    EXPECT_EQ(root.href, "xhtml/chapter.xhtml");
    std::string shape;
    for (const epub::TocEntry& e : root.children) {
      shape += e.text;
      if (!e.children.empty()) {
        shape += "(";
        for (const epub::TocEntry& g : e.children) {
          shape += g.text + " ";
          EXPECT_TRUE(g.children.empty());
        }
        shape += ")";
      }
      shape += " ";
    }
    EXPECT_EQ(shape, c.shape);
    if (!c.headings.empty()) {
      EXPECT_EQ(root.children[0].href, "xhtml/chapter.xhtml#sec-1");
    }
  }
}

TEST(PointLostFragments, TargetsGoneLeadToThePage) {
  Fixture f("<p id=\"n1\">Note <a href=\"#n1\">here</a> <a href=\"#gone\">lost</a> "
            "<a href=\"https://example.com/x#n1\">away</a> <a>bare</a></p>");
  pointLostFragments(f.body, "https://example.com/news/a b#part");
  EXPECT_EQ(clean::Render(f.body).value(),
            "<p id=\"n1\">Note <a href=\"#n1\">here</a> <a href=\"https://example.com/news/a%20b#gone\">lost</a> "
            "<a href=\"https://example.com/x#n1\">away</a> <a>bare</a></p>");
}

TEST(AnchorHeadings, HeadingInsideHeadingIsLeftAlone) {
  // The parser closes an h2 at an h3, so the nesting is made by hand.
  Fixture f("<h2>Outer </h2><h3>Inner</h3><h3>Next</h3>");
  html::Node* h2 = f.body->firstChild();
  h2->appendChild(h2->nextSibling());
  EXPECT_EQ(anchorHeadings(f.body), (std::vector<Heading>{{2, "Outer Inner", "sec-1"}, {3, "Next", "sec-2"}}));
  EXPECT_EQ(clean::Render(f.body).value(), "<h2 id=\"sec-1\">Outer <h3>Inner</h3></h2><h3 id=\"sec-2\">Next</h3>");
}

TEST(AnchorHeadings, ManyHeadingsNumberedInOrder) {
  std::string markup;
  for (int i = 1; i <= 500; ++i) markup += core::format(i % 2 ? "<h2>H %d</h2><p>x</p>" : "<h3>H %d</h3>", {i});
  Fixture f(markup);
  std::vector<Heading> got = anchorHeadings(f.body);
  ASSERT_EQ(got.size(), 500u);
  for (int i = 1; i <= 500; ++i) {
    const Heading& h = got[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(h.id, core::format("sec-%d", {i}));
    EXPECT_EQ(h.text, core::format("H %d", {i}));
    EXPECT_EQ(h.level, i % 2 ? 2 : 3);
  }
}

TEST(MarkWideTables, WidestRowCountsColumns) {
  auto cells = [](int n, std::string_view attrs = "") {
    std::string row = "<tr>";
    for (int i = 0; i < n; ++i) row += "<td" + std::string(attrs) + ">" + std::to_string(i) + "</td>";
    return row + "</tr>";
  };
  struct Case {
    const char* name;
    std::string markup;
    std::string wantClasses;  // the class of each table in document order, joined by "|"
  };
  const Case cases[] = {
      {"five columns", "<table>" + cells(5) + "</table>", ""},
      {"six columns", "<table>" + cells(6) + "</table>", "wide"},
      {"nine columns", "<table>" + cells(9) + "</table>", "wide"},
      {"ten columns", "<table>" + cells(10) + "</table>", "very-wide"},
      {"the widest row decides", "<table>" + cells(2) + cells(7) + cells(1) + "</table>", "wide"},
      {"th cells count", "<table><tr><th>a</th><th>b</th><th>c</th></tr>" + cells(3) + "</table>", ""},
      {"th and td in one row", "<table><tr><th>a</th><th>b</th><th>c</th><td>1</td><td>2</td><td>3</td></tr></table>",
       "wide"},
      {"head, body and foot rows",
       "<table><thead>" + cells(1) + "</thead><tbody>" + cells(2) + "</tbody><tfoot>" + cells(6) + "</tfoot></table>",
       "wide"},
      {"colspans add up", "<table>" + cells(3, " colspan=\"2\"") + "</table>", "wide"},
      {"colspan read like a browser", "<table>" + cells(2, " colspan=\" 3px\"") + "</table>", "wide"},
      {"colspan 0 and junk count one",
       "<table>" + cells(3, " colspan=\"0\"") + cells(3, " colspan=\"-4\"") + "</table>", ""},
      {"huge colspan", "<table>" + cells(1, " colspan=\"99999999999999999999\"") + "</table>", "very-wide"},
      {"a nested table counts for itself only",
       "<table><tr><td><table>" + cells(7) + "</table></td></tr></table><table>" + cells(4) + "</table>", "|wide|"},
      {"an existing class is kept", "<table class=\" data \">" + cells(12) + "</table>", "data very-wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.markup);
    markWideTables(f.body);
    std::string classes;
    bool first = true;
    html::walk(f.body, [&](const html::Node* n) {
      if (!n->is(html::Tag::kTable)) return;
      if (!first) classes += "|";
      first = false;
      classes += html::attr(n, "class");
    });
    EXPECT_EQ(classes, c.wantClasses);
  }
}

TEST(AddImages, PointsSourcesIntoThePackageAndDropsUnknownImages) {
  Fixture f(
      "<figure><img src=\"0123456789ab.png\" alt=\"A\"/><figcaption>c</figcaption></figure>"
      "<p>a <img src=\"https://example.com/gone.png\"/> b <img alt=\"none\"/></p>"
      "<p><img data-src=\"0123456789ab.png\" src=\"0123456789ab.png\"/></p>");
  // The parser drops repeated attributes; a tree may still hold them.
  html::Node* last = f.body->lastChild()->firstChild();
  last->attrs().push_back({"", "src", "0123456789ab.png"});
  auto w = epub::Writer::Create("T");
  ASSERT_TRUE(w);
  StoredImages stored;
  ASSERT_TRUE(addImages(*w, f.body, {{"0123456789ab.png", "image/png", kFigurePng}}, stored));
  EXPECT_EQ(last->attrs(), (std::vector<html::Attribute>{{"", "data-src", "0123456789ab.png"},
                                                       {"", "src", "../images/0123456789ab.png"},
                                                       {"", "src", "../images/0123456789ab.png"}}));
  last->detach();
  EXPECT_EQ(clean::Render(f.body).value(),
            "<figure><img src=\"../images/0123456789ab.png\" alt=\"A\"/><figcaption>c</figcaption></figure>"
            "<p>a  b </p><p></p>");
}

TEST(AddImages, RefusedImageNamesTheFile) {
  Fixture f("<p>x</p>");
  auto w = epub::Writer::Create("T");
  ASSERT_TRUE(w);
  const assets::Image png{"0123456789ab.png", "image/png", kFigurePng};
  StoredImages stored;
  auto twice = addImages(*w, f.body, {png, png}, stored);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message().rfind("adding image 0123456789ab.png: ", 0), 0u) << twice.error().message();
  auto name = addImages(*w, f.body, {{"a/b.jpg", "image/jpeg", kCoverJpeg}}, stored);
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().message().rfind("adding image a/b.jpg: ", 0), 0u) << name.error().message();
}

TEST(ChapterBody, EscapingAndLines) {
  Fixture f("<p>Body &amp; more</p>\n<p>Two</p>");
  f.article.Title = "1 < 2 & \"3\" + 'four'\x01";
  f.article.URL = "https://example.com/a(b) c?x=1&y=\"2\"&z='\xC3\xA9'";
  f.article.Language = "pt-BR";
  EXPECT_EQ(chapterBody(f.article, f.body).value(),
            "<div lang=\"pt-BR\" xml:lang=\"pt-BR\">\n"
            "<h1>1 &lt; 2 &amp; &#34;3&#34; &#43; &#39;four&#39;\uFFFD</h1>\n"
            "<p class=\"byline\">Ann O&#39;Neil \xC2\xB7 The Daily &#43; \xC2\xB7 5 de mar\u00E7o de 2024</p>\n"
            "<p class=\"source\"><a href=\"https://example.com/a%28b%29%20c?x=1&amp;y=%222%22&amp;z=%27%c3%a9%27\">"
            "https://example.com/a(b) c?x=1&amp;y=&#34;2&#34;&amp;z=&#39;\xC3\xA9&#39;</a></p>\n"
            "<p>Body &amp; more</p>\n<p>Two</p>\n"
            "</div>\n");

  f.article.Author.clear();
  f.article.SiteName.clear();
  f.article.Published = {};
  std::string body = chapterBody(f.article, f.body).value();
  EXPECT_EQ(body.find("byline"), std::string::npos);
  EXPECT_NE(body.find("</h1>\n<p class=\"source\">"), std::string::npos);

}

TEST(Identifier, DependsOnlyOnTheAddress) {
  EXPECT_EQ(bookIdentifier("https://example.com/a"), "urn:uuid:6639460f-3425-5329-8097-a58f06127860");
  EXPECT_EQ(bookIdentifier("https://example.com/a"), bookIdentifier("https://example.com/a"));
  EXPECT_NE(bookIdentifier("https://example.com/a"), bookIdentifier("https://example.com/b"));

  auto build = [](std::string url) {
    Fixture f("<p>x</p>");
    f.article.URL = std::move(url);
    auto book = Build(f.article, f.body, {}, "");  // the real clock
    EXPECT_TRUE(book);
    std::string opf = entry(book.value_or(""), "EPUB/package.opf");
    std::size_t start = opf.find("<dc:identifier id=\"pub-id\">");
    return opf.substr(start, opf.find("</dc:identifier>") - start);
  };
  EXPECT_EQ(build("https://example.com/a"), "<dc:identifier id=\"pub-id\">urn:uuid:6639460f-3425-5329-8097-a58f06127860");
  EXPECT_EQ(build("https://example.com/a"), build("https://example.com/a"));
}

TEST(BookAddress, DropsOnlyTheCredentials) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://alice:s3cret@example.com/a?b#c", "https://example.com/a?b#c"},
      {"http://alice@example.com:8080/", "http://example.com:8080/"},
      // Without credentials the text stays as it was, not even made canonical.
      {"https://example.com/a(b) c", "https://example.com/a(b) c"},
      {"mailto:alice@example.com", "mailto:alice@example.com"},
      {"/relative", "/relative"},
  };
  for (const Case& c : cases) EXPECT_EQ(bookAddress(c.in), c.want) << c.in;
}

// A user name and password in the page's address (and so in the links made
// absolute against it) reach no file of the book.
TEST(Build, NoCredentialsInTheBook) {
  Fixture f("<p>See <a href=\"https://alice:s3cret@example.com/news/more#x\">more</a>.</p>");
  f.article.URL = "https://alice:s3cret@example.com/news/ink-and-paper#part";
  auto book = Build(f.article, f.body, {}, kCoverJpeg, kFixedClock);
  ASSERT_TRUE(book) << book.error().message();
  auto r = zip::Reader::Open(*book);
  ASSERT_TRUE(r);
  for (std::size_t i = 0; i < r->Entries().size(); ++i) {
    SCOPED_TRACE(r->Entries()[i].name);
    std::string content = r->Read(i, 1 << 20).value();
    EXPECT_EQ(content.find("s3cret"), std::string::npos);
    EXPECT_EQ(content.find("alice"), std::string::npos);
  }
  const std::string address = "https://example.com/news/ink-and-paper#part";
  std::string opf = entry(*book, "EPUB/package.opf");
  EXPECT_NE(opf.find("<dc:source>" + address + "</dc:source>"), std::string::npos) << opf;
  EXPECT_NE(opf.find(">" + bookIdentifier(address) + "</dc:identifier>"), std::string::npos) << opf;
  std::string chapter = entry(*book, "EPUB/xhtml/chapter.xhtml");
  EXPECT_NE(chapter.find("<p class=\"source\"><a href=\"" + address + "\">" + address + "</a></p>"),
            std::string::npos)
      << chapter;
  EXPECT_NE(chapter.find("<a href=\"https://example.com/news/more#x\">more</a>"), std::string::npos) << chapter;
}

// Build's whole output for a fixed article, compared with the files in
// testdata/book. INKFOLD_UPDATE_GOLDEN=1 rewrites them.
TEST(Build, GoldenBook) {
  Fixture f(
      "<p>Grey is <em>enough</em> for reading.</p>\n"
      "<h2>Why ink</h2>\n"
      "<figure><img src=\"0123456789ab.png\" alt=\"A chart\"/><figcaption>Contrast</figcaption></figure>\n"
      "<h3>Paper &amp; light</h3>\n"
      "<p>Text with <img src=\"https://example.com/missing.png\" alt=\"\"/> a lost picture.</p>\n"
      "<h2>What\xC2\xA0next</h2>\n"
      "<p>The end.</p>");
  auto book = Build(f.article, f.body, {{"0123456789ab.png", "image/png", kFigurePng}}, kCoverJpeg,
                    kFixedClock);
  ASSERT_TRUE(book) << book.error().message();
  const bool update = std::getenv("INKFOLD_UPDATE_GOLDEN") != nullptr;
  for (std::string_view name : {"EPUB/package.opf", "EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/xhtml/chapter.xhtml"}) {
    SCOPED_TRACE(name);
    const auto golden = kTestdata / "book" / std::filesystem::path(name).filename();
    if (update) std::ofstream(golden, std::ios::binary) << entry(*book, name);
    EXPECT_EQ(entry(*book, name), readFile(golden));
  }
  EXPECT_EQ(entry(*book, "EPUB/images/cover.jpg"), kCoverJpeg);
  EXPECT_EQ(entry(*book, "EPUB/images/0123456789ab.png"), kFigurePng);
  EXPECT_EQ(entry(*book, "EPUB/css/style.css"), kStyleSheet);

  auto r = zip::Reader::Open(*book);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Entries().front().name, "mimetype");
  EXPECT_EQ(r->Entries().front().method, zip::kStored);
  EXPECT_EQ(r->Entries().size(), 11u);
}

// A right-to-left article: the spine goes from right to left and every
// XHTML document is right to left; the chapter keeps its language, and its
// address and code keep their own direction.
TEST(Build, RightToLeftArticle) {
  const std::string html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
  struct Case {
    text::Direction direction;
    std::string spine, html, body, nav;
    std::vector<std::string> chapter;  // parts the chapter holds
  };
  const Case cases[] = {
      {text::Direction::kLeftToRight, "<spine toc=\"ncx\">", html + ">", "<body dir=\"auto\">",
       "lang=\"ar\" xml:lang=\"ar\">",
       {"<p class=\"source\"><a href=", "<pre>x();</pre><p><code>y</code> <code dir=\"rtl\">z</code>"}},
      {text::Direction::kRightToLeft, "<spine toc=\"ncx\" page-progression-direction=\"rtl\">", html + " dir=\"rtl\">",
       "<body dir=\"rtl\">", "lang=\"ar\" xml:lang=\"ar\" dir=\"rtl\">",
       {"<p class=\"source\"><a dir=\"ltr\" href=",
        "<pre dir=\"auto\">x();</pre><p><code dir=\"auto\">y</code> <code dir=\"rtl\">z</code>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spine);
    Fixture f("<pre>x();</pre><p><code>y</code> <code dir=\"rtl\">z</code> "
              "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7</p>");
    f.article.Language = "ar";
    f.article.Direction = c.direction;
    auto book = Build(f.article, f.body, {}, kCoverJpeg, kFixedClock);
    ASSERT_TRUE(book) << book.error().message();
    EXPECT_NE(entry(*book, "EPUB/package.opf").find(c.spine), std::string::npos);
    for (std::string_view name : {"EPUB/xhtml/chapter.xhtml", "EPUB/xhtml/cover.xhtml"}) {
      std::string doc = entry(*book, name);
      EXPECT_NE(doc.find(c.html), std::string::npos) << doc;
      EXPECT_NE(doc.find(c.body), std::string::npos) << doc;
    }
    std::string chapter = entry(*book, "EPUB/xhtml/chapter.xhtml");
    EXPECT_NE(chapter.find("<div lang=\"ar\" xml:lang=\"ar\">"), std::string::npos);
    for (const std::string& part : c.chapter) EXPECT_NE(chapter.find(part), std::string::npos) << part << chapter;
    EXPECT_NE(entry(*book, "EPUB/nav.xhtml").find(c.nav), std::string::npos) << entry(*book, "EPUB/nav.xhtml");
  }
}

// The declarations of the style sheet's rule for exactly this selector list.
std::string styleRule(std::string_view selectors) {
  const std::string css(kStyleSheet);
  for (std::size_t at = css.find(selectors); at != std::string::npos; at = css.find(selectors, at + 1)) {
    const bool startsRule = at == 0 || css[at - 1] == '\n';
    if (startsRule && css.compare(at + selectors.size(), 2, " {") == 0) {
      std::size_t open = at + selectors.size() + 2;
      return css.substr(open, css.find('}', open) - open);
    }
  }
  ADD_FAILURE() << "no rule for " << selectors;
  return "";
}

// What readers need from the style sheet: hyphenation under every name the
// engines know, off where it would mislead; alignment to the start of the
// line; tables within the page.
TEST(StyleSheet, HyphenationAlignmentAndTables) {
  struct Case {
    const char* selectors;
    std::vector<const char*> declarations;
  };
  const Case cases[] = {
      {"body", {"-webkit-hyphens: auto;", "-epub-hyphens: auto;", "adobe-hyphenate: auto;", "\n  hyphens: auto;"}},
      {"h1, h2, h3, h4, h5, h6, pre, code, kbd, .source",
       {"-webkit-hyphens: manual;", "-epub-hyphens: manual;", "adobe-hyphenate: none;", "\n  hyphens: manual;"}},
      {"h1, h2, h3, h4, h5, h6", {"text-align: start;"}},
      {".byline", {"text-align: start;"}},
      {"table", {"width: 100%;", "table-layout: fixed;"}},
      {"th, td",
       {"text-align: start;", "word-wrap: break-word;", "overflow-wrap: anywhere;", "word-break: break-word;"}},
      {"table.wide", {"font-size: 0.8em;"}},
      {"table.very-wide", {"font-size: 0.7em;"}},
      {"html[dir=\"rtl\"] ul, html[dir=\"rtl\"] ol", {"padding-left: 0;", "padding-right: 1.6em;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selectors);
    std::string rule = styleRule(c.selectors);
    for (const char* d : c.declarations) EXPECT_NE(rule.find(d), std::string::npos) << d << " in" << rule;
  }
  EXPECT_EQ(std::string(kStyleSheet).find("text-align: left"), std::string::npos);
  EXPECT_EQ(std::string(kStyleSheet).find("text-align: right"), std::string::npos);
}

TEST(Build, NoCoverNoAuthorNoDate) {
  Fixture f("<p>x</p>");
  f.article.Author.clear();
  f.article.SiteName.clear();
  f.article.Description.clear();
  f.article.Published = {};
  f.article.Language.clear();
  auto book = Build(f.article, f.body, {}, "", kFixedClock);
  ASSERT_TRUE(book) << book.error().message();
  auto r = zip::Reader::Open(*book);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Find("EPUB/xhtml/cover.xhtml"));
  std::string opf = entry(*book, "EPUB/package.opf");
  for (std::string_view absent : {"dc:creator", "dc:description", "dc:publisher", "dc:date", "name=\"cover\""})
    EXPECT_EQ(opf.find(absent), std::string::npos) << absent;
  EXPECT_NE(opf.find("    <dc:language></dc:language>\n"), std::string::npos);
  EXPECT_NE(opf.find("    <dc:source>https://example.com/news/ink-and-paper</dc:source>\n"
                     "    <meta property=\"dcterms:modified\">2025-03-09T14:05:00Z</meta>\n"),
            std::string::npos);
  std::string chapter = entry(*book, "EPUB/xhtml/chapter.xhtml");
  EXPECT_NE(chapter.find("<div lang=\"\" xml:lang=\"\">\n<h1>Ink &amp; Paper: &lt;Notes&gt;</h1>\n<p class=\"source\">"),
            std::string::npos);
}

TEST(Build, ErrorsCarryTheirStep) {
  {
    Fixture f("<p>x</p>");
    // The cover holds the name cover.jpg first.
    auto book = Build(f.article, f.body, {{"cover.jpg", "image/jpeg", kCoverJpeg}}, kCoverJpeg, kFixedClock);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().message().rfind("adding image cover.jpg: ", 0), 0u) << book.error().message();
  }
  {
    // HTML allows a control character in text, XML does not: the renderer's
    // error comes back unchanged.
    Fixture f("<p>x</p>");
    f.body->firstChild()->appendChild(f.article.Tree.createText("back\bspace"));
    auto book = Build(f.article, f.body, {}, kCoverJpeg, kFixedClock);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().message().rfind("cleaned content is not well-formed XHTML: ", 0), 0u)
        << book.error().message();
    EXPECT_NE(core::as<xml::SyntaxError>(book.error()), nullptr);
  }
}

TEST(Build, AwkwardMetadataStaysWellFormed) {
  const std::string awkward[] = {
      "Tom & Jerry's \"<Day>\" + 1",
      "nul\0 bell\x07 esc\x1B del\x7F"s,
      "bad \xC3 utf \xFF\xFE \xED\xA0\x80 end",
      "]]> <!-- --> &amp; &#0; <![CDATA[",
      std::string(10000, 'x') + "\xE2\x80\xA8",
  };
  for (const std::string& value : awkward) {
    SCOPED_TRACE(value.substr(0, 40));
    Fixture f("<h2>" + escapeHtml(value) + "</h2>");
    f.article.Title = f.article.Author = f.article.SiteName = f.article.Description = value;
    f.article.URL = "https://example.com/" + value;
    f.article.Language = value;
    auto book = Build(f.article, f.body, {}, kCoverJpeg, kFixedClock);
    ASSERT_TRUE(book) << book.error().message();
    for (std::string_view name : {"EPUB/package.opf", "EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/xhtml/chapter.xhtml",
                                  "EPUB/xhtml/cover.xhtml"}) {
      auto checked = xml::WellFormed(entry(*book, name));
      EXPECT_TRUE(checked) << name << ": " << checked.error().message();
    }
  }
}

// An awkward book through the EPUB checker when it is installed (10-40 s).
TEST(Build, PassesEpubcheck) {
  const std::filesystem::path jar = "/usr/share/java/epubcheck.jar";
  if (!std::filesystem::exists(jar) || std::system("java -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "epubcheck is not installed";
  // Also the markup the cleaner keeps for its meaning, and links within the chapter.
  Fixture f(
      "<p>Intro with a <a href=\"https://example.com/x?a=1&amp;b=2\">link</a>.</p>"
      "<h3>Before any h2</h3><h2>Caf\xC3\xA9 &amp; \"quotes\"</h2><h3>Nested</h3>"
      "<figure><img src=\"0123456789ab.png\" alt=\"chart\"/><figcaption>Grey</figcaption></figure>"
      "<h2>  </h2><h2>Last\xC2\xA0one</h2><p><img src=\"https://example.com/unknown.jpg\" alt=\"\"/>end</p>"
      "<p>A note<sup id=\"r1\"><a href=\"#n1\">1</a></sup>, <a href=\"#s2\">a section</a>, a lost "
      "<a href=\"#pic\">picture</a>: <del>old</del> <ins>new</ins> <s>gone</s> <kbd>Ctrl</kbd> <mark>this</mark> "
      "<q>said</q> <abbr title=\"e-ink\">EI</abbr> <small>small</small> <cite>Book</cite>.</p>"
      "<ol start=\"3\" reversed=\"reversed\" type=\"a\"><li>c</li><li value=\"9\">i</li></ol>"
      "<table><caption>Costs</caption><tbody><tr><td>1</td></tr></tbody></table>"
      "<table><tr><th>a</th><th>b</th><th>c</th><th>d</th><th>e</th><th>f</th><th colspan=\"2\">g</th></tr></table>"
      "<blockquote><p>Quoted.</p><footer>\xE2\x80\x94 <cite>Someone</cite></footer></blockquote>"
      "<h2 id=\"s2\">Section two</h2><p><img id=\"pic\" src=\"https://example.com/gone.jpg\" alt=\"\"/></p>"
      "<ol><li id=\"n1\">The note. <a href=\"#r1\">\xE2\x86\xA9</a></li></ol>");
  f.article.Title = std::string("Tom & Jerry's \"<Day>\" + 1\x01\x7F \xFF") + std::string(10000, 'x');
  f.article.Author = "O'Brien & \"Sons\" <ed.>";
  f.article.SiteName = "A+B & C's <Site>";
  f.article.Description = "Tab\there, line\nfeed & <more>\x02.";
  f.article.URL = "https://example.com/p\xC3\xA4th/a(b) c?q='x'&r=\"y\"";
  f.article.Language = "pt-BR";
  f.article.Published = at(2026, 6, 14, 0, 10, 14 * 60);
  auto book = Build(f.article, f.body, {{"0123456789ab.png", "image/png", kFigurePng}}, kCoverJpeg);
  ASSERT_TRUE(book) << book.error().message();

  core::testing::TempFolder dir("inkfold-build");
  std::ofstream(dir.path() / "book.epub", std::ios::binary) << *book;
  std::string cmd = "java -jar " + jar.string() + " " + (dir.path() / "book.epub").string() + " >" +
                    (dir.path() / "log.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  std::string log = readFile(dir.path() / "log.txt");
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << log;
}

// --- A book's own title --------------------------------------------------

// Options.title names the book; the chapter still opens with the article's
// own headline and lists it in the table of contents.
TEST(Build, TitleOfTheBooksOwn) {
  Fixture f("<h2>Part</h2><p>x</p>");
  Options options = kFixedClock;
  options.title = "My <Own> Title";
  auto book = Build(f.article, f.body, {}, kCoverJpeg, options);
  ASSERT_TRUE(book) << book.error().message();
  EXPECT_NE(entry(*book, "EPUB/package.opf").find("<dc:title>My &lt;Own&gt; Title</dc:title>"), std::string::npos);
  EXPECT_NE(entry(*book, "EPUB/toc.ncx").find("<docTitle>\n    <text>My &lt;Own&gt; Title</text>"),
            std::string::npos);
  EXPECT_NE(entry(*book, "EPUB/xhtml/cover.xhtml").find("<title dir=\"auto\">My &lt;Own&gt; Title</title>"),
            std::string::npos);
  std::string chapter = entry(*book, "EPUB/xhtml/chapter.xhtml");
  EXPECT_NE(chapter.find("<title dir=\"auto\">Ink &amp; Paper: &lt;Notes&gt;</title>"), std::string::npos) << chapter;
  EXPECT_NE(chapter.find("<h1>Ink &amp; Paper: &lt;Notes&gt;</h1>"), std::string::npos) << chapter;
  std::string nav = entry(*book, "EPUB/nav.xhtml");
  EXPECT_NE(nav.find("<title>My &lt;Own&gt; Title</title>"), std::string::npos) << nav;
  EXPECT_NE(nav.find("<li><a href=\"xhtml/chapter.xhtml\">Ink &amp; Paper: &lt;Notes&gt;</a>"), std::string::npos)
      << nav;
}

// --- Books of several articles ---------------------------------------------

const Collection kReadingList{"Reading list", std::chrono::sys_days{std::chrono::year(2026) / 12 / 16}};

// The file's text in the writer's package.
std::string file(const epub::Writer& writer, std::string_view name) {
  for (const epub::PackageFile& f : writer.Files())
    if (f.name == name) return f.bytes;
  ADD_FAILURE() << "no " << name;
  return "";
}

// How often needle occurs in haystack.
std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Three articles: a left-to-right one and a right-to-left one sharing a
// picture, and a third with a link to a lost fragment and one with credentials.
struct ThreeArticles {
  Fixture first{
      "<p>One <img src=\"0123456789ab.png\" alt=\"shared\"/></p><h2>Tides</h2><h3>Low</h3>"
      "<p><img src=\"aaaaaaaaaaaa.jpg\" alt=\"own\"/></p><h2>Pools</h2>"};
  Fixture second{"<h2>\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7</h2><pre>x();</pre>"
                 "<p><img src=\"0123456789ab.png\" alt=\"shared\"/></p>"};
  Fixture third{"<p>See <a href=\"#gone\">the note</a> and "
                "<a href=\"https://bob:pw@example.org/more\">more</a>.</p><h3>Only three</h3>"};
  const std::vector<assets::Image> firstImages{{"0123456789ab.png", "image/png", kFigurePng},
                                               {"aaaaaaaaaaaa.jpg", "image/jpeg", kCoverJpeg}};
  const std::vector<assets::Image> secondImages{{"0123456789ab.png", "image/png", kFigurePng}};
  const std::vector<assets::Image> none;

  ThreeArticles() {
    first.article.URL = "https://example.com/tides";
    first.article.Title = "Tides";
    second.article.URL = "https://example.net/sea";
    second.article.Title = "\xd8\xa7\xd9\x84\xd8\xa8\xd8\xad\xd8\xb1";
    second.article.Author = "Bo";
    second.article.Language = "ar";
    second.article.Direction = text::Direction::kRightToLeft;
    third.article.URL = "https://example.org/notes";
    third.article.Title = "Notes";
  }
  std::vector<Chapter> chapters() {
    return {{&first.article, first.body, &firstImages},
            {&second.article, second.body, &secondImages},
            {&third.article, third.body, &none}};
  }
};

TEST(Collection, ThreeArticles) {
  ThreeArticles a;
  auto writer = AssembleCollection(a.chapters(), kReadingList, kCoverJpeg, kFixedClock);
  ASSERT_TRUE(writer) << writer.error().message();
  std::vector<std::string> names;
  for (const epub::PackageFile& f : writer->Files()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "EPUB/css/cover.css", "EPUB/css/style.css", "EPUB/images/0123456789ab.png",
                       "EPUB/images/aaaaaaaaaaaa.jpg", "EPUB/images/cover.jpg", "EPUB/nav.xhtml", "EPUB/package.opf",
                       "EPUB/toc.ncx", "EPUB/xhtml/chapter-1.xhtml", "EPUB/xhtml/chapter-2.xhtml",
                       "EPUB/xhtml/chapter-3.xhtml", "EPUB/xhtml/cover.xhtml", "META-INF/container.xml"}));

  // The book's metadata: the collection's, the first article's language.
  std::string opf = file(*writer, "EPUB/package.opf");
  for (std::string_view part : {"<dc:title>Reading list</dc:title>", "<dc:language>en-GB</dc:language>",
                                "<dc:creator id=\"creator\">Ann O&#39;Neil, Bo</dc:creator>",
                                "<dc:date>2026-12-16</dc:date>", "<spine toc=\"ncx\">"})
    EXPECT_NE(opf.find(part), std::string::npos) << part << "\n" << opf;
  for (std::string_view absent : {"dc:publisher", "dc:source", "dc:description"})
    EXPECT_EQ(opf.find(absent), std::string::npos) << absent;
  EXPECT_EQ(count(opf, "href=\"images/0123456789ab.png\""), 1u) << opf;

  // Each chapter as a single article's: its own lines, ids counted afresh,
  // the shared picture pointed at the one file.
  std::string one = file(*writer, "EPUB/xhtml/chapter-1.xhtml");
  std::string two = file(*writer, "EPUB/xhtml/chapter-2.xhtml");
  std::string three = file(*writer, "EPUB/xhtml/chapter-3.xhtml");
  for (const std::string* doc : {&one, &two}) {
    EXPECT_NE(doc->find("<h2 id=\"sec-1\">"), std::string::npos) << *doc;
    EXPECT_NE(doc->find("<img src=\"../images/0123456789ab.png\" alt=\"shared\"/>"), std::string::npos) << *doc;
  }
  EXPECT_NE(one.find("<h1>Tides</h1>\n<p class=\"byline\">Ann O&#39;Neil \xC2\xB7 The Daily &#43; \xC2\xB7 5 March "
                     "2024</p>\n<p class=\"source\"><a href=\"https://example.com/tides\">"),
            std::string::npos)
      << one;
  EXPECT_NE(one.find("<img src=\"../images/aaaaaaaaaaaa.jpg\" alt=\"own\"/>"), std::string::npos) << one;
  EXPECT_NE(three.find("<a href=\"https://example.org/notes#gone\">the note</a>"), std::string::npos) << three;
  EXPECT_NE(three.find("<a href=\"https://example.org/more\">more</a>"), std::string::npos) << three;

  // The right-to-left chapter reads so in a left-to-right book; the others do not.
  const std::string html = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";
  EXPECT_NE(two.find(html + " dir=\"rtl\">"), std::string::npos) << two;
  EXPECT_NE(two.find("<body dir=\"rtl\">"), std::string::npos) << two;
  for (std::string_view part : {"<div lang=\"ar\" xml:lang=\"ar\">", "<a dir=\"ltr\" href=\"https://example.net/sea\">",
                                "<pre dir=\"auto\">x();</pre>"})
    EXPECT_NE(two.find(part), std::string::npos) << part << "\n" << two;
  for (const std::string* doc : {&one, &three}) {
    EXPECT_NE(doc->find(html + ">"), std::string::npos) << *doc;
    EXPECT_NE(doc->find("<body dir=\"auto\">"), std::string::npos) << *doc;
  }

  // One entry per article with its headings beneath, in the nav and the NCX.
  EXPECT_NE(file(*writer, "EPUB/nav.xhtml")
                .find("      <ol>\n"
                      "        <li><a href=\"xhtml/chapter-1.xhtml\">Tides</a>\n"
                      "          <ol>\n"
                      "            <li><a href=\"xhtml/chapter-1.xhtml#sec-1\">Tides</a>\n"
                      "              <ol>\n"
                      "                <li><a href=\"xhtml/chapter-1.xhtml#sec-2\">Low</a></li>\n"
                      "              </ol>\n"
                      "            </li>\n"
                      "            <li><a href=\"xhtml/chapter-1.xhtml#sec-3\">Pools</a></li>\n"
                      "          </ol>\n"
                      "        </li>\n"
                      "        <li><a href=\"xhtml/chapter-2.xhtml\">\xd8\xa7\xd9\x84\xd8\xa8\xd8\xad\xd8\xb1</a>\n"
                      "          <ol>\n"
                      "            <li><a href=\"xhtml/chapter-2.xhtml#sec-1\">\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8"
                      "\xd8\xa7</a></li>\n"
                      "          </ol>\n"
                      "        </li>\n"
                      "        <li><a href=\"xhtml/chapter-3.xhtml\">Notes</a>\n"
                      "          <ol>\n"
                      "            <li><a href=\"xhtml/chapter-3.xhtml#sec-1\">Only three</a></li>\n"
                      "          </ol>\n"
                      "        </li>\n"
                      "      </ol>\n"),
            std::string::npos)
      << file(*writer, "EPUB/nav.xhtml");
  std::string ncx = file(*writer, "EPUB/toc.ncx");
  std::vector<std::string> points;  // src of each navigation point, in play order
  const std::string_view src = "<content src=\"";
  for (std::size_t at = ncx.find(src); at != std::string::npos; at = ncx.find(src, at + 1)) {
    std::size_t start = at + src.size();
    points.push_back(ncx.substr(start, ncx.find('"', start) - start));
  }
  EXPECT_EQ(points, (std::vector<std::string>{"xhtml/chapter-1.xhtml", "xhtml/chapter-1.xhtml#sec-1",
                                               "xhtml/chapter-1.xhtml#sec-2", "xhtml/chapter-1.xhtml#sec-3",
                                               "xhtml/chapter-2.xhtml", "xhtml/chapter-2.xhtml#sec-1",
                                               "xhtml/chapter-3.xhtml", "xhtml/chapter-3.xhtml#sec-1"}));
  EXPECT_NE(ncx.find("<meta name=\"dtb:depth\" content=\"3\"/>"), std::string::npos);
  EXPECT_NE(ncx.find("<navPoint id=\"navpoint-5\" playOrder=\"5\">\n      <navLabel><text>\xd8\xa7"),
            std::string::npos)
      << ncx;
}

// The first chapter sets the book's language and direction; a left-to-right
// chapter of a right-to-left book says so.
TEST(Collection, RightToLeftFirst) {
  ThreeArticles a;
  std::vector<Chapter> chapters = a.chapters();
  std::swap(chapters[0], chapters[1]);
  auto writer = AssembleCollection(chapters, kReadingList, "", kFixedClock);
  ASSERT_TRUE(writer) << writer.error().message();
  std::string opf = file(*writer, "EPUB/package.opf");
  EXPECT_NE(opf.find("<dc:language>ar</dc:language>"), std::string::npos) << opf;
  EXPECT_NE(opf.find("<spine toc=\"ncx\" page-progression-direction=\"rtl\">"), std::string::npos) << opf;
  EXPECT_NE(file(*writer, "EPUB/xhtml/chapter-1.xhtml").find("<body dir=\"rtl\">"), std::string::npos);
  std::string second = file(*writer, "EPUB/xhtml/chapter-2.xhtml");
  EXPECT_NE(second.find("xmlns:epub=\"http://www.idpf.org/2007/ops\" dir=\"ltr\">"), std::string::npos) << second;
  EXPECT_NE(second.find("<body dir=\"auto\">"), std::string::npos) << second;
  EXPECT_NE(second.find("<div lang=\"en-GB\" xml:lang=\"en-GB\">"), std::string::npos) << second;
}

TEST(Collection, IdentifierFollowsTheAddressesInOrder) {
  const std::string a = "https://example.com/a", b = "https://example.com/b";
  EXPECT_EQ(collectionIdentifier({a, b}), "urn:uuid:4ed0e4bc-f27c-59fc-ab30-e7129e05204d");
  EXPECT_EQ(collectionIdentifier({a, b}), collectionIdentifier({a, b}));
  struct Case {
    const char* name;
    std::vector<std::string> one, other;
  };
  const Case differ[] = {
      {"order", {a, b}, {b, a}},
      {"one more", {a, b}, {a, b, a}},
      {"joined differently", {"https://example.com/ab"}, {"https://example.com/a", "b"}},
  };
  for (const Case& c : differ) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(collectionIdentifier(c.one), collectionIdentifier(c.other));
  }
  EXPECT_NE(collectionIdentifier({a}), bookIdentifier(a));

  // The book's identifier: from the addresses without credentials.
  ThreeArticles three;
  three.first.article.URL = "https://ann:pw@example.com/tides";
  auto writer = AssembleCollection(three.chapters(), kReadingList, "", kFixedClock);
  ASSERT_TRUE(writer) << writer.error().message();
  const std::string id =
      collectionIdentifier({"https://example.com/tides", "https://example.net/sea", "https://example.org/notes"});
  EXPECT_NE(file(*writer, "EPUB/package.opf").find(">" + id + "</dc:identifier>"), std::string::npos);
}

// The authors are named when there are one to three distinct ones.
TEST(Collection, Authors) {
  struct Case {
    std::vector<std::string> authors;
    std::string want;  // "" for no dc:creator
  };
  const Case cases[] = {
      {{"Ann", "Bo", "Cy"}, "Ann, Bo, Cy"},
      {{"Ann", "Bo", "Cy", "Di"}, ""},
      {{"Ann", "", "Ann", "Bo", "Bo", "Cy", "Ann"}, "Ann, Bo, Cy"},
      {{"Ann", "Ann", "Ann", "Ann"}, "Ann"},
      {{"", ""}, ""},
      {{"Di", "Cy", "Bo", "Ann", "Bo"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::vector<std::unique_ptr<Fixture>> fixtures;
    std::vector<Chapter> chapters;
    const std::vector<assets::Image> none;
    for (const std::string& author : c.authors) {
      fixtures.push_back(std::make_unique<Fixture>("<p>x</p>"));
      fixtures.back()->article.Author = author;
      chapters.push_back({&fixtures.back()->article, fixtures.back()->body, &none});
    }
    auto writer = AssembleCollection(chapters, kReadingList, "", kFixedClock);
    ASSERT_TRUE(writer) << writer.error().message();
    std::string opf = file(*writer, "EPUB/package.opf");
    if (c.want.empty()) {
      EXPECT_EQ(opf.find("dc:creator"), std::string::npos) << opf;
    } else {
      EXPECT_NE(opf.find("<dc:creator id=\"creator\">" + c.want + "</dc:creator>"), std::string::npos) << opf;
      EXPECT_EQ(count(opf, "dc:creator"), 2u);
    }
  }
}

TEST(Collection, Errors) {
  auto empty = AssembleCollection({}, kReadingList, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "a book needs at least one article");

  // Two different pictures under one name: neither may silently win.
  ThreeArticles a;
  const std::vector<assets::Image> other{{"0123456789ab.png", "image/jpeg", kCoverJpeg}};
  std::vector<Chapter> chapters = a.chapters();
  chapters[1].images = &other;
  auto clash = AssembleCollection(chapters, kReadingList, "");
  ASSERT_FALSE(clash);
  EXPECT_TRUE(core::is(clash.error(), ErrImageClash));
  EXPECT_EQ(clash.error().message(),
            "chapter 2: adding image 0123456789ab.png: another picture has the same file name");

  chapters[1].content = nullptr;
  auto missing = AssembleCollection(chapters, kReadingList, "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "chapter 2: no article, content or pictures");
}

// Options.title, when given, names the collection's book too; the clock is
// the options' as for one article.
TEST(Collection, OptionsApply) {
  ThreeArticles a;
  Options options = kFixedClock;
  options.title = "Sunday";
  auto book = BuildCollection(a.chapters(), kReadingList, "", options);
  ASSERT_TRUE(book) << book.error().message();
  std::string opf = entry(*book, "EPUB/package.opf");
  EXPECT_NE(opf.find("<dc:title>Sunday</dc:title>"), std::string::npos) << opf;
  EXPECT_NE(opf.find("<meta property=\"dcterms:modified\">2025-03-09T14:05:00Z</meta>"), std::string::npos) << opf;
}

// Five articles with pictures, two right to left, through the EPUB checker
// when it is installed (10-40 s).
TEST(Collection, PassesEpubcheck) {
  const std::filesystem::path jar = "/usr/share/java/epubcheck.jar";
  if (!std::filesystem::exists(jar) || std::system("java -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "epubcheck is not installed";
  ThreeArticles three;
  Fixture fourth("<h3>Before</h3><h2>Caf\xC3\xA9</h2><p id=\"n1\"><a href=\"#n1\">self</a> "
                 "<img src=\"aaaaaaaaaaaa.jpg\" alt=\"again\"/></p>");
  Fixture fifth("<h2>\xd8\xa8</h2><p><code>y</code> \xd9\x85</p>");
  fourth.article.URL = "https://example.com/p\xC3\xA4th/a(b) c?q='x'";
  fifth.article.URL = "https://example.com/fifth";
  fifth.article.Language = "he";
  fifth.article.Direction = text::Direction::kRightToLeft;
  std::vector<Chapter> chapters = three.chapters();
  chapters.push_back({&fourth.article, fourth.body, &three.firstImages});
  chapters.push_back({&fifth.article, fifth.body, &three.none});
  auto book = BuildCollection(chapters, kReadingList, kCoverJpeg);
  ASSERT_TRUE(book) << book.error().message();

  core::testing::TempFolder dir("inkfold-collection");
  std::ofstream(dir.path() / "book.epub", std::ios::binary) << *book;
  std::string cmd = "java -jar " + jar.string() + " " + (dir.path() / "book.epub").string() + " >" +
                    (dir.path() / "log.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  std::string log = readFile(dir.path() / "log.txt");
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("0 fatals / 0 errors / 0 warnings"), std::string::npos) << log;
}

}  // namespace
}  // namespace inkfold::book
