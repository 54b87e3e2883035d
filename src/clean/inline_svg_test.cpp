// Inline svg diagrams: which are pictures, the standalone document each
// becomes, and the img that takes its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean/clean.h"
#include "clean/inline_svg.h"
#include "clean/picture_source.h"
#include "clean/test_util.h"
#include "codec/base64.h"
#include "html/parse.h"
#include "xml/check.h"

namespace inkfold::clean {
namespace {

using testing::page;

// The first svg element of a page whose body holds markup.
struct Page {
  explicit Page(std::string_view page) : markup(page) {
    auto parsed = html::parseDocument("<body>" + markup);
    // A constructor cannot use ASSERT_TRUE, which returns from the function. A failed parse leaves
    // svg null, and the tests stop at their own check of it.
    EXPECT_TRUE(parsed);
    if (parsed) doc = std::move(*parsed);
    html::walk(doc.root(), [this](html::Node* n) {
      // Keeps the first match only, so a later svg in the page does not replace it.
      if (svg == nullptr && n->ns() == html::Namespace::kSvg && n->name() == "svg") svg = n;
    });
  }
  // Kept so that a test can parse the same page again after another call has changed its tree.
  std::string markup;
  html::Document doc;
  // Points into doc and is valid only as long as doc holds the tree.
  html::Node* svg = nullptr;
};

// The sizes are worked out before the content is looked at. "100%" is no pixel length, so that row
// falls back to its viewBox, 640 by 480. Width 600 with a 24 by 24 viewBox gives height 600 * 24 /
// 24 = 600, and height 30 with a 400 by 30 viewBox gives width 30 * 400 / 30 = 400. A style width
// of 20px over a 512 square gives 20 by 20, an icon however large its viewBox is.
TEST(InlineSvg, DiagramsAndIcons) {
  struct Case {
    const char* markup;
    bool diagram;
  } cases[] = {
      {R"(<svg width="600" height="300"><rect width="10" height="10"/></svg>)", true},
      {R"(<svg viewBox="0 0 640 480"><path d="M0 0L10 10"/></svg>)", true},
      {R"(<svg width="100%" viewBox="-5,-5, 640,480"><circle r="5"/></svg>)", true},
      {R"(<svg style="width: 200px; height: 100px"><text>t</text></svg>)", true},
      {R"(<svg width="48" height="10"><line x2="48"/></svg>)", true},
      {R"(<svg width="600" viewBox="0 0 24 24"><path/></svg>)", true},
      {R"(<svg height="30" viewBox="0 0 400 30"><path/></svg>)", true},
      {R"(<svg width="300" height="200" viewBox="0 0 1 1"><g><g><image href="x.png"/></g></g></svg>)", true},
      // Icons, by any measure of their size.
      {R"(<svg width="24" height="24"><path d="M0 0"/></svg>)", false},
      {R"(<svg width="47px" height="47"><rect/></svg>)", false},
      {R"(<svg viewBox="0 0 16 16"><path/></svg>)", false},
      {R"(<svg style="width: 20px" viewBox="0 0 512 512"><path/></svg>)", false},
      {R"(<svg width="1em" height="1em" viewBox="0 0 16 16"><path/></svg>)", false},
      // No size at all, nothing of its own to draw, or hidden.
      {R"(<svg><rect width="500" height="500"/></svg>)", false},
      {R"(<svg viewBox="0 0 640"><rect/></svg>)", false},
      {R"(<svg width="200" height="200"><use href="#logo"/></svg>)", false},
      {R"(<svg width="200" height="200" aria-hidden="true"><rect/></svg>)", false},
      {R"(<svg width="200" height="200" style="display: none"><rect/></svg>)", false},
      {R"(<svg width="200" height="200" hidden><rect/></svg>)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    Page p(c.markup);
    ASSERT_NE(p.svg, nullptr);
    // The limit is inclusive and looks at the larger side: 48 by 10 passes, 47 by 47 does not. A
    // viewBox of three numbers counts as none, leaving size 0.
    EXPECT_EQ(isDiagram(p.svg), c.diagram);
  }
}

// The raw strings need the ~ delimiter because url(#g) followed by a quote would end a plain one.
// The page's own xmlns:xlink must be dropped, since the root is given that declaration anyway and
// XML refuses an attribute that occurs twice.
TEST(InlineSvg, StandaloneDocument) {
  Page p(R"~(<svg viewBox="0 0 100 50" width="200" onload="alert(1)" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
         R"~(class="chart"><!-- note --><title>Sales &amp; costs</title><script>alert(1)</script>)~"
         R"~(<style>text { font: 10px serif }</style><defs><linearGradient id="g"><stop offset="0"/></linearGradient>)~"
         R"~(</defs><a xlink:href="#x"><text x="1" y="2" xml:space="preserve">a &lt; b "q"</text></a>)~"
         R"~(<foreignObject><p>html</p></foreignObject><rect width="10" height="5" fill="url(#g)"/></svg>)~");
  ASSERT_NE(p.svg, nullptr);
  auto document = svgDocument(p.svg);
  ASSERT_TRUE(document);
  // Compares the whole text, so attribute order matters and follows the source. Elements without
  // children get an explicit end tag instead of a self-closing one, and quotes in text are escaped
  // just as they are in attributes.
  EXPECT_EQ(*document,
            R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
            R"~(viewBox="0 0 100 50" width="200" class="chart"><title>Sales &amp; costs</title>)~"
            R"~(<style>text { font: 10px serif }</style>)~"
            R"~(<defs><linearGradient id="g"><stop offset="0"></stop></linearGradient></defs><a xlink:href="#x">)~"
            R"~(<text x="1" y="2" xml:space="preserve">a &lt; b &quot;q&quot;</text></a>)~"
            R"~(<rect width="10" height="5" fill="url(#g)"></rect></svg>)~");
}

// Names the HTML tokenizer accepts and XML does not, prefixes XML would not
// know and HTML inside an svg never reach the document: it stays well-formed.
TEST(InlineSvg, DocumentsAreWellFormed) {
  // The first row has names that fail the plain name test, for attributes and for an element. The
  // second has characters that XML 1.0 forbids even as references. In the third, desc lets the
  // HTML parser switch back to HTML, so b and table fall outside the SVG namespace.
  const char* cases[] = {
      R"(<svg width="100" height="100"><rect a"b="1" x="1" 1x="2" foo:bar="3" xmlns:foo="urn:x"/><svg:g/></svg>)",
      R"(<svg width="100" height="100" xmlns="http://example.com/other"><text>&#1;&#xFFFE;</text></svg>)",
      R"(<svg width="100" height="100"><desc><b>bold</b><table><tr><td>x</td></tr></table></desc></svg>)",
      R"(<svg width="100" height="100"><g id="a" id="b"><g></g></g><math><mi>x</mi></math></svg>)",
  };
  for (const char* markup : cases) {
    SCOPED_TRACE(markup);
    Page p(markup);
    ASSERT_NE(p.svg, nullptr);
    auto document = svgDocument(p.svg);
    ASSERT_TRUE(document);
    auto ok = xml::WellFormed(*document);
    // The error is read only in the failing branch, since a successful result holds none.
    EXPECT_TRUE(ok) << *document << "\n" << (ok ? "" : ok.error().message());
  }
}

TEST(InlineSvg, SizeIsCapped) {
  std::string rects;
  // Each rect is written with an end tag and takes 36 bytes in the document, so the hundred add
  // 3600.
  for (int i = 0; i < 100; ++i) rects += R"(<rect width="10" height="10"/>)";
  Page p(R"(<svg width="600" height="300">)" + rects + "</svg>");
  ASSERT_NE(p.svg, nullptr);
  auto whole = svgDocument(p.svg);
  ASSERT_TRUE(whole);
  // A document of exactly limit bytes is accepted; one byte less refuses it.
  EXPECT_TRUE(svgDocument(p.svg, whole->size()));
  EXPECT_FALSE(svgDocument(p.svg, whole->size() - 1));

  // Over a cap a diagram is left as it is, an svg that extraction drops:
  // over its own, or over what the diagrams before it left of the page's.
  Page three(R"(<svg width="600" height="300">)" + rects + R"(</svg><svg width="600" height="300" id="big">)" +
             rects + rects + R"(</svg><svg width="600" height="300">)" + rects + "</svg>");
  // Lists the pictures and the remaining svgs in document order, an svg by its id. An empty entry
  // is therefore an svg without an id that was not replaced.
  auto left = [](const html::Document& doc) {
    std::vector<std::string> out;
    html::walk(doc.root(), [&out](const html::Node* n) {
      if (n->is(html::Tag::kImg)) out.emplace_back("img");
      if (n->ns() == html::Namespace::kSvg && n->name() == "svg") out.emplace_back(html::attr(n, "id"));
    });
    return out;
  };
  // svgsToPictures changes the tree in place, so the first run gets its own parse and three stays
  // untouched for the second.
  Page roomy(three.markup);
  // The "big" svg is 3609 bytes longer than whole, 3600 for its extra rects and 9 for its id, so
  // it breaks the cap of whole plus 100. A refused diagram uses up nothing: the first leaves
  // exactly one whole, which the third fills.
  svgsToPictures(roomy.doc, roomy.doc.root(), whole->size() + 100, 2 * whole->size());
  EXPECT_EQ(left(roomy.doc), (std::vector<std::string>{"img", "big", "img"}));
  // With one byte less in total, the first diagram leaves whole minus 1 and the third no longer
  // fits.
  svgsToPictures(three.doc, three.doc.root(), whole->size() + 100, 2 * whole->size() - 1);
  EXPECT_EQ(left(three.doc), (std::vector<std::string>{"img", "big", ""}));

  // The fixed caps hold for a document of megabytes.
  html::Node* text = p.doc.createText(std::string(kMaxInlineSvgBytes, 'x'));
  // The text alone fills the cap, so the markup around it pushes the document over.
  p.svg->firstChild()->appendChild(text);
  svgsToPictures(p.doc, p.doc.root());
  // A replaced svg is detached, so a parent shows that it was left in place.
  EXPECT_NE(p.svg->parent(), nullptr);
}

// The decoded document behind an img's placeholder src.
std::string documentOf(const html::Node* img) {
  // Undoes the placeholder put on the address; a src without the placeholder prefix comes back
  // unchanged.
  std::string src = restoreSrc(html::attr(img, "src"));
  constexpr std::string_view kPrefix = "data:image/svg+xml;base64,";
  EXPECT_TRUE(src.starts_with(kPrefix)) << src;
  auto bytes = codec::DecodeBase64(std::string_view(src).substr(kPrefix.size()));
  // The marker matches no svg document, so a failed decode shows up as a mismatch in the caller.
  return bytes ? *bytes : "<not base64>";
}

TEST(InlineSvg, PreparedPagesCarryDiagramsAsPictures) {
  Page p(R"(<p>Before <svg width="300" height="150" aria-label=" Tide  heights "><title>Ignored</title>)"
         R"(<rect width="5" height="5"/></svg> after.</p>)"
         R"(<figure><a href="/big"><svg viewBox="0 0 800 400"><title>Zones of the shore</title><svg width="10">)"
         R"(<circle r="3"/></svg><path d="M0 0"/></svg></a><figcaption>Zones</figcaption></figure>)"
         R"(<button><svg width="16" height="16"><path d="M0 0"/></svg>Share</button>)");
  // The second diagram of p on its own, with the same markup, because its document must come out
  // byte for byte the same. Change both together.
  Page diagram(R"(<svg viewBox="0 0 800 400"><title>Zones of the shore</title><svg width="10"><circle r="3"/></svg>)"
               R"(<path d="M0 0"/></svg>)");
  // Taken before Prepare runs, from a page that Prepare never touches.
  const std::string want = *svgDocument(diagram.svg);
  ASSERT_NE(want.find("<circle r=\"3\"></circle>"), std::string::npos) << "nested svgs are part of the diagram";

  Prepare(p.doc, page());
  std::vector<const html::Node*> images, svgs;
  html::walk(p.doc.root(), [&](const html::Node* n) {
    if (n->is(html::Tag::kImg)) images.push_back(n);
    if (n->ns() == html::Namespace::kSvg && n->name() == "svg") svgs.push_back(n);
  });
  // Two and not three: the search stops at an outer svg, so the nested one gets no picture of its
  // own.
  ASSERT_EQ(images.size(), 2u);
  // The aria-label wins over the title, and its runs of blanks are collapsed.
  EXPECT_EQ(html::attr(images[0], "alt"), "Tide heights");
  EXPECT_EQ(html::attr(images[0], "width"), "300");
  EXPECT_EQ(html::attr(images[0], "height"), "150");
  EXPECT_EQ(images[0]->parent()->name(), "p");
  EXPECT_EQ(html::attr(images[1], "alt"), "Zones of the shore");
  // Only declared sides are copied to the img. This diagram has just a viewBox, which decides that
  // it is a diagram but gives no width.
  EXPECT_FALSE(html::hasAttr(images[1], "width"));
  EXPECT_EQ(images[1]->parent()->name(), "figure") << "the link around the picture is unwrapped";
  EXPECT_EQ(documentOf(images[1]), want);
  ASSERT_EQ(svgs.size(), 1u);
  EXPECT_EQ(html::attr(svgs[0], "width"), "16") << "the icon stays";
}

}  // namespace
}  // namespace inkfold::clean
