/*
 * Pins down the module's observable behaviour: which texts count as well-formed and where faults
 * are reported, the exact bytes of both escaping styles, the writer's line layout and the node
 * list of the reader. The writer tests compare whole outputs, so a change in indent, line feeds or
 * empty forms shows up at once. Expected reasons include expat's own message texts, so those cases
 * also depend on its wording.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "xml/check.h"
#include "xml/escape.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace inkfold::xml {
namespace {

// Covers both quote styles, the five predefined entities, decimal and hexadecimal references, a
// prolog with a DOCTYPE, multi-byte characters and CDATA.
TEST(WellFormed, Accepts) {
  for (std::string_view text : {
           "<div/>",
           "<div><p a=\"1\" b='2'>x &amp; &lt; &gt; &quot; &apos; &#65; &#x42;</p><br/></div>",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html><!-- c --><?pi x?></html>\n",
           "<div>\xC2\xA0no-break space and \xF0\x9F\x98\x80</div>",
           "<a:b xmlns:a=\"urn:x\"><![CDATA[<raw>]]></a:b>",
       }) {
    SCOPED_TRACE(text);
    auto r = WellFormed(text);
    EXPECT_TRUE(r) << r.error().message();
  }
}

// Columns are 1-based bytes of the token where expat stops. In the first case "<div>" takes
// columns 1 to 5 and "a" column 6, so the backspace is at 7. In the mismatched tag case the
// position is that of the name after "</", at 11, and for a missing root or end tag it is just
// past the end of the text.
TEST(WellFormed, RefusesWithPosition) {
  const struct {
    std::string_view text;
    std::size_t line, column;
    std::string_view reason;
  } cases[] = {
      {"<div>a\bb</div>", 1, 7, "not well-formed (invalid token)"},
      {"<div>\n&nbsp;</div>", 2, 1, "undefined entity"},
      {"<div><p></div>", 1, 11, "mismatched tag"},
      {"<div a=1></div>", 1, 8, "not well-formed (invalid token)"},
      {"<div>", 1, 6, "no element found"},
      {"", 1, 1, "no element found"},
      {"<a/><b/>", 1, 5, "junk after document element"},
      {"<div>\xFF</div>", 1, 6, "not well-formed (invalid token)"},
      {"<!DOCTYPE d [<!ENTITY e \"x\">]><d>&e;</d>", 1, 25, "entity declarations are not allowed"},
      {"<!DOCTYPE d SYSTEM \"d.dtd\"><d>&e;</d>", 1, 31, "undefined entity \"e\""},
  };
  // The two undefined entity reasons differ by origin: without a DTD expat itself fails, while
  // with an external one the skipped-entity handler supplies the text with the quoted name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = WellFormed(c.text);
    ASSERT_FALSE(r);
    const SyntaxError* err = core::as<SyntaxError>(r.error());
    // Stops the test here on another error type, since the lines below dereference err.
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->reason(), c.reason);
    EXPECT_EQ(err->line(), c.line);
    EXPECT_EQ(err->column(), c.column);
  }
  // The explicit length keeps the null byte in the string: 5 bytes of start tag, the null, 6 bytes
  // of end tag.
  EXPECT_FALSE(WellFormed(std::string("<div>\0</div>", 12)));
  EXPECT_EQ(WellFormed("<div>a\bb</div>").error().message(),
            "XML syntax error on line 1, column 7: not well-formed (invalid token)");
}

// Deep nesting must not exhaust the stack, and long text must survive being fed in pieces. The
// second input is 3 MiB of text plus 7 bytes of tags, so it takes four calls of XML_Parse, the
// last with 7 bytes.
TEST(WellFormed, LargeAndDeepInput) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<b>";
  for (int i = 0; i < 100000; ++i) deep += "</b>";
  EXPECT_TRUE(WellFormed(deep));
  std::string big = "<p>" + std::string(3 << 20, 'x') + "</p>";
  EXPECT_TRUE(WellFormed(big));
  // Lands six characters before the end tag, in the third chunk, so the fault is found only after
  // earlier chunks have succeeded.
  big.insert(big.size() - 10, "\x01");
  EXPECT_FALSE(WellFormed(big));
}

// Three inputs end as U+FFFD for different reasons: \x01 is a control character XML forbids, \xFF
// is not UTF-8, and \xEF\xBF\xBE is valid UTF-8 for U+FFFE, one past the allowed range. The é
// between them is copied.
TEST(Escape, Styles) {
  std::string_view in = "a\"b'c&d<e>f\tg\nh\ri\x01j\xFFk\xC3\xA9\xEF\xBF\xBE";
  EXPECT_EQ(Escape(in, Escaping::kNumeric),
            "a&#34;b&#39;c&amp;d&lt;e&gt;f&#x9;g&#xA;h&#xD;i\xEF\xBF\xBDj\xEF\xBF\xBDk\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(Escape(in, Escaping::kNamed),
            "a&quot;b&apos;c&amp;d&lt;e&gt;f\tg\nh\ri\xEF\xBF\xBDj\xEF\xBF\xBDk\xC3\xA9\xEF\xBF\xBD");
}

TEST(Writer, PackageStyle) {
  Writer w;
  w.Declaration();
  w.Start("package", {{"xmlns", "urn:p"}, {"version", "3.0"}});
  w.Start("metadata");
  w.TextElement("dc:title", {}, "Tom & Jerry's");
  // An empty text takes the empty form of the options, here a start tag and an end tag.
  w.TextElement("dc:language", {}, "");
  w.Empty("item", {{"id", "a\"b"}});
  w.End();
  w.End();
  EXPECT_EQ(w.str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<package xmlns=\"urn:p\" version=\"3.0\">\n"
            "  <metadata>\n"
            "    <dc:title>Tom &amp; Jerry&#39;s</dc:title>\n"
            "    <dc:language></dc:language>\n"
            "    <item id=\"a&#34;b\"></item>\n"
            "  </metadata>\n"
            "</package>\n");
}

TEST(Writer, SelfClosingNamedAndRawPassages) {
  Writer w({.indent = 4, .empty = EmptyForm::kSelfClose, .escaping = Escaping::kNamed});
  w.Start("a");
  w.Empty("b", {{"x", "'"}});
  w.Start("body");
  w.Raw("<p>as is</p>\n");
  // The raw passage ended with a line feed, so Indent::kNone puts the end tag at column 0.
  w.End(Indent::kNone);
  w.End();
  w.End();  // nothing open: no output
  EXPECT_EQ(w.str(), "<a>\n    <b x=\"&apos;\"/>\n    <body>\n<p>as is</p>\n</body>\n</a>\n");
}

// Lines that hold more than one element: a list item with its link, and one
// that nests a list below its link.
TEST(Writer, ElementsOpenedOnTheirLine) {
  Writer w({.indent = 2, .empty = EmptyForm::kSelfClose, .escaping = Escaping::kNumeric});
  w.Start("ol");
  w.Open("li");
  // Inline writes an end tag even though the options ask for self-closing elements.
  w.Inline("a", {{"href", "#a&b"}}, "");
  w.End(Indent::kNone);
  w.Open("li", {{"class", "x"}});
  w.Inline("a", {{"href", "#c"}}, "C<");
  // Ends the line of the open li by hand; without it the nested list's indent and start tag would
  // follow the link on the same line.
  w.Raw("\n");
  w.Start("ol");
  w.Open("li");
  w.Text("t'");
  w.End(Indent::kNone);
  w.End();
  // Closes the outer li, which now stands on a line of its own and so takes the default indent.
  w.End();
  w.End();
  EXPECT_EQ(w.str(),
            "<ol>\n"
            "  <li><a href=\"#a&amp;b\"></a></li>\n"
            "  <li class=\"x\"><a href=\"#c\">C&lt;</a>\n"
            "    <ol>\n"
            "      <li>t&#39;</li>\n"
            "    </ol>\n"
            "  </li>\n"
            "</ol>\n");
}

TEST(Reader, KeepsWhatARewriteNeeds) {
  auto doc = Parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- top -->\n"
      "<package xmlns=\"urn:p\" version=\"3.0\" unique-identifier=\"id\">"
      "<dc:title xmlns:dc=\"urn:dc\">A &amp; <![CDATA[B]]>&#39;</dc:title><item/></package>");
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& top = doc->nodes[0].children;
  // Declaration, comment and root element: the line feeds between them lie outside the root and
  // give no nodes.
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(doc->nodes[top[0]].kind, NodeKind::kProcessingInstruction);
  EXPECT_EQ(doc->nodes[top[0]].name, "xml");
  EXPECT_EQ(doc->nodes[top[0]].text, "version=\"1.0\" encoding=\"UTF-8\"");
  EXPECT_EQ(doc->nodes[top[1]].kind, NodeKind::kComment);
  EXPECT_EQ(doc->nodes[top[1]].text, " top ");
  std::size_t root = doc->Root();
  EXPECT_EQ(root, top[2]);
  const Node& pkg = doc->nodes[root];
  ASSERT_EQ(pkg.attrs.size(), 3u);
  EXPECT_EQ(pkg.attrs[0].name, "xmlns");
  EXPECT_EQ(pkg.attrs[2].name, "unique-identifier");
  EXPECT_EQ(*doc->Attr(root, "version"), "3.0");
  EXPECT_EQ(doc->Attr(root, "nothing"), nullptr);
  ASSERT_EQ(pkg.children.size(), 2u);
  const Node& title = doc->nodes[pkg.children[0]];
  EXPECT_EQ(title.name, "dc:title");
  ASSERT_EQ(title.children.size(), 1u);
  // Text, entity, CDATA section and character reference end up in a single node.
  EXPECT_EQ(doc->nodes[title.children[0]].text, "A & B'");
  // Shows that the end of the title led back to the package before item was added.
  EXPECT_EQ(doc->nodes[pkg.children[1]].parent, root);
}

TEST(Reader, RefusesBrokenXml) {
  auto doc = Parse("<a><b></a>");
  ASSERT_FALSE(doc);
  EXPECT_NE(core::as<SyntaxError>(doc.error()), nullptr);
}

}  // namespace
}  // namespace inkfold::xml
