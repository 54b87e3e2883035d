// The HTML and polyglot XHTML serializers.
#include <gtest/gtest.h>

#include "html/html.h"

namespace inkfold::html {
namespace {

// Renders each child of body as its own top node, all into the same string, so the expected values
// below hold no html, head or body tags.
std::string bodyHtml(std::string_view markup) {
  auto doc = parseDocument(markup);
  EXPECT_TRUE(doc.has_value());
  std::string out;
  for (const Node* c = doc->body()->firstChild(); c != nullptr; c = c->nextSibling()) {
    EXPECT_TRUE(renderHtml(c, out).has_value());
  }
  return out;
}

// Each input is parsed first, so the tree holds decoded characters and the expected value shows
// only what the serializer escapes. The input &amp;lt; would reach it as the text &lt; and not as
// a bare less-than sign.
TEST(RenderHtml, EscapesTable) {
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"a &amp; b", "a &amp; b"},
      {"it's", "it&#39;s"},
      {"&lt;x&gt;", "&lt;x&gt;"},
      {"say \"hi\"", "say &#34;hi&#34;"},
      {"cr&#13;here", "cr&#13;here"},
      {"no&nbsp;break", "no\u00a0break"},  // no named entities, not even this one
      {"&eacute;t&eacute; &#x1F600;", "\u00e9t\u00e9 \U0001F600"},
      {"<a title='&amp;&lt;&gt;&quot;&#39;&#13;\u00a0'>x</a>",
       "<a title=\"&amp;&lt;&gt;&#34;&#39;&#13;\u00a0\">x</a>"},
  };
  for (const auto& c : cases) {
    // Adds the input to any failure message, since all the cases share one assertion.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bodyHtml(c.in), c.want);
  }
}

// Cases that begin with a body tag need it: without it the parser would put a leading script,
// style or noscript into head, and a leading comment before html, where bodyHtml() does not look.
// The noscript case shows that its content stays raw from parser to output; escaping it would turn
// the ampersand reference into a double one. In the svg case, use is outside the HTML namespace
// and so gets an end tag, while source and img are void.
TEST(RenderHtml, ElementsAndSpecialContent) {
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"<p>a<br>b<img src=x alt=''></p>", "<p>a<br/>b<img src=\"x\" alt=\"\"/></p>"},
      {"<body><script>if (a < b && c) x = '</p>';</script>",
       "<script>if (a < b && c) x = '</p>';</script>"},
      {"<body><style>a > b { content: \"&\" }</style>", "<style>a > b { content: \"&\" }</style>"},
      {"<body><noscript><img src=\"a&amp;b\"></noscript>", "<noscript><img src=\"a&amp;b\"></noscript>"},
      {"<xmp><b>&</b></xmp>", "<xmp><b>&</b></xmp>"},
      {"<textarea>&lt;b&gt;</textarea>", "<textarea>&lt;b&gt;</textarea>"},
      {"<pre>\n\nline</pre>", "<pre>\n\nline</pre>"},  // the parser ate one line feed
      {"<pre>\nline</pre>", "<pre>line</pre>"},
      {"<listing>\n\nx</listing>", "<listing>\n\nx</listing>"},
      {"<body><!--note--><p>x</p>", "<!--note--><p>x</p>"},
      {"<svg viewBox='0 0 1 1'><use xlink:href='#a'/></svg>",
       "<svg viewBox=\"0 0 1 1\"><use xlink:href=\"#a\"></use></svg>"},
      {"<picture><source srcset=a.webp><img src=a.jpg></picture>",
       "<picture><source srcset=\"a.webp\"/><img src=\"a.jpg\"/></picture>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bodyHtml(c.in), c.want);
  }
}

TEST(RenderHtml, RoundTripOfASmallPage) {
  // Already written the way the serializer writes: double quotes, void elements closed with a
  // slash, explicit html, head and body, and no white space between tags. Only for such input can
  // the output equal the source byte for byte.
  constexpr std::string_view kPage =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"/><title>T &amp; U</title>"
      "</head><body><article><h1 class=\"t\">Title</h1><p>One <em>two</em> "
      "<a href=\"/x?a=1&amp;b=2\">three</a>.</p><ul><li>a</li><li>b</li></ul>"
      "<figure><img src=\"p.jpg\" alt=\"\"/><figcaption>cap</figcaption></figure></article>"
      "</body></html>";
  auto doc = parseDocument(kPage);
  ASSERT_TRUE(doc.has_value());
  auto out = renderHtml(doc->root());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, kPage);
  auto again = parseDocument(*out);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(renderHtml(again->root()).value(), kPage);
}

// The tree is built by hand because the HTML parser never gives br children. The br sits below the
// rendered node, so the error has to come up from inside the walk, after the start tag of p was
// written.
TEST(RenderHtml, VoidElementWithChildrenFails) {
  Document doc;
  Node* br = doc.createElement(Tag::kBr);
  br->appendChild(doc.createText("x"));
  Node* p = doc.createElement(Tag::kP);
  p->appendChild(br);
  std::string out;
  auto r = renderHtml(p, out);
  ASSERT_FALSE(r.has_value());
  // The error is wrapped with the element's name added, so the kind is tested with core::is and
  // the full text separately.
  EXPECT_TRUE(core::is(r.error(), ErrVoidContent));
  EXPECT_EQ(r.error().message(), "void element has child nodes: <br>");
  EXPECT_FALSE(renderXhtml(p).has_value());
}

// Shows that a document's children are written in order even without an html element, and that a
// carriage return becomes a reference while the line feed after it stays as it is.
TEST(RenderHtml, BuiltTreesAndDoctype) {
  Document doc;
  doc.root()->appendChild(doc.createDoctype("html"));
  Node* p = doc.createElement(Tag::kP);
  doc.root()->appendChild(p);
  p->appendChild(doc.createText("a\r\n<b>"));
  p->appendChild(doc.createComment("c"));
  EXPECT_EQ(renderHtml(doc.root()).value(), "<!DOCTYPE html><p>a&#13;\n&lt;b&gt;<!--c--></p>");
  // A single text as the top node: it is escaped because its parent p is not a raw-text element,
  // and the comment after it is left out because the walk ends at top.
  EXPECT_EQ(renderHtml(p->firstChild()).value(), "a&#13;\n&lt;b&gt;");
}

// Covers the XHTML differences in one page. The html element has xmlns:epub but no plain xmlns, so
// the namespace is added after it; style gains a type. The no-break space becomes a reference in
// the paragraph's text but stays a character in its title attribute. The line feeds around the
// doctype are missing from the expected text because the parser drops white space before html.
TEST(RenderXhtml, PolyglotDifferences) {
  constexpr std::string_view kIn =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>T</title>"
      "<link rel=\"stylesheet\" href=\"../css/style.css\"/><style>p{}</style></head>"
      "<body><p title=\"a\u00a0b\">x\u00a0y &amp; 'z'</p><br/></body></html>";
  auto doc = parseDocument(kIn, ParseMode::kXhtml);
  ASSERT_TRUE(doc.has_value());
  auto out = renderXhtml(doc->root());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html>"
            "<html xmlns:epub=\"http://www.idpf.org/2007/ops\" xmlns=\"http://www.w3.org/1999/xhtml\">"
            "<head><title>T</title><link rel=\"stylesheet\" href=\"../css/style.css\"/>"
            "<style type=\"text/css\">p{}</style></head>"
            "<body><p title=\"a\u00a0b\">x&#160;y &amp; &#39;z&#39;</p><br/></body></html>");
  // The HTML serializer keeps the declaration a comment and the space raw.
  auto html = renderHtml(doc->root());
  EXPECT_NE(html->find("<!--?xml version=\"1.0\" encoding=\"UTF-8\"?-->"), std::string::npos);
  EXPECT_NE(html->find("x\u00a0y"), std::string::npos);
}

// An empty identifier counts as absent. With both present the system one follows after a space
// alone; with only a system one the SYSTEM keyword comes first. An identifier holding a double
// quote is put in single quotes.
TEST(RenderXhtml, DoctypeIdentifiers) {
  struct Case {
    std::string_view pub, sys, want;
  } cases[] = {
      {"", "", "<!DOCTYPE html>"},
      {"-//W3C//DTD XHTML 1.1//EN", "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
       "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"},
      {"", "about:legacy-compat", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">"},
      {"a\"b", "", "<!DOCTYPE html PUBLIC 'a\"b'>"},
  };
  for (const auto& c : cases) {
    Document doc;
    doc.root()->appendChild(doc.createDoctype("html", c.pub, c.sys));
    EXPECT_EQ(renderXhtml(doc.root()).value(), c.want);
  }
}

// Neither attribute may be written twice, and type must stay ahead of class, in the element's own
// order. The html element is rendered without being attached to the document, and the greater-than
// sign stays raw because the text's parent is style.
TEST(RenderXhtml, KeepsExistingNamespaceAndType) {
  Document doc;
  Node* html = doc.createElement(Tag::kHtml);
  html->attrs().push_back({"", "xmlns", "http://www.w3.org/1999/xhtml"});
  Node* style = doc.createElement(Tag::kStyle);
  style->attrs().push_back({"", "type", "text/css"});
  style->attrs().push_back({"", "class", "k"});
  style->appendChild(doc.createText("a>b{}"));
  html->appendChild(style);
  EXPECT_EQ(renderXhtml(html).value(),
            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><style type=\"text/css\" class=\"k\">"
            "a>b{}</style></html>");
}

}  // namespace
}  // namespace inkfold::html
