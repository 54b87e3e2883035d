// Content and Render: the cleaned tree, well-formedness, and hostile pages.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "clean/clean.h"
#include "clean/test_util.h"
#include "core/error.h"
#include "core/format.h"
#include "html/parse.h"
#include "html/render.h"
#include "text/space.h"
#include "xml/check.h"

namespace inkfold::clean {
namespace {

using testing::fragment;
using testing::inner;
using testing::page;
using testing::placeholders;

// A PNG data: address that Content passes on unchanged. It stands against two other data: sources
// in the first table that are dropped together with their img: one of type image/avif, and one
// whose base64 text is just "AAA".
constexpr const char* kPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==";

// Runs Content without Prepare, so an input that needs a hidden image source has to carry it as a
// placeholder address already. A failure is reported here and also returned as "<failed>", which
// no expected value equals; the caller's comparison then fails too, and body is not read from a
// result that holds an error.
std::string cleaned(std::string_view markup) {
  auto fr = fragment(markup);
  auto tree = Content(fr.body, page());
  EXPECT_TRUE(tree) << tree.error().message();
  return tree ? inner(tree->body) : "<failed>";
}

TEST(Content, CleansExtractedContent) {
  // Used for placeholder addresses that carry no source: the prefix followed by "****.png", and by
  // ".png" alone. Both pictures go, but the figure built around the first one stays behind empty,
  // while the paragraph around the second keeps its text.
  std::string prefix(kPlaceholderPrefix);
  struct Case {
    // std::string rather than const char*, because some rows are joined at run time from prefix or
    // kPng and the table has to own the result.
    std::string in, want;
  } cases[] = {
      {R"~(<p>Text <a href="javascript:alert(1)">bad</a> and <a href="/rel" class="x">rel</a></p>)~",
       R"(<p>Text bad and <a href="https://example.com/rel">rel</a></p>)"},
      {R"(<p><a href="/x/mailto:me@example.org">mail</a></p>)", R"(<p><a href="mailto:me@example.org">mail</a></p>)"},
      {R"(<img src="[[https://example.com/a.jpg]]" alt="A" class="wide" srcset="a.jpg 2x">)",
       R"(<figure><img src="https://example.com/a.jpg" alt="A"/></figure>)"},
      {R"(<p>a <img src="https://example.com/kept.jpg"> b</p>)", R"(<p>a <img src="https://example.com/kept.jpg"/> b</p>)"},
      {"<div><img src=\"" + prefix + "****.png\" alt=\"x\"></div><p><img src=\"" + prefix + ".png\">t</p>",
       R"(<div><figure></figure></div><p>t</p>)"},
      {std::string(R"(<div><img src="[[)") + kPng + "]]\"></div>",
       std::string(R"(<div><figure><img src=")") + kPng + "\"/></figure></div>"},
      {R"(<img src="[[data:image/avif;base64,AAAA]]"><img src="[[data:image/png;base64,AAA]]">)", ""},
      {R"(<figure><img src="[[https://example.com/a.jpg]]"><p><i>The <b>cap</b></i></p></figure>)",
       R"(<figure><img src="https://example.com/a.jpg"/><figcaption>The <b>cap</b></figcaption></figure>)"},
      {R"(<h1>T</h1><section><h3 id="s">S</h3><p>x</p></section>)", R"(<h2>T</h2><h4>S</h4><p>x</p>)"},
      {"<div><code>a\n  b</code></div><p><code>x\ny</code></p>",
       "<div><pre><code>a\n  b</code></pre></div><p><code>x\ny</code></p>"},
      {R"(<p>a<script>alert(1)</script><iframe src="https://x"></iframe>b</p><article><p>c</p></article>)",
       R"(<p>ab</p><p>c</p>)"},
      {R"(<p lang="english" dir="RTL">a</p><p lang="en-US">b</p><table><tr><td colspan="01">c</td></tr></table>)",
       R"(<p>a</p><p lang="en-US">b</p><table><tbody><tr><td>c</td></tr></tbody></table>)"},
      {"<p>a<p>\u25B6 Video: <a href=\"https://vimeo.com/1\">v</a></p>b</p>",
       "<p>a</p><p>\u25B6 Video: <a href=\"https://vimeo.com/1\">v</a></p>b"},
      {R"(<p> </p><ul><li><br></li></ul><p><!-- gone --></p>)", "<ul></ul>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The inputs write a picture's address as [[address]]; placeholders() rewrites these marks
    // before Content sees the markup, so the expected side shows the plain address again.
    EXPECT_EQ(cleaned(placeholders(c.in)), c.want);
  }
}

// A small picture among the words of a line keeps the size it declares, in
// a style the reader follows; a picture that stands as a block of its own,
// or declares a large size, is sized by the style sheet as before.
TEST(Content, SmallPicturesInALineKeepTheirSize) {
  // The sized rows fix the limits from both sides: a width of 400 still gets a style and 1200 does
  // not, a height of 50 does and 201 does not. One side over its limit is enough to lose the
  // style, as 100 by 201 shows. A height alone gives a style with a height alone, and "50%" counts
  // as no size. The same 88 by 31 picture gets a style after the word "Badge" but a figure when it
  // is alone in its li.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {R"(<p>Made by <img src="[[https://example.com/logo.png]]" width="150" height="50" alt="Acme"> since 1990.</p>)",
       R"(<p>Made by <img src="https://example.com/logo.png" alt="Acme" style="width: 150px; height: 50px"/>)"
       R"( since 1990.</p>)"},
      {R"(<p>See <a href="/x"><em><img src="[[https://example.com/i.png]]" height="16px"></em></a> here</p>)",
       R"(<p>See <a href="https://example.com/x"><em><img src="https://example.com/i.png" style="height: 16px"/></em>)"
       R"(</a> here</p>)"},
      {R"(<p>x <img src="[[https://example.com/f.png]]" width="400" height="20"> y</p>)",
       R"(<p>x <img src="https://example.com/f.png" style="width: 400px; height: 20px"/> y</p>)"},
      {R"(<ul><li>Badge <img src="[[https://example.com/b.png]]" width="88" height="31"></li></ul>)",
       R"(<ul><li>Badge <img src="https://example.com/b.png" style="width: 88px; height: 31px"/></li></ul>)"},
      // Blocks of their own.
      {R"(<p><img src="[[https://example.com/logo.png]]" width="150" height="50"></p>)",
       R"(<p><img src="https://example.com/logo.png"/></p>)"},
      {R"(<ul><li><img src="[[https://example.com/b.png]]" width="88" height="31"></li></ul>)",
       R"(<ul><li><figure><img src="https://example.com/b.png"/></figure></li></ul>)"},
      {R"(<div><img src="[[https://example.com/d.png]]" width="100" height="40"><p>Text</p></div>)",
       R"(<div><figure><img src="https://example.com/d.png"/></figure><p>Text</p></div>)"},
      {R"(<figure><img src="[[https://example.com/f.png]]" width="100" height="50"><p><i>Cap</i></p></figure>)",
       R"(<figure><img src="https://example.com/f.png"/><figcaption>Cap</figcaption></figure>)"},
      // Too large for a line, or no size of its own.
      {R"(<p>Big <img src="[[https://example.com/p.jpg]]" width="1200" height="80"> photo</p>)",
       R"(<p>Big <img src="https://example.com/p.jpg"/> photo</p>)"},
      {R"(<p>Tall <img src="[[https://example.com/p.jpg]]" width="100" height="201"> photo</p>)",
       R"(<p>Tall <img src="https://example.com/p.jpg"/> photo</p>)"},
      {R"(<p>Unsized <img src="[[https://example.com/p.jpg]]" width="50%"> photo</p>)",
       R"(<p>Unsized <img src="https://example.com/p.jpg"/> photo</p>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleaned(placeholders(c.in)), c.want);
  }
}

// Whatever takes an element out of the text, unwrapping it or removing it,
// leaves the words on either side as far apart as they were; and it puts no
// blank where the page had none.
TEST(Content, KeepsWordsApart) {
  // The pairs mix elements that may stay in the tree, such as em and span, with ones that are not
  // allowed there, such as font and x-tag, and links with no address, a refused one and a good
  // one. The expected words are the same for each pair, whether the element is kept, unwrapped or
  // removed.
  struct Element {
    const char* open;
    const char* close;
  } elements[] = {
      {"<em>", "</em>"},       {"<strong>", "</strong>"},   {"<b>", "</b>"},     {"<i>", "</i>"},
      {"<span>", "</span>"},   {"<font>", "</font>"},       {"<u>", "</u>"},     {"<small>", "</small>"},
      {"<a>", "</a>"},         {"<a href=\"javascript:x()\">", "</a>"},      {"<x-tag>", "</x-tag>"},
      {"<a href=\"/more\">", "</a>"},                        {"<mark>", "</mark>"},
  };
  for (const Element& e : elements) {
    SCOPED_TRACE(e.open);
    // The element holds a single blank and nothing else, so a pass that drops empty elements is
    // tempted to drop the blank with it.
    const std::string tag = std::string(e.open) + " " + e.close;
    // In the first form the blank inside the element is the one thing between the words, and
    // losing it would give "New Yorkerstory". The other two have blanks outside as well, where
    // losing the inner one does no harm.
    for (const char* markup : {"<p>New Yorker%sstory</p>", "<p>New Yorker %s story</p>", "<p>New Yorker %sstory</p>"}) {
      SCOPED_TRACE(markup);
      auto fr = fragment(core::format(markup, {tag}));
      auto tree = Content(fr.body, page());
      ASSERT_TRUE(tree);
      // Runs of blanks are folded before comparing, because the second form may keep up to three
      // in a row. The test asks whether the words are parted, not by how many blanks.
      EXPECT_EQ(text::collapseSpace(html::text(tree->body)), "New Yorker story");
    }
    // An element with words in it joins them to their neighbours as before.
    auto fr = fragment(std::string("<p>New") + e.open + "er" + e.close + "story</p>");
    auto tree = Content(fr.body, page());
    ASSERT_TRUE(tree);
    // Compared without folding, since no blank belongs here at all: one added at the front edge of
    // the element would give "New erstory".
    EXPECT_EQ(html::text(tree->body), "Newerstory");
  }
  // A sharing button is removed, not unwrapped.
  for (const char* markup : {"<p><b>Read</b><a href=\"/s\">Share this</a><i>on.</i></p>",
                             "<p><b>Read</b> <span>Bookmark and Share</span><i>on.</i></p>",
                             "<p><b>Read</b><img src=\"https://example.com/s.gif\" alt=\"Share\"><i>on.</i></p>"}) {
    // These buttons are found by their words. "Share this" leads to the page's own host, so
    // isShareLink turns it down, but isShareText accepts it: "share" is a verb and "this" is on
    // the word list. Bold and italic neighbours are not text siblings, so standsApart holds as
    // well.
    SCOPED_TRACE(markup);
    auto fr = fragment(markup);
    auto tree = Content(fr.body, page());
    ASSERT_TRUE(tree);
    // The first and third rows have no blank between "Read" and "on.", so the removal itself must
    // leave one behind; otherwise the text would be "Readon.".
    EXPECT_EQ(text::collapseSpace(html::text(tree->body)), "Read on.");
  }
}

// Links to places on the article's own page stay inside the chapter when
// their target does; the targets keep one id each, in a form XML accepts.
TEST(Content, LinksWithinThePage) {
  // Must be the address that page() returns. A link whose target is missing is expected as this
  // address plus its fragment, for example self + "#gone".
  const std::string self = "https://example.com/news/story.html";
  struct Case {
    const char* name;
    // The renaming rows can be followed by hand. "fn:1" becomes "fn-1" because a colon is not
    // allowed, "2" becomes "n2" because an XML name cannot begin with a digit, and the page's own
    // "fn-1" then finds its name taken and becomes "fn-1-2". In "café" the last letter is two
    // bytes of UTF-8, and each turns into a hyphen: "caf--".
    std::string in, want;
  } cases[] = {
      {"note and its way back",
       R"(<p>Claim<sup id="r1"><a href="#n1">1</a></sup>.</p><ol><li id="n1">Source. <a href="#r1">↩</a></li></ol>)",
       R"(<p>Claim<sup id="r1"><a href="#n1">1</a></sup>.</p><ol><li id="n1">Source. <a href="#r1">↩</a></li></ol>)"},
      {"the page's own address", "<p><a href=\"" + self + "#n1\">1</a></p><p id=\"n1\">Note</p>",
       R"(<p><a href="#n1">1</a></p><p id="n1">Note</p>)"},
      {"a target that is not there", R"(<p><a href="#gone">x</a> <a href="#">top</a></p>)",
       "<p><a href=\"" + self + "#gone\">x</a> <a href=\"" + self + "#\">top</a></p>"},
      {"another page's fragment", R"(<p id="n1"><a href="/other.html#n1">x</a></p>)",
       R"(<p><a href="https://example.com/other.html#n1">x</a></p>)"},
      {"ids no link wants go", R"(<div id="main"><p id="p1">x</p></div>)", "<div><p>x</p></div>"},
      {"ids that XML refuses are renamed",
       R"(<a href="#fn:1">1</a><a href="#2">2</a><a href="#fn-1">3</a>)"
       R"(<p id="fn:1">a</p><p id="2">b</p><p id="fn-1">c</p>)",
       R"(<a href="#fn-1">1</a><a href="#n2">2</a><a href="#fn-1-2">3</a>)"
       R"(<p id="fn-1">a</p><p id="n2">b</p><p id="fn-1-2">c</p>)"},
      {"the first of two equal ids", R"(<a href="#n">x</a><p id="n">first</p><p id="n">second</p>)",
       R"(<a href="#n">x</a><p id="n">first</p><p>second</p>)"},
      {"an anchor's name", R"(<a href="#old">x</a><p><a name="old"></a>Old note</p><a name="unused"></a>)",
       R"(<a href="#old">x</a><p><a id="old"></a>Old note</p>)"},
      {"an id before a name", R"(<a href="#t">x</a><a name="t">name</a><span id="t">id</span>)",
       R"(<a href="#t">x</a>name<span id="t">id</span>)"},
      {"encoded fragments", "<a href=\"#caf%C3%A9\">x</a><p id=\"caf\u00E9\">y</p>",
       R"(<a href="#caf--">x</a><p id="caf--">y</p>)"},
      {"a section's id moves to its first child",
       R"(<a href="#s2">two</a><section id="s2"><h2>Two</h2></section>)",
       R"(<a href="#s2">two</a><h2 id="s2">Two</h2>)"},
      {"a target removed as empty", R"(<a href="#e">x</a><p id="e"><br></p>)",
       "<a href=\"" + self + "#e\">x</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No row hides an image source, so placeholders() is not needed. The last row also fixes an
    // order: the link falls back to the full address because its target was dropped as empty, so
    // links cannot be settled before empty blocks are gone.
    EXPECT_EQ(cleaned(c.in), c.want);
  }
}

TEST(Content, PassesParserErrorsOn) {
  // The tree is built node by node because the error has to arise inside Content, when it parses
  // its own serialized markup again. Parsing such deep markup in the test would meet the limit too
  // early.
  html::Document doc;
  html::Node* root = doc.createElement(html::Tag::kDiv);
  html::Node* n = root;
  for (int i = 0; i < 100000; ++i) {
    html::Node* next = doc.createElement(html::Tag::kDiv);
    n->appendChild(next);
    // Moving n down each time makes a chain 100000 levels deep; without this step the elements
    // would be siblings and the depth limit would not be reached.
    n = next;
  }
  auto tree = Content(root, page());
  ASSERT_FALSE(tree);
  EXPECT_TRUE(core::is(tree.error(), html::ErrTooComplex)) << tree.error().message();

  // An HTML parser never puts a child into br, which is a void element, so this shape can only be
  // made by hand. The serializer has no way to write it and reports ErrVoidContent.
  html::Node* br = doc.createElement(html::Tag::kBr);
  br->appendChild(doc.createText("x"));
  html::Node* holder = doc.createElement(html::Tag::kDiv);
  // br goes below a div because Content reads the children of the node it is given; passed as the
  // root itself, br would not be written out.
  holder->appendChild(br);
  auto bad = Content(holder, page());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::is(bad.error(), html::ErrVoidContent));
}

TEST(Render, WritesTheChildren) {
  auto fr = fragment("<p>a\u00A0b<br>&amp;</p><img src=\"https://e.com/x?a=1&amp;b=2\" alt='\"'>");
  auto out = Render(fr.body);
  ASSERT_TRUE(out) << out.error().message();
  // The no-break space stays a raw character, since &nbsp; is not one of XML's predefined
  // entities. br and img are closed with "/>", and the double quote in alt becomes a numeric
  // reference because the value is written between double quotes.
  EXPECT_EQ(*out, "<p>a\u00A0b<br/>&amp;</p><img src=\"https://e.com/x?a=1&amp;b=2\" alt=\"&#34;\"/>");

  html::Document doc;
  // An empty body is a success with empty markup, although WellFormed refuses an empty text when
  // called directly.
  auto empty = Render(doc.createElement(html::Tag::kBody));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST(Render, RefusesWhatXmlCannotHold) {
  // HTML parsing keeps the characters named by these references, so they reach the tree, but XML
  // 1.0 allows none of them, not even as references. The last row puts one into an attribute
  // value, which has to be checked like text.
  for (const char* markup : {"<p>a&#8;b</p>", "<p>&#1;</p>", "<p>&#xFFFE;</p>", "<img alt=\"&#x1B;\">"}) {
    SCOPED_TRACE(markup);
    auto fr = fragment(markup);
    auto out = Render(fr.body);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().message().starts_with("cleaned content is not well-formed XHTML: XML syntax error on line 1"))
        << out.error().message();
    // The prefix wraps the XML reader's error instead of replacing it, so callers can still get at
    // the xml::SyntaxError underneath.
    EXPECT_NE(core::as<xml::SyntaxError>(out.error()), nullptr);
  }
  // The parser turns raw control characters into U+FFFD; a tree built
  // otherwise may still hold one.
  html::Document doc;
  html::Node* body = doc.createElement(html::Tag::kBody);
  // "\b" is the C++ escape for U+0008, the same character as &#8; in the loop above, here placed
  // in the tree without a parser.
  body->appendChild(doc.createText("back\bspace"));
  auto out = Render(body);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().message().starts_with("cleaned content is not well-formed XHTML: ")) << out.error().message();
}

TEST(Render, DeepTrees) {
  html::Document doc;
  html::Node* root = doc.createElement(html::Tag::kBody);
  html::Node* n = root;
  // The same depth that makes Content fail with ErrTooComplex has to pass here, because Render
  // does not build a tree from its markup. Work done per level on the call stack would be at risk
  // of running out at this depth.
  for (int i = 0; i < 100000; ++i) {
    html::Node* next = doc.createElement(i % 2 ? html::Tag::kDiv : html::Tag::kBlockquote);
    n->appendChild(next);
    n = next;
  }
  n->appendChild(doc.createText("deep"));
  auto out = Render(root);
  ASSERT_TRUE(out) << out.error().message();
  // A blockquote's two tags take 12 + 13 = 25 bytes and a div's 5 + 6 = 11. Half of the 100000
  // levels are of each kind, and "deep" adds 4, so the markup is 1800004 bytes long.
  EXPECT_EQ(out->size(), 50000u * (25 + 11) + 4);
}

TEST(WellFormed, IsStrictXml) {
  EXPECT_TRUE(WellFormed("<div><p>a &amp; &#233; &#xE9;</p><br/></div>"));
  // In order: an entity outside the five predefined ones, an element left open inside another, an
  // attribute value without quotes, an element never closed, a wrong end tag, and a text with no
  // root element.
  for (const char* bad : {"<div>&nbsp;</div>", "<div><br></div>", "<div a=b></div>", "<div>", "<a></b>", ""}) {
    SCOPED_TRACE(bad);
    auto r = WellFormed(bad);
    ASSERT_FALSE(r);
    EXPECT_NE(core::as<xml::SyntaxError>(r.error()), nullptr);
  }
}

// Everything a cleaned tree may hold.
const std::set<std::string>& allowedElements() {
  // Wider than what Content produces in one place: h1 is listed although headings are moved below
  // it, so this check says nothing about that move. An element newly allowed by the sanitizer has
  // to be added here too.
  static const std::set<std::string> names{
      "p",     "h1",  "h2",  "h3",    "h4",    "h5",         "h6",   "blockquote", "pre",  "code", "em",
      "strong", "b",  "i",   "u",     "s",     "sub",        "sup",  "small",      "abbr", "cite", "q",
      "ul",    "ol",  "li",  "dl",    "dt",    "dd",         "table", "thead",     "tbody", "tfoot", "tr",
      "th",    "td",  "hr",  "br",    "span",  "div",        "aside", "figure",    "figcaption", "a", "img",
      "caption", "del", "ins", "kbd", "mark", "footer"};
  return names;
}

void expectSafe(const html::Node* body) {
  html::walk(body, [body](const html::Node* n) {
    // body is the container and not part of the article; its name is not in the set, so it would
    // fail the next check.
    if (n == body) return;
    EXPECT_TRUE(allowedElements().contains(n->name())) << "element " << n->name();
    // The name alone is not enough: an "a" inside an svg has an allowed name but belongs to
    // another namespace.
    EXPECT_EQ(n->ns(), html::Namespace::kHtml) << n->name();
    for (const html::Attribute& a : n->attrs()) {
      EXPECT_TRUE(a.ns.empty()) << a.ns << ":" << a.key;
      EXPECT_FALSE(a.key.starts_with("on")) << a.key;
      // "style" is left out, although Content writes one for a small picture in a line of text. A
      // page with such a picture added to the list below would therefore fail here.
      static const std::set<std::string> keys{"href",  "src",   "alt",   "title", "colspan", "rowspan", "lang",
                                              "dir",   "id",    "start", "reversed", "type", "value"};
      EXPECT_TRUE(keys.contains(a.key)) << a.key;
      if (a.key != "href" && a.key != "src") continue;
      std::string scheme = url::SchemeOf(a.value);
      // Links are absolute by now, so a relative address, whose scheme is empty, fails as well.
      // Only a fragment may do without a scheme, and data: passes only as the src of an img with
      // an image type.
      EXPECT_TRUE(scheme == "http" || scheme == "https" || scheme == "mailto" || a.value.starts_with('#') ||
                  (scheme == "data" && n->name() == "img" && a.key == "src" && a.value.starts_with("data:image/")))
          << a.key << "=" << a.value;
    }
  });
  // No comment survives either.
  for (const html::Node* n = body->firstChild(); n != nullptr;) {
    // This second loop visits nodes of each type in document order, going down first and then to
    // the next sibling, without recursion.
    EXPECT_NE(n->type(), html::NodeType::kComment);
    if (n->firstChild() != nullptr) {
      n = n->firstChild();
      continue;
    }
    while (n != body && n->nextSibling() == nullptr) n = n->parent();
    // The climb stops at a node with a next sibling or at body. Reaching body ends the loop; going
    // on to its sibling would leave the tree being checked.
    n = n == body ? nullptr : n->nextSibling();
  }
}

// Hostile pages in the spirit of the public XSS filter-evasion lists, run
// through the whole cleaning path: parse, Prepare, Content, Render.
TEST(Hostile, NothingActiveSurvives) {
  // Each entry is a page of its own. Rows that contain a closing parenthesis followed by a quote
  // need the R"~( form, since the plain form would end there. The row with the quoted fragment is
  // two literals joined into one string: a comma between them would part the link from its target.
  const std::string hostile[] = {
      "<script>alert(1)</script><p>text</p>",
      "<img src=x onerror=alert(1)>",
      "<IMG SRC=javascript:alert('x')><IMG SRC=JaVaScRiPt:alert('x')>",
      R"~(<a href="javascript:alert(1)">a</a><a href="JaVaScRiPt:alert(1)">b</a>)~",
      R"~(<a href="jav&#x09;ascript:alert(1)">tab</a><a href="jav&#x0A;ascript:alert(1)">lf</a><a href="jav	ascript:alert(1)">raw</a>)~",
      R"~(<a href="&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)">dec</a>)~",
      R"~(<a href="&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)">hex</a>)~",
      R"~(<a href=" &#14;  javascript:alert(1)">ctl</a><a href="java&#0;script:alert(1)">nul</a>)~",
      R"~(<a href="vbscript:msgbox(1)">vb</a><a href="VBScript:msgbox(1)">VB</a>)~",
      R"(<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">d</a>)",
      R"(<a href="data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIG9ubG9hZD0iYWxlcnQoMSkiLz4=">svg</a>)",
      R"(<img src="data:text/html,<script>alert(1)</script>"><img src="DATA:TEXT/HTML;base64,PHNjcmlwdD4=">)",
      R"(<iframe src="data:text/html,<script>alert(1)</script>"></iframe><iframe srcdoc="<script>alert(1)</script>"></iframe>)",
      R"~(<body onload=alert(1)><p onmouseover="alert(1)" onclick=alert(1)>x</p>)~",
      R"~(<div style="width: expression(alert(1));background:url(javascript:alert(1))">x</div>)~",
      R"~(<svg onload=alert(1)><script>alert(1)</script><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>)~",
      R"~(<svg><a href="javascript:alert(1)"><circle r="4"></circle>c</a><animate attributeName="href" to="javascript:alert(1)"/></svg>)~",
      R"(<svg><style><img src=x onerror=alert(1)></style></svg><svg><foreignObject><p onclick=x()>f</p></foreignObject></svg>)",
      R"(<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>)",
      R"~(<math href="javascript:alert(1)">m</math><math><maction actiontype="statusline" xlink:href="javascript:alert(1)">x</maction></math>)~",
      R"(<base href="javascript:alert(1)//"><a href="/x">base</a><base href="https://evil.example/">)",
      R"~(<object data="javascript:alert(1)"><p>o</p></object><embed src="javascript:alert(1)"><applet code="x">a</applet>)~",
      R"~(<form action="javascript:alert(1)"><input type="image" src="javascript:alert(1)"><button formaction="javascript:alert(1)">b</button></form>)~",
      R"~(<meta http-equiv="refresh" content="0;url=javascript:alert(1)"><link rel="stylesheet" href="javascript:alert(1)">)~",
      R"~(<table background="javascript:alert(1)"><tr><td background="javascript:alert(1)" colspan="2" onclick="x">t</td></tr></table>)~",
      R"(<img """><script>alert(1)</script>"><img src="https://example.com/a.jpg" alt="&quot;><script>alert(1)</script>">)",
      R"(<p>x</p><!--<script>alert(1)</script>--><!--[if gte IE 4]><script>alert(1)</script><![endif]-->)",
      R"(<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>)",
      R"(<xmp><script>alert(1)</script></xmp><plaintext><script>alert(1)</script>)",
      R"(<template><script>alert(1)</script><p onclick=x()>t</p></template><style>@import 'javascript:alert(1)';</style>)",
      R"~(<a href="http://example.com/" onclick="alert(1)" onmouseover=alert(1) style="x" target="_blank">ok</a>)~",
      R"(<img src=x:alert(alt) onerror=eval(src) alt=0><video poster=javascript:alert(1)></video><audio src=x onerror=alert(1)>)",
      R"(<select><option><iframe></select><iframe src=javascript:alert(1)>)",
      R"(<isindex action=javascript:alert(1) type=image><keygen autofocus onfocus=alert(1)><marquee onstart=alert(1)>m</marquee>)",
      R"~(<a href="https://example.com/" xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="javascript:alert(1)">ns</a>)~",
      R"~(<div><a href="//evil.example/%0Ajavascript:alert(1)">pr</a><a href="\\evil.example\x">bs</a></div>)~",
      R"(<img src="https://source.inkfold.invalid/img/amF2YXNjcmlwdDphbGVydCgxKQ.png"><img src="https://source.inkfold.invalid/img/%%%.png">)",
      R"(<img src="data:image/png;base64,@@@@"><img src="data:image/png;base64,iVBORw0KGgo=?x"><img src="data:image/svg+xml,<svg onload=alert(1)>">)",
      R"~(<img srcset="javascript:alert(1) 2000w, data:text/html,x 3000w" src="vbscript:x"><picture><source srcset="javascript:alert(1)"><img></picture>)~",
      R"(<iframe src="https://www.youtube.com/embed/abcdef" title="<script>alert(1)</script>" onload="x"></iframe>)",
      R"~(<figure><img src="/a.jpg" onerror="x"><figcaption onclick="x()"><div>c<script>alert(1)</script></div></figcaption></figure>)~",
      R"(<a href="mailto:a@example.org?subject=&lt;script&gt;">mail</a><a href="tel:+1555">tel</a><a href="ftp://x/">ftp</a>)",
      R"~(<a href="#&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;">n</a>)~"
      R"~(<p id="&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;">t</p>)~",
      R"~(<a href="#x" onclick="alert(1)">a</a><a id="x" name="javascript:alert(1)" href="javascript:alert(1)">b</a>)~",
  };
  for (const std::string& page_markup : hostile) {
    SCOPED_TRACE(page_markup);
    auto doc = html::parseDocument(page_markup);
    ASSERT_TRUE(doc) << doc.error().message();
    Prepare(*doc, page());
    // Content works on the same document that Prepare has just changed, so doc has to stay alive
    // and the order of the two calls matters.
    auto tree = Content(doc->body(), page());
    ASSERT_TRUE(tree) << tree.error().message();
    expectSafe(tree->body);
    auto out = Render(tree->body);
    ASSERT_TRUE(out) << out.error().message();
    // Escaped text such as "&lt;script" is fine; only a real tag start is refused. This also
    // covers attribute values: an alt text holding "<script>" passes only if its "<" is written
    // escaped.
    EXPECT_EQ(out->find("<script"), std::string::npos) << *out;
    // The div gives the markup the single root XML asks for, as the output may hold several
    // elements or none.
    EXPECT_TRUE(xml::WellFormed("<div>" + *out + "</div>"));
  }
}

TEST(Hostile, ManyEmptyParagraphs) {
  std::string markup;
  for (int i = 0; i < 100000; ++i) markup += "<p></p>";
  markup += "<p>end</p>";
  // The clock starts after the markup is built, so the limit covers parsing, Prepare, Content and
  // Render together.
  auto start = std::chrono::steady_clock::now();
  auto doc = html::parseDocument(markup);
  ASSERT_TRUE(doc);
  Prepare(*doc, page());
  auto tree = Content(doc->body(), page());
  ASSERT_TRUE(tree) << tree.error().message();
  auto out = Render(tree->body);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "<p>end</p>");
  // A step that looks at all remaining siblings for each paragraph it drops would need about
  // 100000 × 100000 / 2 = 5 billion visits. The limit is there to catch that kind of growth, not
  // small changes in speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace inkfold::clean
