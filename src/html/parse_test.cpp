// The parser adapter: tree shape, what it fixes in gumbo's output, fragments,
// the XHTML mode and the limits on hostile markup.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "html/html.h"
#include "html/preparse.h"
#include "html/tree_dump.h"

namespace inkfold::html {
namespace {

using testing::dumpTree;

// Failure is reported with EXPECT and an empty string, because ASSERT cannot be used in a function
// that returns a value. The empty dump then also fails the caller's comparison, so a refused page
// never passes as a match. It is also called from worker threads, so it keeps no state of its own.
std::string dump(std::string_view markup, ParseMode mode = ParseMode::kHtml) {
  auto doc = parseDocument(markup, mode);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
  return doc ? dumpTree(doc->root()) : "";
}

// Reserves the full size first, so a million copies of a five-byte tag need one allocation of
// 5,000,000 bytes. The count must not be negative: it would turn into a huge unsigned size.
std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Parse, AlwaysHasHtmlHeadBody) {
  for (std::string_view in : {"", "x", "<p>x", "<!DOCTYPE html><title>t</title>", "</html>"}) {
    SCOPED_TRACE(in);
    auto doc = parseDocument(in);
    ASSERT_TRUE(doc.has_value());
    EXPECT_NE(doc->html(), nullptr);
    EXPECT_NE(doc->head(), nullptr);
    EXPECT_NE(doc->body(), nullptr);
  }
}

// Covers the whole detour of noscript content: the scan stores the raw text and leaves a comment
// in its place, and the converter turns that comment back into a text child. Raw text ends at the
// first "</noscript", even inside "<!--", which is why "-->" ends up in the body. Empty content
// gets no placeholder at all.
TEST(Parse, NoscriptStaysText) {
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      // An unclosed <p> inside must neither swallow the page nor become markup.
      {"<body><noscript><p>Enable JS</noscript><p>after",
       "| <html>\n|   <head>\n|   <body>\n|     <noscript>\n|       \"<p>Enable JS\"\n"
       "|     <p>\n|       \"after\"\n"},
      {"<head><noscript><img src=a&amp;b></noscript></head><body>x",
       "| <html>\n|   <head>\n|     <noscript>\n|       \"<img src=a&amp;b>\"\n|   <body>\n"
       "|     \"x\"\n"},
      {"<noscript><!--</noscript>--></noscript>",
       "| <html>\n|   <head>\n|     <noscript>\n|       \"<!--\"\n|   <body>\n|     \"-->\"\n"},
      {"<body><noscript>a\r\nb</NOSCRIPT >c",
       "| <html>\n|   <head>\n|   <body>\n|     <noscript>\n|       \"a\nb\"\n|     \"c\"\n"},
      {"<body><noscript></noscript>", "| <html>\n|   <head>\n|   <body>\n|     <noscript>\n"},
      {"<body><noscript>open to the end",
       "| <html>\n|   <head>\n|   <body>\n|     <noscript>\n|       \"open to the end\"\n"},
      // Not a noscript: inside a script, a comment and an attribute value.
      {"<body><script>'<noscript>'</script><!--<noscript>--><i title='<noscript>'>x</i>",
       "| <html>\n|   <head>\n|   <body>\n|     <script>\n|       \"'<noscript>'\"\n"
       "|     <!-- <noscript> -->\n|     <i>\n|       title=\"<noscript>\"\n|       \"x\"\n"},
      // The page's own comments that look like our placeholders stay comments.
      {"<body><!--inkfold-raw-0--><noscript>n</noscript>",
       "| <html>\n|   <head>\n|   <body>\n|     <!-- inkfold-raw-0 -->\n|     <noscript>\n"
       "|       \"n\"\n"},
  };
  // In the last case the page itself contains "inkfold-raw-", so the marker grows to
  // "inkfold-raw-x" and the real placeholder reads "inkfold-raw-x0". The page's own comment no
  // longer starts with the marker and is kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(dump(c.in), c.want);
  }
}

// Long script and style content skips the parser and is put back; the tree
// must be the one the parser would have built from it.
TEST(Parse, LongScriptAndStyleContentIsKeptExactly) {
  // Must stay at or above the 64 bytes from which script and style content is set aside; with a
  // shorter fill these cases would go through the parser and test nothing of the detour.
  const std::string fill(80, 'x');
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"<script>a\r\nb\rc" + std::string(1, '\0') + fill + "</script><p>after",
       "| <html>\n|   <head>\n|     <script>\n|       \"a\nb\nc\uFFFD" + fill +
           "\"\n|   <body>\n|     <p>\n|       \"after\"\n"},
      // The escaped states: "</script>" inside "<!--<script>" does not end it.
      {"<body><script><!--<script>" + fill + "</script>--></script>t",
       "| <html>\n|   <head>\n|   <body>\n|     <script>\n|       \"<!--<script>" + fill +
           "</script>-->\"\n|     \"t\"\n"},
      {"<style>p{}</styles>" + fill + "</style ><b>b</b>",
       "| <html>\n|   <head>\n|     <style>\n|       \"p{}</styles>" + fill +
           "\"\n|   <body>\n|     <b>\n|       \"b\"\n"},
      {"<body><script>" + fill + "<p>",
       "| <html>\n|   <head>\n|   <body>\n|     <script>\n|       \"" + fill + "<p>\"\n"},
      {"<table><script>" + fill + "</script><tr><td>c</table>",
       "| <html>\n|   <head>\n|   <body>\n|     <table>\n|       <script>\n|         \"" + fill +
           "\"\n|       <tbody>\n|         <tr>\n|           <td>\n|             \"c\"\n"},
      // In SVG a script holds markup.
      {"<svg><script><a>" + fill + "</a></script></svg>",
       "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       <svg script>\n|         <svg a>\n"
       "|           \"" + fill + "\"\n"},
      // A frameset ignores the script and its text.
      {"<frameset><script>" + fill + "</script></frameset>",
       "| <html>\n|   <head>\n|   <frameset>\n"},
      // The page's own text that looks like a placeholder stays as it is.
      {"<p>inkfold-raw-0</p><script>" + fill + "</script>",
       "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"inkfold-raw-0\"\n|     <script>\n"
       "|       \"" + fill + "\"\n"},
  };
  // Set-aside text bypasses the tokenizer, so the scan has to do the tokenizer's clean-up itself:
  // in the first case CR LF and a lone CR each become one LF, and NUL becomes U+FFFD. The frameset
  // case shows that a placeholder dropped by the parser takes its text with it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(dump(c.in), c.want);
  }
}

// Names gumbo does not know are cut from the source tag and lowercased, so My-Widget becomes
// my-widget, while SVG names get their mixed case back, as in clipPath.
TEST(Parse, UnknownAndForeignNames) {
  EXPECT_EQ(dump("<picture><source srcset=a><img src=b></picture><My-Widget data-x=1>t</my-widget>"
                 "<svg><clipPath/><foreignObject><p>x</p></foreignObject></svg>"),
            "| <html>\n|   <head>\n|   <body>\n|     <picture>\n|       <source>\n"
            "|         srcset=\"a\"\n|       <img>\n|         src=\"b\"\n|     <my-widget>\n"
            "|       data-x=\"1\"\n|       \"t\"\n|     <svg svg>\n|       <svg clipPath>\n"
            "|       <svg foreignObject>\n|         <p>\n|           \"x\"\n");
  auto doc = parseDocument("<picture></picture><svg xmlns='http://www.w3.org/2000/svg' "
                           "xmlns:xlink='http://www.w3.org/1999/xlink'><use xlink:href='#a'/></svg>");
  ASSERT_TRUE(doc.has_value());
  Node* picture = doc->body()->firstChild();
  EXPECT_EQ(picture->tag(), Tag::kPicture);
  Node* svg = picture->nextSibling();
  EXPECT_EQ(svg->ns(), Namespace::kSvg);
  // The prefix is held apart from the name. A plain xmlns has an empty prefix, whereas xmlns:xlink
  // has the prefix xmlns and the name xlink. The indexes rely on attributes keeping their source
  // order.
  EXPECT_EQ(svg->attrs()[0], (Attribute{"", "xmlns", "http://www.w3.org/2000/svg"}));
  EXPECT_EQ(svg->attrs()[1], (Attribute{"xmlns", "xlink", "http://www.w3.org/1999/xlink"}));
  EXPECT_EQ(svg->firstChild()->attrs()[0], (Attribute{"xlink", "href", "#a"}));
}

// The scan caps the value at 0x110000 after each digit, so it cannot wrap. For &#x1000000041; the
// cap is reached at the seventh digit and holds; in plain 32-bit arithmetic the value would wrap
// to 0x41, the letter A. The last two references are within range, so the scan leaves them and the
// parser replaces them.
TEST(Parse, OverflowingCharacterReferencesBecomeReplacement) {
  // gumbo's code point overflows on these: it cut the text short or decoded a
  // wrong character.
  for (std::string_view ref : {"&#x110000;", "&#xFFFFFFFF;", "&#x80000000;", "&#99999999999;",
                               "&#x1000000041;", "&#2147483648;", "&#4294967361", "&#xD800;",
                               "&#0;"}) {
    SCOPED_TRACE(ref);
    // Each reference is tried in an attribute value and in text, since the scan rewrites the two
    // at different points. The "b" behind it shows that nothing after the reference is lost; the
    // one reference without a semicolon is decimal, so "b" cannot be read as a further digit.
    std::string in = "<p title=\"a" + std::string(ref) + "b\">a" + std::string(ref) + "b</p>";
    auto doc = parseDocument(in);
    ASSERT_TRUE(doc.has_value());
    Node* p = doc->body()->firstChild();
    EXPECT_EQ(text(p), "a\uFFFDb");
    EXPECT_EQ(attr(p, "title"), "a\uFFFDb");
  }
  // The upper bound itself must survive, and leading zeros must not count as overflow: the limit
  // is on the value, not on the number of digits.
  auto doc = parseDocument("<p>&#x10FFFF;&#65;&#x00000041;</p>");
  EXPECT_EQ(text(doc->body()), "\U0010FFFFAA");
}

TEST(Parse, InvalidUtf8AndByteOrderMark) {
  auto doc = parseDocument("\xEF\xBB\xBF<p a=\"\xFF\">x\xC3(y\xF0\x9F\x98</p>");
  ASSERT_TRUE(doc.has_value());
  Node* p = doc->body()->firstChild();
  // A broken sequence gives one U+FFFD for the lead byte and the continuation bytes that really
  // follow. C3 claims one byte, but "(" is not a continuation byte and is kept; F0 9F 98 is cut
  // short and becomes a single replacement.
  EXPECT_EQ(text(doc->root()), "x\uFFFD(y\uFFFD");
  EXPECT_EQ(attr(p, "a"), "\uFFFD");
  EXPECT_EQ(doc->body()->firstChild(), doc->body()->lastChild());  // no stray BOM text
  // F4 90 80 80 would lie past U+10FFFF and is replaced as one unit, while the two stray 80 bytes
  // have no lead byte and are replaced one by one.
  EXPECT_EQ(detail::repairUtf8("a\xF4\x90\x80\x80z\x80\x80"), "a\uFFFDz\uFFFD\uFFFD");
}

TEST(ParseFragment, BodyContext) {
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"<td>cell</td>", "| \"cell\"\n"},
      {"Hello <b>world</b>!", "| \"Hello \"\n| <b>\n|   \"world\"\n| \"!\"\n"},
      {"<p>a<p>b", "| <p>\n|   \"a\"\n| <p>\n|   \"b\"\n"},
      {"<title>t</title><li>x", "| <title>\n|   \"t\"\n| <li>\n|   \"x\"\n"},
      {"<noscript><b>x</noscript>", "| <noscript>\n|   \"<b>x\"\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Document doc;
    auto nodes = parseFragment(c.in, doc);
    ASSERT_TRUE(nodes.has_value());
    // The nodes come back without a parent, so a scratch element gathers them for one dump. The
    // expected text starts at its children and does not show the div.
    Node* holder = doc.createElement("div");
    for (Node* n : *nodes) {
      EXPECT_EQ(n->parent(), nullptr);
      holder->appendChild(n);  // they belong to doc
    }
    EXPECT_EQ(dumpTree(holder), c.want);
  }
}

TEST(Parse, XhtmlModeClosesSelfClosingTags) {
  // In href=x/ the slash belongs to the unquoted value, so that tag is not self-closing. The empty
  // title and script matter most: without the end tag written in after them, they would take the
  // following markup as their text.
  constexpr std::string_view kIn =
      "<html><head><title/><script src=\"a.js\"/><link href=x/></head>"
      "<body><div id=\"a\"/><p>text<a id=\"n\"/>more</p><br/><svg><path d=\"M0\"/></svg></body></html>";
  EXPECT_EQ(dump(kIn, ParseMode::kXhtml),
            "| <html>\n|   <head>\n|     <title>\n|     <script>\n|       src=\"a.js\"\n"
            "|     <link>\n|       href=\"x/\"\n|   <body>\n|     <div>\n|       id=\"a\"\n"
            "|     <p>\n|       \"text\"\n|       <a>\n|         id=\"n\"\n|       \"more\"\n"
            "|     <br>\n|     <svg svg>\n|       <svg path>\n|         d=\"M0\"\n");
  // Without the mode the slash means nothing: the title swallows the page.
  auto doc = parseDocument("<title/><p>x</p>");
  EXPECT_EQ(text(doc->head()), "<p>x</p>");
  EXPECT_EQ(dump("<div/>x"), "| <html>\n|   <head>\n|   <body>\n|     <div>\n|       \"x\"\n");
  // The scan hands the parser <div/></div>x, which makes the text a sibling of the div instead of
  // its child.
  EXPECT_EQ(dump("<div/>x", ParseMode::kXhtml),
            "| <html>\n|   <head>\n|   <body>\n|     <div>\n|     \"x\"\n");
}

// Documents are parsed on several threads at once (the KEPUB converter does).
TEST(Parse, ConcurrentParsesAgree) {
  std::string page = "<!DOCTYPE html><title>t</title><noscript><b>n</noscript>" +
                     repeat("<div><p>a <b>b</b> &amp; <picture><img src=x></picture></p></div>", 300);
  const std::string want = dump(page);
  // Sized before the threads start and never resized, so each thread writes its own element and no
  // lock is needed. The strings may be read only after the joins.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) got[i] = dump(page);
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

// Hostile markup is refused before parsing, fast, with a message that says why.
TEST(Limits, RefusesHostileMarkupQuickly) {
  // Every id differs, so each tag hashes differently and counts as its own formatting entry. 2,000
  // of them pass the limit of 1,000 but stay below the depth limit of 5,000, which is checked
  // first.
  std::string distinct;
  for (int i = 0; i < 2000; ++i) distinct += "<font id=" + std::to_string(i) + ">";
  std::string attrs = "<div";
  for (int i = 0; i < 20000; ++i) attrs += " a" + std::to_string(i);
  attrs += ">";
  struct Case {
    std::string name;
    std::string in;
    std::string_view why;
  } cases[] = {
      {"a million nested divs", repeat("<div>", 1000000), "elements nested too deeply"},
      {"unclosed b", repeat("<b>", 100000), "elements nested too deeply"},
      {"distinct fonts", distinct, "unclosed formatting tags"},
      {"formatting rebuilt per paragraph",
       "<p>" + distinct.substr(0, 6000) + "</p>" + repeat("<p>x</p>", 2000),
       "formatting elements to re-create"},
      {"text at depth", repeat("<div>", 4000) + "<b>" + std::string(2000000, 'x'), "work units"},
      {"end tags at depth", repeat("<div>", 4000) + repeat("</li>", 200000), "work units"},
      {"span closes nothing", repeat("<span><div></span>", 10000), "nested too deeply"},
      {"attributes", attrs, "attributes on one tag"},
  };
  // Inputs are sized to trip the limit they name. The first 6,000 bytes of the fonts hold 470
  // whole tags, under the formatting limit, but re-creating them in 2,000 paragraphs would come to
  // 940,000 against 50,000 allowed. The cases at depth use 4,000 divs to stay under 5,000 and
  // exhaust the work budget instead, which is 100,000,000 plus 16 per input byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    auto doc = parseDocument(c.in);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(doc.has_value());
    EXPECT_TRUE(core::is(doc.error(), ErrTooComplex));
    EXPECT_NE(doc.error().message().find(c.why), std::string::npos) << doc.error().message();
    EXPECT_LT(took, std::chrono::seconds(2));
  }
}

// Markup that stays within the limits parses, and not slowly.
TEST(Limits, AcceptsRealisticAndBorderlineMarkup) {
  std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body>";
  page += repeat("<div class=wrap>", 60);
  for (int i = 0; i < 3000; ++i) {
    page += "<p>Paragraph <b>bold</b> <a href='/x'>link <i>it</i></a> text &amp; more";
    // Adds 429 unclosed tags with identical attributes. The HTML standard keeps at most three
    // identical entries for re-creation; if all were kept, the rebuild total would go far past
    // 50,000.
    if (i % 7 == 0) page += "<font color=red>unclosed";
    page += "</p>\n";
  }
  page += repeat("</div>", 60) + "</body></html>";
  struct Case {
    std::string name;
    std::string in;
  } cases[] = {
      {"realistic", page},
      {"2,000 nested divs", repeat("<div>", 2000) + "x"},
      {"nested lists", repeat("<ul><li>", 1000)},
      {"tables in tables", repeat("<table><tr><td>", 1000)},
      {"many closed elements", repeat("<span>x</span>", 50000)},
  };
  // The nested tables come closest to the depth limit: the parser adds a tbody to each, so 1,000
  // repeats make about 4,000 levels of the 5,000 allowed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    auto doc = parseDocument(c.in);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

// Returns an empty string when the file cannot be opened; the caller asserts that the page is not
// empty.
std::string gunzip(const std::filesystem::path& path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

// None of the real article pages comes near a limit.
TEST(Limits, RealPagesAreAccepted) {
  std::filesystem::path dir = std::filesystem::path(INKFOLD_SHARED_DIR) / "bench/extraction/html";
  std::error_code ec;
  // The error_code overload keeps a missing directory from throwing, so a checkout without the
  // shared pages skips the test.
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << dir << " is absent";
  int pages = 0;
  detail::MarkupStats most;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gz") continue;
    std::string html = gunzip(entry.path());
    SCOPED_TRACE(entry.path().filename().string());
    ASSERT_FALSE(html.empty());
    detail::PreparedSource src;
    // The scan is run directly because parseDocument does not hand out its statistics. src refers
    // to the bytes of html, which therefore has to outlive it.
    ASSERT_TRUE(detail::prepareSource(html, ParseMode::kHtml, detail::defaultLimits(), src));
    most.maxDepth = std::max(most.maxDepth, src.stats.maxDepth);
    most.maxFormatting = std::max(most.maxFormatting, src.stats.maxFormatting);
    most.maxAttributes = std::max(most.maxAttributes, src.stats.maxAttributes);
    most.rebuilt = std::max(most.rebuilt, src.stats.rebuilt);
    most.work = std::max(most.work, src.stats.work);
    auto doc = parseDocument(html);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    EXPECT_NE(doc->body()->firstChild(), nullptr);
    ++pages;
  }
  // A directory that exists but holds no .gz file fails here instead of passing without a single
  // page checked.
  EXPECT_GT(pages, 0);
  std::printf("%d pages; largest: depth %zu, formatting %zu, attributes %zu, rebuilt %llu, work %llu\n",
              pages, most.maxDepth, most.maxFormatting, most.maxAttributes,
              static_cast<unsigned long long>(most.rebuilt), static_cast<unsigned long long>(most.work));
}

}  // namespace
}  // namespace inkfold::html
