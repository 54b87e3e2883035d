// The structural passes over cleaned trees.
#include <gtest/gtest.h>

#include <functional>

#include "clean/test_util.h"
#include "clean/tidy.h"

namespace inkfold::clean {
namespace {

using testing::fragment;
using testing::inner;

// Each pass is checked through pairs of markup: the input is parsed into a body element, the pass
// changes that tree in place, and the body's serialised children must equal the wanted string
// exactly. Every table of such pairs goes through one shared loop, with a small lambda adapting
// the pass to it. The caption predicate returns a bool and leaves the tree alone, so its test runs
// a loop of its own over the same parsing helper. Each case gets a fresh document, so the order of
// cases does not matter.
struct Case {
  const char* in;
  // This is the serialiser's spelling, not the input's: an img comes back as <img src="a.jpg"/>,
  // and the tbody that the parser adds around bare rows has to be written out even where the pass
  // changes nothing.
  const char* want;
};

// The pass receives the whole fragment, not just the body, because some passes need the document
// to create nodes while others take only the root.
void runTable(const std::function<void(testing::Fragment&)>& pass, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    // All tables share this loop, so a failure's line number alone would not tell which case
    // broke; the trace adds the input markup, also to failures raised inside the parsing and
    // rendering helpers.
    SCOPED_TRACE(c.in);
    auto fr = fragment(c.in);
    pass(fr);
    EXPECT_EQ(inner(fr.body), c.want);
  }
}

TEST(Tidy, UnnestBlocks) {
  // In the first case ol, li and li are found, then dissolved in that order. The ol has no
  // siblings and adds nothing; the first li puts a line feed before the second; the second then
  // finds white space in front of it and adds none, giving "First\nSecond". The hr case yields one
  // line feed, not two, because an empty block with a feed before it skips the one after. In the
  // last case the div inside a stays, since a takes its parent's content model and that parent is
  // a div.
  runTable([](testing::Fragment& f) { unnestBlocks(f.doc, f.body); },
           {
               {"<h3><ol><li>First</li><li>Second</li></ol></h3>", "<h3>First\nSecond</h3>"},
               {"<h2>Title<div>Sub</div>tail</h2>", "<h2>Title\nSub\ntail</h2>"},
               {"<h2><span>a <div><p>b</p></div> c</span></h2>", "<h2><span>a b c</span></h2>"},
               {"<div><span><table><tr><td>x</td><td>y</td></tr></table></span></div>",
                "<div><span>x\ny</span></div>"},
               {"<h4><b>x<hr>y</b></h4>", "<h4><b>x\ny</b></h4>"},
               {"<h3><mark>a<div>b</div></mark><kbd><footer>c</footer></kbd></h3>",
                "<h3><mark>a\nb</mark><kbd>c</kbd></h3>"},
               {"<pre><code><div>a</div><div>b</div></code></pre>", "<pre><code>a\nb</code></pre>"},
               {"<p><a href=\"/x\"><span>x</span></a></p>", "<p><a href=\"/x\"><span>x</span></a></p>"},
               {"<div><a href=\"/x\"><div>x</div></a><ul><li><p>y</p></li></ul></div>",
                "<div><a href=\"/x\"><div>x</div></a><ul><li><p>y</p></li></ul></div>"},
           });
}

TEST(Tidy, RestoreCodeBlocks) {
  // Only a code element with a block-level parent is a candidate, so the one in a paragraph stays
  // even with a line feed. The outer element is renamed to pre, which is why class="x" ends up
  // there. Just one level of nested code dissolves: "z" and the code around "deep" move up, and
  // that inner code survives. In the blockquote case the line feed stands beside the code, not in
  // it, so nothing changes.
  runTable([](testing::Fragment& f) { restoreCodeBlocks(f.doc, f.body); },
           {
               {"<div><code class=\"x\">a\nb</code></div>", "<div><pre class=\"x\"><code>a\nb</code></pre></div>"},
               {"<code><code>line 1</code><code>line 2</code></code>",
                "<pre><code>line 1line 2</code></pre>"},
               {"<code>x <b>y</b><code>z<code>deep</code></code></code>",
                "<pre><code>x <b>y</b>z<code>deep</code></code></pre>"},
               {"<p><code>a\nb</code></p>", "<p><code>a\nb</code></p>"},
               {"<div><code>one line</code></div>", "<div><code>one line</code></div>"},
               {"<li><code>a<span>\n</span>b</code></li>", "<li><pre><code>a<span>\n</span>b</code></pre></li>"},
               {"<blockquote><code>a</code>\n</blockquote>", "<blockquote><code>a</code>\n</blockquote>"},
           });
}

TEST(Tidy, BuildFigures) {
  // Blank text and comments between picture and paragraph do not prevent a caption, but a word
  // does. With two pictures in a row, the first is followed by an img and gets no caption; the
  // second takes the paragraph. Inside an existing figure the caption is appended at the end, so
  // the blanks that stood on both sides of the paragraph meet: hence the two spaces before that
  // figcaption.
  runTable([](testing::Fragment& f) { buildFigures(f.doc, f.body); },
           {
               {R"(<img src="a.jpg"><p><i>A <b>cap</b></i></p>)",
                R"(<figure><img src="a.jpg"/><figcaption>A <b>cap</b></figcaption></figure>)"},
               {R"(<div><img src="a.jpg"> <!-- c --> <p> <em>Cap</em> </p>after</div>)",
                R"(<div><figure><img src="a.jpg"/><figcaption>Cap</figcaption></figure> <!-- c --> after</div>)"},
               {R"(<img src="a.jpg"><p><b>Cap</b></p>)", R"(<figure><img src="a.jpg"/></figure><p><b>Cap</b></p>)"},
               {R"(<img src="a.jpg"><p><i>Cap</i> more</p>)",
                R"(<figure><img src="a.jpg"/></figure><p><i>Cap</i> more</p>)"},
               {R"(<img src="a.jpg"><p><i>A</i><i>B</i></p>)",
                R"(<figure><img src="a.jpg"/></figure><p><i>A</i><i>B</i></p>)"},
               {R"(<img src="a.jpg"><p><i> </i></p>)", R"(<figure><img src="a.jpg"/></figure><p><i> </i></p>)"},
               {R"(<img src="a.jpg">word<p><i>Cap</i></p>)",
                R"(<figure><img src="a.jpg"/></figure>word<p><i>Cap</i></p>)"},
               {R"(<p><img src="a.jpg"></p><p><i>Cap</i></p>)", R"(<p><img src="a.jpg"/></p><p><i>Cap</i></p>)"},
               // A figure holding the picture is not wrapped again; its caption paragraph becomes its figcaption.
               {R"(<figure><img src="a.jpg"></figure>)", R"(<figure><img src="a.jpg"/></figure>)"},
               {R"(<figure><img src="a.jpg"> <p><i>Cap</i></p> </figure>)",
                R"(<figure><img src="a.jpg"/>  <figcaption>Cap</figcaption></figure>)"},
               {R"(<figure><img src="a.jpg"><img src="b.jpg"><p><i>Both</i></p></figure>)",
                R"(<figure><img src="a.jpg"/><img src="b.jpg"/><figcaption>Both</figcaption></figure>)"},
               {R"(<figure><img src="a.jpg"><p><i>Cap</i></p><p>more</p></figure>)",
                R"(<figure><img src="a.jpg"/><p><i>Cap</i></p><p>more</p></figure>)"},
               {R"(<figure><figcaption>Old</figcaption><img src="a.jpg"><p><i>Cap</i></p></figure>)",
                R"(<figure><figcaption>Old</figcaption><img src="a.jpg"/><p><i>Cap</i></p></figure>)"},
               {R"(<figure><div><img src="a.jpg"></div></figure><div><img src="b.jpg"></div>)",
                R"(<figure><div><img src="a.jpg"/></div></figure><div><figure><img src="b.jpg"/></figure></div>)"},
               {R"(<img src="a.jpg"><img src="b.jpg"><p><i>B</i></p>)",
                R"(<figure><img src="a.jpg"/></figure><figure><img src="b.jpg"/><figcaption>B</figcaption></figure>)"},
               {R"(<table><tr><td><img src="a.jpg"></td></tr></table>)",
                R"(<table><tbody><tr><td><figure><img src="a.jpg"/></figure></td></tr></tbody></table>)"},
           });
}

TEST(Tidy, ShiftHeadings) {
  // The third case has h1 as its top level, so every heading moves: h1 becomes h2, h5 becomes h6,
  // and h6 is capped at min(7, 6) = 6, which puts the last two on the same level. Gaps are kept
  // (h1 and h3 become h2 and h4), and renaming in place preserves attributes such as lang.
  runTable([](testing::Fragment& f) { shiftHeadings(f.body); },
           {
               {R"(<h1 lang="en">A</h1><h3>B</h3>)", R"(<h2 lang="en">A</h2><h4>B</h4>)"},
               {R"(<h2>A</h2><h3>B</h3>)", R"(<h2>A</h2><h3>B</h3>)"},
               {R"(<h6>A</h6><div><h1>B</h1></div><h5>C</h5>)", R"(<h6>A</h6><div><h2>B</h2></div><h6>C</h6>)"},
               {R"(<p>none</p>)", R"(<p>none</p>)"},
           });
}

TEST(Tidy, RemoveEmpty) {
  // Images without a source must go first: the paragraph around <img src=""> counts as empty only
  // once that image is detached. A br does not count as content, and a no-break space counts as
  // blank. Emptied ul, td, blockquote and figure elements stay, since only paragraphs, list items
  // and headings are candidates.
  runTable([](testing::Fragment& f) { removeEmpty(f.body); },
           {
               {R"(<p><br></p><p> <img src="a.jpg"> </p>)", R"(<p> <img src="a.jpg"/> </p>)"},
               {"<ul><li> \u00A0</li></ul><ol><li>x</li></ol>", "<ul></ul><ol><li>x</li></ol>"},
               {R"(<div><img alt="no source"><img src=" "></div>)", R"(<div></div>)"},
               {R"(<p><img src=""></p><h2><span> </span></h2>)", ""},
               {R"(<li><p> </p><h3>t</h3></li>)", R"(<li><h3>t</h3></li>)"},
               {R"(<table><tr><td> </td></tr></table><blockquote> </blockquote>)",
                R"(<table><tbody><tr><td> </td></tr></tbody></table><blockquote> </blockquote>)"},
               {R"(<figure><img alt="x"></figure>)", R"(<figure></figure>)"},
           });
}

TEST(Tidy, OrderTableParts) {
  // In the third case foot 1 and head 2 are the first of their kind, so 3 and 4 become tbody where
  // they stand; head 2 then moves to the front and foot 1 to the end, giving 2, 3, 4, 1.
  runTable([](testing::Fragment& f) { orderTableParts(f.doc, f.body); },
           {
               {"<table><thead><tr><th>h</th></tr></thead><tfoot><tr><td>f</td></tr></tfoot>"
                "<tbody><tr><td>b</td></tr></tbody></table>",
                "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>b</td></tr></tbody>"
                "<tfoot><tr><td>f</td></tr></tfoot></table>"},
               {"<table><tr><td>b</td></tr><thead><tr><th>h</th></tr></thead></table>",
                "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>b</td></tr></tbody></table>"},
               {"<table><tfoot><tr><td>1</td></tr></tfoot><thead><tr><td>2</td></tr></thead>"
                "<tfoot><tr><td>3</td></tr></tfoot><thead><tr><td>4</td></tr></thead></table>",
                "<table><thead><tr><td>2</td></tr></thead><tbody><tr><td>3</td></tr></tbody>"
                "<tbody><tr><td>4</td></tr></tbody><tfoot><tr><td>1</td></tr></tfoot></table>"},
               {"<div><table><thead><tr><th>h</th></tr></thead>\n<tbody><tr><td>b</td></tr></tbody></table></div>",
                "<div><table><thead><tr><th>h</th></tr></thead>\n<tbody><tr><td>b</td></tr></tbody></table></div>"},
               // The caption comes first, the head right after it; a second caption joins the first.
               {"<table><tr><td>b</td></tr><caption>Cap</caption></table>",
                "<table><caption>Cap</caption><tbody><tr><td>b</td></tr></tbody></table>"},
               {"<table><caption>Cap</caption><tr><td>b</td></tr><thead><tr><th>h</th></tr></thead></table>",
                "<table><caption>Cap</caption><thead><tr><th>h</th></tr></thead>"
                "<tbody><tr><td>b</td></tr></tbody></table>"},
               {"<table><caption>One</caption><tr><td>b</td></tr><caption>Two <b>2</b></caption></table>",
                "<table><caption>One<br/>Two <b>2</b></caption><tbody><tr><td>b</td></tr></tbody></table>"},
           });
}

TEST(Tidy, RepairDefinitionLists) {
  // Lists are judged before items, because an item is renamed by what its parent has become: in
  // <dl><dd>1</dd></dl> the dd has no term before it, the dl turns into a div, and only then does
  // the dd stand outside a dl. An empty dl passes as a term list and stays.
  runTable([](testing::Fragment& f) { repairDefinitionLists(f.body); },
           {
               {"<dl> <dt>a</dt><dt>b</dt> <!-- c --> <dd>1</dd><dd>2</dd><dt>c</dt><dd>3</dd></dl><dl></dl>",
                "<dl> <dt>a</dt><dt>b</dt> <!-- c --> <dd>1</dd><dd>2</dd><dt>c</dt><dd>3</dd></dl><dl></dl>"},
               {"<dl>\n<dt><a href=\"/p\">picture</a></dt></dl>",
                "<div>\n<div><a href=\"/p\">picture</a></div></div>"},
               {"<dl><dd>1</dd></dl>", "<div><div>1</div></div>"},
               {"<dl><dt>a</dt><dd>1</dd><div>x</div></dl>", "<div><div>a</div><div>1</div><div>x</div></div>"},
               {"<dl><dt>a</dt>text<dd>1</dd></dl>", "<div><div>a</div>text<div>1</div></div>"},
               {"<div><dd>loose</dd></div>", "<div><div>loose</div></div>"},
           });
}

// The element with id "x" goes; the words on either side stay apart.
TEST(Tree, RemoveApart) {
  // A space is expected only where words would otherwise touch: not beside existing white space,
  // not after a br, and not at either end of the body. An element holding just a blank still needs
  // one, as its own blank leaves with it.
  runTable(
      [](testing::Fragment& f) {
        html::Node* x = nullptr;
        // The walk only records the element; removing it is left until afterwards so that the tree
        // does not change while it is being walked.
        html::walk(f.body, [&x](html::Node* n) {
          if (html::attr(n, "id") == "x") x = n;
        });
        // A failed ASSERT returns from this lambda alone, which skips the removal; the comparison
        // in runTable still runs for that case.
        ASSERT_NE(x, nullptr);
        removeApart(f.doc, x);
      },
      {
          {R"(word<a id="x">Share</a>word)", "word word"},
          {R"(word <a id="x">Share</a>word)", "word word"},
          {R"(word<a id="x">Share</a> word)", "word word"},
          {R"(word<span id="x"> </span>word)", "word word"},
          {R"(<b>bold</b><span id="x">s</span><i>it</i>)", "<b>bold</b> <i>it</i>"},
          {R"(line<br><span id="x">s</span>next)", "line<br/>next"},
          {R"(<span id="x">s</span>word)", "word"},
          {R"(word<span id="x">s</span>)", "word"},
          {R"(<p>a</p><p id="x">b</p><p>c</p>)", "<p>a</p> <p>c</p>"},
      });
}

TEST(Tidy, IsCaption) {
  struct CaptionCase {
    const char* in;
    bool want;
  } cases[] = {
      {"<p><i>x</i></p>", true},       {"<p> <em>x</em> <!-- c --></p>", true},
      {"<p><i><b>x</b></i></p>", true}, {"<p><b>x</b></p>", false},
      {"<p><i>x</i>y</p>", false},      {"<p><i>x</i><br></p>", false},
      {"<p><i></i></p>", false},        {"<div><i>x</i></div>", false},
      {"<p></p>", false},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.in);
    auto fr = fragment(c.in);
    // The element under test is the body's first child, so an input must not begin with white
    // space, or a text node would be judged instead.
    EXPECT_EQ(isCaption(fr.body->firstChild()), c.want);
  }
}

}  // namespace
}  // namespace inkfold::clean
