/*
 * Checks the sentence splitter and the content document rewrite against tables of literal
 * expectations, a golden file and one parse failure. Body fragments pass through transformBody,
 * which puts them in a minimal document and cuts the rewritten body out again, while span and
 * wrapped build the markup expected around them. The comparisons are exact, so a change in
 * numbering, attribute order or escaping shows up as a failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "content.h"
#include "html/parse.h"

namespace inkfold::kepub {
namespace {

// Binary mode keeps line endings as they are on disk, which the exact golden comparison needs. A
// path that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The braces are, from the outside in, the settings, their vector and its single style. The views
// are copied explicitly because std::string has no implicit conversion from std::string_view.
const ContentSettings kHyphenate{{{std::string(kHyphenateClass), std::string(kHyphenateStyle)}}};

// A cut needs both a terminal and a space, so "3.14 is pi" stays whole. One straight closing quote
// may stand between them, but two may not: the case with a doubled quote gives one piece. A run of
// white space stays with the sentence before it, and a run of full-width terminals is cut only
// after its last one.
TEST(SplitSentences, Boundaries) {
  struct Case {
    std::string text;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"One. Two three? Four", {"One. ", "Two three? ", "Four"}},
      {"He said \"Hi.\" Then", {"He said \"Hi.\" ", "Then"}},
      {"3.14 is pi", {"3.14 is pi"}},
      {"Wait\u2026 what", {"Wait\u2026 what"}},
      {"Stop.\"\" Go", {"Stop.\"\" Go"}},
      {"", {""}},
      {"  lead. ", {"  lead. "}},
      {"Why?! \u201CNo.\u201D\n\tYes.. ok", {"Why?! ", "\u201CNo.\u201D\n\t", "Yes.. ", "ok"}},
      {"A.\u00A0B", {"A.\u00A0B"}},             // a no-break space is not a space here
      {"A.\u2019 .B", {"A.\u2019 ", ".B"}},      // the next sentence may start with a terminal
      {"x. \u00E9t\u00E9", {"x. ", "\u00E9t\u00E9"}},
      {"Wow!Really", {"Wow!Really"}},
      // The full-width stops end a sentence without a space after them.
      {"\u6674\u308C\u3002\u96E8\uFF01\u672C\u5F53\uFF1F\u306F\u3044",
       {"\u6674\u308C\u3002", "\u96E8\uFF01", "\u672C\u5F53\uFF1F", "\u306F\u3044"}},
      {"\u672C\u5F53\uFF1F\uFF01\u3048\u3048", {"\u672C\u5F53\uFF1F\uFF01", "\u3048\u3048"}},
      {"\u300E\u300C\u306F\u3044\u3002\u300D\u300F\u6B21", {"\u300E\u300C\u306F\u3044\u3002\u300D\u300F", "\u6B21"}},
      {"\u7D42\u308F\u308A\u3002 Next", {"\u7D42\u308F\u308A\u3002 ", "Next"}},
      {"\u7D42\u308F\u308A\u3002\n", {"\u7D42\u308F\u308A\u3002\n"}},
      {"x\u3002. y", {"x\u3002. ", "y"}},
      {"\uFF13\uFF0E\uFF11\uFF14", {"\uFF13\uFF0E\uFF11\uFF14"}},  // a full-width full stop in a number
      {"Hi.\u300D Next", {"Hi.\u300D ", "Next"}},                           // a closing bracket after a Latin stop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The pieces are views into c.text, which outlives the comparison because the table does.
    EXPECT_EQ(splitSentences(c.text), c.want);
  }
}

TEST(TransformContent, ChapterGolden) {
  const std::filesystem::path dir = INKFOLD_TESTDATA_DIR;
  auto out = transformContent(readFile(dir / "chapter.xhtml"), kHyphenate);
  // Stops the test here on failure, since the next line dereferences out.
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, readFile(dir / "chapter.kepub.xhtml"));
}

// The body of the transformed document <html><head></head><body>body</body></html>.
std::string transformBody(std::string_view body) {
  auto out = transformContent("<html><head></head><body>" + std::string(body) + "</body></html>", {});
  EXPECT_TRUE(out) << out.error().message();
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded above
  // and this return avoids dereferencing an error.
  if (!out) return "";
  // Matches only a body tag without attributes, as the one built above; the 6 below is the length
  // of this tag.
  std::size_t from = out->find("<body>");
  std::size_t to = out->rfind("</body>");
  return out->substr(from + 6, to - from - 6);
}

// The id is paragraph dot sentence, as in "2.1". The content is inserted unescaped, so callers
// pass it the way the output spells it, for example "x &amp; y".
std::string span(std::string_view id, std::string_view content) {
  return "<span class=\"koboSpan\" id=\"kobo." + std::string(id) + "\">" + std::string(content) + "</span>";
}

std::string wrapped(std::string_view inner) {
  return "<div id=\"book-columns\"><div id=\"book-inner\">" + std::string(inner) + "</div></div>";
}

// The first number rises at a paragraph, list, heading or image, and the second restarts at 1. In
// the list case ul opens paragraph 1, li and blockquote leave it alone, so C is 1.3, and h2 opens
// 2.1. In the replacement character case the output loses the character, yet "A. B" stays one
// span: the cut is decided while it still separates the stop from the space.
TEST(TransformContent, SpansAndWrappers) {
  struct Case {
    std::string name;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"white space is a sentence inside p only", "<p> </p><div> </div>",
       wrapped("<p>" + span("1.1", " ") + "</p><div> </div>")},
      {"text before any paragraph is paragraph 0", "<div>A. B.</div><p>C</p>",
       wrapped("<div>" + span("0.1", "A. ") + span("0.2", "B.") + "</div><p>" + span("1.1", "C") + "</p>")},
      {"an image starts a paragraph", "<p>A <img src=\"x.png\"/> B</p>",
       wrapped("<p>" + span("1.1", "A ") + span("2.1", "<img src=\"x.png\"/>") + span("2.2", " B") + "</p>")},
      {"list items, quotes and divisions continue the paragraph",
       "<ul><li>A</li><li>B</li></ul><blockquote>C</blockquote><h2>D</h2>",
       wrapped("<ul><li>" + span("1.1", "A") + "</li><li>" + span("1.2", "B") + "</li></ul><blockquote>" +
               span("1.3", "C") + "</blockquote><h2>" + span("2.1", "D") + "</h2>")},
      {"preformatted text, media and math get no spans",
       "<pre>a. b.</pre><video>v.</video><audio>a</audio><p>c</p>",
       wrapped("<pre>a. b.</pre><video>v.</video><audio>a</audio><p>" + span("1.1", "c") + "</p>")},
      {"a replacement character still separates nothing", "<p>A.\xEF\xBF\xBD B</p>",
       wrapped("<p>" + span("1.1", "A. B") + "</p>")},
      {"existing koboSpans stop new ones", "<p><span class=\"x koboSpan\">A. B.</span></p>",
       wrapped("<p><span class=\"x koboSpan\">A. B.</span></p>")},
      {"existing wrappers are kept", "<div id=\"book-columns\"><div id=\"book-inner\"><p>A</p></div></div>",
       wrapped("<p>" + span("1.1", "A") + "</p>")},
      {"only the inner wrapper is not enough", "<div id=\"book-inner\"><p>A</p></div>",
       wrapped("<div id=\"book-inner\"><p>" + span("1.1", "A") + "</p></div>")},
      {"a self-closed element closes at once", "<p>A<a id=\"n\"/>B</p><div/><p>C</p>",
       wrapped("<p>" + span("1.1", "A") + "<a id=\"n\"></a>" + span("1.2", "B") + "</p><div></div><p>" +
               span("2.1", "C") + "</p>")},
      {"script, svg and math get what XML needs",
       "<script>1</script><svg><image xlink:href=\"a.png\"/></svg><svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"
       "<math><mi>x</mi></math>",
       wrapped("<script type=\"text/javascript\">1</script><svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"a.png\"></image></svg>"
               "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"
               "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>")},
      {"escapes in text and values", "<p title=\"a&quot;b'\">x &amp; &lt;y&gt;\r\xC2\xA0</p>",
       wrapped("<p title=\"a&#34;b&#39;\">" + span("1.1", "x &amp; &lt;y&gt;\n&#160;") + "</p>")},
  };
  for (const Case& c : cases) {
    // Names the failing row, as EXPECT_EQ lets the loop go on to the others.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transformBody(c.body), c.want);
  }
}

// A declared charset other than UTF-8 is replaced. The value with an unquoted space in q comes out
// unchanged, while the quoted one is rewritten in lower case with charset ahead of q. Added styles
// follow the document's own, the built-in one first, and even an empty body gets both wrappers.
TEST(TransformContent, HeadGetsUtf8AndStyles) {
  auto out = transformContent(
      "<html><head><meta charset=\"iso-8859-1\"/><meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=ISO-8859-1\"/><meta http-equiv=\"content-type\" content=\"text/html; "
      "charset=UTF-8; q=a b\"/><meta http-equiv=\"content-type\" content='Text/HTML; Q=\"a b\"; "
      "charset=latin1'/><style>p{}</style></head><body dir=\"auto\"></body></html>",
      {{{"one", "a{}"}, {"two", "b{}"}}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out,
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta charset=\"UTF-8\"/>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>"
            "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8; q=a b\"/>"
            "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8; q=&#34;a b&#34;\"/>"
            "<style type=\"text/css\">p{}</style>"
            "<style type=\"text/css\" class=\"kobostylehacks\">div#book-inner { margin-top: 0; margin-bottom: 0;}</style>"
            "<style type=\"text/css\" class=\"one\">a{}</style><style type=\"text/css\" class=\"two\">b{}</style>"
            "</head><body dir=\"auto\"><div id=\"book-columns\"><div id=\"book-inner\"></div></div></body></html>");
}

TEST(TransformContent, ParseFailure) {
  std::string deep;
  // The depth must stay above the parser's limit for this test to reach the error; the divisions
  // are left open because nesting alone matters.
  for (int i = 0; i < 6000; ++i) deep += "<div>";
  auto out = transformContent("<html><body>" + deep + "</body></html>", {});
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().message().starts_with("parse html: ")) << out.error().message();
  // Looks through the "parse html: " wrapping, so the cause must be kept as an error and not just
  // as text.
  EXPECT_TRUE(core::is(out.error(), html::ErrTooComplex));
}

}  // namespace
}  // namespace inkfold::kepub
