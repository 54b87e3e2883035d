// The allowlist sanitizer: elements, attributes and address rules.
#include <gtest/gtest.h>

#include "clean/sanitize.h"

namespace inkfold::clean {
namespace {

TEST(Sanitize, Markup) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // Elements on the list stay, without their other attributes.
      {R"(<p class="x" id="y" style="color:red" lang="en-US">a<b>b</b><br></p>)",
       R"(<p id="y" lang="en-US">a<b>b</b><br/></p>)"},
      {R"(<p data-inkfold-video="">V: <a href="https://vimeo.com/1">v</a></p>)", R"(<p>V: <a href="https://vimeo.com/1">v</a></p>)"},
      {R"(<p lang="english" dir="RTL">a</p><p dir="rtl" lang="de">b</p>)", R"(<p>a</p><p dir="rtl" lang="de">b</p>)"},
      {R"(<table><tr><td colspan="2" rowspan="999">a</td><th colspan="0" rowspan="01">b</th><td colspan="1000">c</td></tr></table>)",
       R"(<table><tbody><tr><td colspan="2" rowspan="999">a</td><th>b</th><td>c</td></tr></tbody></table>)"},
      {R"(<abbr title="HyperText" lang="en">HTML</abbr><span title="t">s</span>)",
       R"(<abbr title="HyperText" lang="en">HTML</abbr><span>s</span>)"},
      // Markup that carries meaning: edits, keys, highlights, a table's caption, a list's numbering.
      {R"(<p><del cite="/x">a</del><ins>b</ins><s>c</s><kbd>d</kbd><mark>e</mark><q>f</q><small>g</small>)"
       R"(<cite>h</cite></p>)",
       R"(<p><del>a</del><ins>b</ins><s>c</s><kbd>d</kbd><mark>e</mark><q>f</q><small>g</small><cite>h</cite></p>)"},
      {R"(<table><caption class="c">Cap</caption><tr><td>x</td></tr></table>)",
       R"(<table><caption>Cap</caption><tbody><tr><td>x</td></tr></tbody></table>)"},
      {R"(<ol start=" -3 " reversed type="a"><li value="10">x</li><li value="1.5">y</li></ol>)",
       R"(<ol start="-3" reversed="reversed" type="a"><li value="10">x</li><li>y</li></ol>)"},
      {R"(<ol start="x" reversed="false" type="z"><li value="">x</li></ol><ul start="2"><li value="4">y</li></ul>)",
       R"(<ol reversed="reversed"><li>x</li></ol><ul><li>y</li></ul>)"},
      // A quotation's footer names its source; other footers are furniture or plain blocks.
      {R"(<blockquote><p>Q</p><footer class="f">— <cite>A</cite><footer>x</footer></footer></blockquote>)"
       R"(<footer>F</footer>)",
       R"(<blockquote><p>Q</p><footer>— <cite>A</cite><div>x</div></footer></blockquote><div>F</div>)"},
      // Ids stay in the chapter's form only; an element that loses its tags hands its id on.
      {R"(<p id="fn:1">a</p><p id="1st">b</p><p id="caf&#233;">c</p><p id="n_1-b">d</p>)",
       R"(<p>a</p><p>b</p><p>c</p><p id="n_1-b">d</p>)"},
      {R"(<section id="s1"><h2>H</h2><p>x</p></section><font id="f"><b id="own">y</b></font>)"
       R"(<section id="s2">t</section>)",
       R"(<h2 id="s1">H</h2><p>x</p><b id="own">y</b><div id="s2">t</div>)"},
      {R"(<a id="n1"></a><a name="n2">x</a>)", R"(<a id="n1"></a>x)"},
      // Elements outside the list lose their tags; some lose their content too.
      {R"(<section><article><p>kept</p></article></section><font>f</font>)", R"(<p>kept</p>f)"},
      // ...but a block holding text of its own stays a block, so its text keeps apart.
      {R"(<section class="a"><em>One.</em></section><section>Two</section><header><p>h</p></header>)",
       R"(<div><em>One.</em></div><div>Two</div><p>h</p>)"},
      {R"(<p>a<script>alert(1)</script><style>p{}</style><noscript><p>n</p></noscript>b</p>)", R"(<p>ab</p>)"},
      {R"(x<iframe src="/x">y</iframe><object data="x"><p>o</p></object><title>t</title><nostyle>n</nostyle>z)", "xz"},
      {R"(<p>a<!-- comment -->b</p>)", R"(<p>ab</p>)"},
      {R"(<textarea><b>t</b></textarea><xmp><i>x</i></xmp>)", "&lt;b&gt;t&lt;/b&gt;&lt;i&gt;x&lt;/i&gt;"},
      // Links and images.
      {R"~(<p>a <a href="javascript:alert(1)">link</a> b</p>)~", R"(<p>a link b</p>)"},
      {R"(<a href="HTTPS://Example.COM/a b">x</a><a href="/rel?q=1#f" title="t">y</a>)",
       R"(x<a href="/rel?q=1#f">y</a>)"},
      {R"(<a lang="en">x</a><img alt=""><img><img src="ftp://x/y.png" alt="f">)", R"(<a lang="en">x</a><img alt=""/><img alt="f"/>)"},
      {R"~(<img src="https://example.com/a.jpg" width="10" srcset="x 2x" onerror="x()">)~",
       R"(<img src="https://example.com/a.jpg" width="10"/>)"},
      // A picture's declared size stays in whole pixels; other lengths go.
      {R"(<img alt="a" width="150px" height=" 49.6 "><img alt="b" width="50%" height="0"><img alt="c" width="2em">)",
       R"(<img alt="a" width="150" height="50"/><img alt="b"/><img alt="c"/>)"},
      {R"(<img alt="d" width="-3" height="1e9"><p width="3">p</p>)", R"(<img alt="d"/><p>p</p>)"},
      // A data: address is a picture's source, never a link's target: the link keeps only its text.
      {R"(<p>see <a href="data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIG9ubG9hZD0iYWxlcnQoMSkiLz4=">this</a></p>)",
       R"(<p>see this</p>)"},
      {R"(<a href="data:image/png;base64,iVBORw0KGgo=" lang="en">p</a><img src="data:image/png;base64,iVBORw0KGgo=">)",
       R"(<a lang="en">p</a><img src="data:image/png;base64,iVBORw0KGgo="/>)"},
      // Nesting is repaired by the parse.
      {R"(<p>a<p>b</p>c</p>)", R"(<p>a</p><p>b</p>c<p></p>)"},
      // Text keeps its characters; markup characters are escaped.
      {"<p>1 &lt; 2 &amp; \"q\" 'a' \u00A0</p>", "<p>1 &lt; 2 &amp; &#34;q&#34; &#39;a&#39; \u00A0</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = sanitize(c.in);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Sanitize, Addresses) {
  const char* png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==";
  struct Case {
    std::string in;
    const char* want;  // nullptr when refused
    bool pictureOnly = false;  // refused as a link's address
  } cases[] = {
      {"https://example.com/a", "https://example.com/a"},
      {"  HTTP://Example.com:80/a/../b?x#y  ", "http://example.com/b?x#y"},
      {"https://ex.com/ü", "https://ex.com/%C3%BC"},
      {"mailto:me@example.org", "mailto:me@example.org"},
      {"/relative/path?q", "/relative/path?q"},
      {"#frag", "#frag"},
      {"//cdn.example.com/x.jpg", "//cdn.example.com/x.jpg"},
      {"", nullptr},
      {"   ", nullptr},
      {"https://exa mple.com/", nullptr},
      {"https://example.com/a\tb", nullptr},
      {"/a\nb", nullptr},
      {"/a\x08" "b", nullptr},
      {"https://", nullptr},
      {"http://[::1/", nullptr},
      {"//a:99999/", nullptr},
      {"ftp://example.com/", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"JaVaScRiPt:alert(1)", nullptr},
      {"\x01javascript:alert(1)", nullptr},
      {"vbscript:msgbox(1)", nullptr},
      {"tel:+15550100", nullptr},
      {png, png, true},
      {std::string("data:image/png;base64,iVBORw0K\r\nGgo=").c_str(), "data:image/png;base64,iVBORw0KGgo=", true},
      {"DATA:image/gif;base64,R0lGODlh", "data:image/gif;base64,R0lGODlh", true},
      {"data:image/avif;base64,AAAA", nullptr},
      {"data:image/png;base64,iVBOR", nullptr},
      {"data:image/png;base64,iVBO Rw==", nullptr},
      {"data:image/png;base64,iVBORw==?x", nullptr},
      {"data:image/png;base64,iVBORw==#x", nullptr},
      {"data:image/png,rawbytes", nullptr},
      {"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", nullptr},
      {"data:image/svg+xml;base64,PHN2Zy8+", "data:image/svg+xml;base64,PHN2Zy8+", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanAddress(c.in, AddressUse::kPicture).value_or("<refused>"), c.want ? c.want : "<refused>");
    const char* link = c.pictureOnly ? nullptr : c.want;
    EXPECT_EQ(cleanAddress(c.in, AddressUse::kLink).value_or("<refused>"), link ? link : "<refused>");
  }
}

}  // namespace
}  // namespace inkfold::clean
