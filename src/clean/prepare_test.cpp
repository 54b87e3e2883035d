// Page preparation: source choice, placeholders, links, pixels, captions and
// video embeds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "clean/clean.h"
#include "clean/embeds.h"
#include "clean/picture_source.h"
#include "clean/streamed.h"
#include "clean/test_util.h"

namespace inkfold::clean {
namespace {

using testing::fragment;
using testing::inner;
using testing::page;
using testing::placeholders;

// Parts a server streamed after the page shell land where the page's
// scripts would put them, or, saved without scripts, where their numbers say.
TEST(StreamedParts, LandInTheirPlaces) {
  // Each wanted text is the whole body, so a case also fixes what must stay. In the fourth, P:3
  // inside S:2 claims S:3 by its number, which leaves S:2 and S:4 for B:0 and B:1, taken in order.
  // In the fifth, one boundary faces three parts, so order says nothing and B:1 takes just S:1.
  struct Case {
    const char* name;
    const char* in;
    // The body written out after the pass. A placed part loses its wrapper div and the template it
    // fills, the pending mark "$?" turns into "$", the scripts stay, and the bare hidden attribute
    // of a part left alone comes out as hidden="".
    const char* want;
  } cases[] = {
      {"the scripts' order: a boundary's fallback goes, a part fills a placeholder inside another",
       R"(<div><!--$?--><template id="B:0"></template><p>Loading</p><!--/$--></div><footer>f</footer>)"
       R"(<div hidden id="S:1"><p>Body <template id="P:2"></template></p></div><script>$RC("B:0","S:1")</script>)"
       R"(<div hidden id="S:2"><b>late</b></div><script>$RS("S:2","P:2")</script>)",
       R"(<div><!--$--><p>Body <b>late</b></p><!--/$--></div><footer>f</footer><script>$RC("B:0","S:1")</script>)"
       R"(<script>$RS("S:2","P:2")</script>)"},
      {"boundaries completed once their style sheets load, as the calls pair them",
       R"(<div><!--$?--><template id="B:3"></template>wait<!--/$--></div><p><template id="B:4"></template></p>)"
       R"(<div hidden id="S:5">five</div><div hidden id="S:6">six</div>)"
       R"(<script>$RR("B:3","S:6",[["/a.css","high"]]);$RR("B:4","S:5",[])</script>)",
       R"(<div><!--$-->six<!--/$--></div><p>five</p>)"
       R"(<script>$RR("B:3","S:6",[["/a.css","high"]]);$RR("B:4","S:5",[])</script>)"},
      {"a nested boundary inside the fallback goes with it",
       R"(<div><!--$?--><template id="B:0"></template><!--$--><i>x</i><!--/$--><span>spin</span><!--/$-->end</div>)"
       R"(<div hidden id="S:0">text</div><script>$RC("B:0","S:0")</script>)",
       R"(<div><!--$-->text<!--/$-->end</div><script>$RC("B:0","S:0")</script>)"},
      {"saved without scripts or comments: boundaries take the other parts in order",
       R"(<main><template id="B:0"></template><template id="B:1"></template></main>)"
       R"(<div hidden id="S:2"><p>One <template id="P:3"></template></p></div><div hidden id="S:3">two</div>)"
       R"(<div hidden id="S:4"><p>Three</p></div>)",
       R"(<main><p>One two</p><p>Three</p></main>)"},
      {"counts that differ pair equal numbers only",
       R"(<main><template id="B:1"></template></main><div hidden id="S:0">zero</div><div hidden id="S:1">one</div>)"
       R"(<div hidden id="S:2">two</div>)",
       R"(<main>one</main><div hidden="" id="S:0">zero</div><div hidden="" id="S:2">two</div>)"},
      {"a part holding its own placeholder stays hidden",
       R"(<div hidden id="S:0"><template id="P:0"></template>x</div>)",
       R"(<div hidden="" id="S:0"><template id="P:0"></template>x</div>)"},
      {"a call naming what is not there, and ids that are not streamed ones",
       R"(<template id="B:0"></template><div hidden id="S:0x">a</div><div id="S:1">b</div>)"
       R"(<script>$RC("B:0","S:9")</script>)",
       R"(<template id="B:0"></template><div hidden="" id="S:0x">a</div><div id="S:1">b</div>)"
       R"(<script>$RC("B:0","S:9")</script>)"},
  };
  for (const Case& c : cases) {
    // A failed EXPECT_EQ does not end the loop, so the name in the trace tells which case went
    // wrong.
    SCOPED_TRACE(c.name);
    auto f = testing::fragment(c.in);
    placeStreamedParts(f.body);
    EXPECT_EQ(inner(f.body), c.want);
  }
}

TEST(Srcset, Parses) {
  // An address ends at the first blank, not at a comma, which is why the comma in
  // "data:image/gif;base64,R0lGOD 1x" does not split it and the whole entry can be dropped. Commas
  // that end an address close the entry, so "a.jpg,,, b.jpg" gives two candidates and no empty
  // ones.
  struct Case {
    const char* in;
    // Fields stand in the order url, width, density. A bad descriptor costs the candidate its
    // number but not its place: "100w 2x" carries two descriptors, "800W" has the wrong case and
    // the 23-digit width overflows, so all three read as 0. A sign is accepted, so "-2x" yields a
    // density of -2.
    std::vector<Candidate> want;
  } cases[] = {
      {"a.jpg 800w, b.jpg 1600w", {{"a.jpg", 800, 0}, {"b.jpg", 1600, 0}}},
      {" a.jpg 1x,b.jpg 1.5x ", {{"a.jpg", 0, 1}, {"b.jpg", 0, 1.5}}},
      {"a.jpg, b.jpg 2x", {{"a.jpg", 0, 0}, {"b.jpg", 0, 2}}},
      {"a.jpg,,, b.jpg", {{"a.jpg", 0, 0}, {"b.jpg", 0, 0}}},
      {"a.jpg \t 800w\n,\fb.jpg", {{"a.jpg", 800, 0}, {"b.jpg", 0, 0}}},
      {"a,b.jpg 2x", {{"a,b.jpg", 0, 2}}},  // the address runs to the first blank
      {"a.jpg 100h, b.jpg 100w 2x, c.jpg 800W, d.jpg wide", {{"a.jpg", 0, 0}, {"b.jpg", 0, 0},
                                                             {"c.jpg", 0, 0}, {"d.jpg", 0, 0}}},
      {"a.jpg 99999999999999999999999w, b.jpg +3w, c.jpg -2x", {{"a.jpg", 0, 0}, {"b.jpg", 3, 0},
                                                                 {"c.jpg", 0, -2}}},
      {"data:image/gif;base64,R0lGOD 1x, real.jpg 2x", {{"real.jpg", 0, 2}}},
      {"data:image/gif;base64,R0lGOD,", {}},
      {"  \n ", {}},
      {",,,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parseSrcset(c.in), c.want);
  }
}

TEST(Srcset, PicksTheNarrowestWideEnoughOrTheWidest) {
  // With the target at 1404, widths 800, 1600 and 2400 leave 1600 and 2400 as wide enough, and
  // 1600 is the narrower; the reversed list shows that order has no say. 600 and 1000 both fall
  // short, so the widest wins. A width of exactly 1404 counts as enough, and equal widths go to
  // the earlier entry.
  struct Case {
    std::vector<Candidate> in;
    const char* want;
  } cases[] = {
      {{{"a", 800, 0}, {"b", 1600, 0}, {"c", 2400, 0}}, "b"},
      {{{"c", 2400, 0}, {"b", 1600, 0}, {"a", 800, 0}}, "b"},
      {{{"a", 600, 0}, {"b", 1000, 0}}, "b"},
      {{{"a", 1600, 0}, {"b", 1404, 0}}, "b"},
      {{{"a", 1600, 0}, {"b", 1600, 0}}, "a"},
      {{{"a", 0, 3}, {"b", 500, 0}}, "b"},  // widths beat densities
      {{{"a", 0, 1}, {"b", 0, 2}}, "b"},
      {{{"a", 0, 0}, {"b", 0, 2}}, "b"},
      {{{"a", 0, 2}, {"b", 0, 2}}, "a"},
      {{{"only", 0, 0}}, "only"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // The input is a list, so the wanted address labels the case; several cases share "b".
    SCOPED_TRACE(c.want);
    EXPECT_EQ(pickCandidate(c.in), c.want);
  }
}

TEST(Srcset, MegabytesStayFast) {
  // At no more than 45 bytes an entry, 4 MiB holds over 90,000 candidates, and the running size
  // makes their addresses differ. Their width of 1200 is below the target, so none of them
  // qualifies as wide enough and the choice falls to the widest.
  std::string many;
  while (many.size() < (4u << 20)) many += "https://cdn.example.com/p/" + std::to_string(many.size()) + ".jpg 1200w, ";
  // The other shapes aim at single loops of a parser: one address without an end, separators
  // alone, a long run of blanks before a short address, and "a a a ...", where the first letter is
  // the address and some two million words follow as its descriptors without a comma.
  const std::string hostile[] = {
      many,
      std::string(4u << 20, 'a'),
      std::string(4u << 20, ','),
      std::string(4u << 20, ' ') + "x.jpg",
      [] {
        std::string s;
        while (s.size() < (4u << 20)) s += "a ";
        return s;
      }(),
  };
  // Started after the texts are built, so that building them does not count against the limit.
  auto start = std::chrono::steady_clock::now();
  for (const std::string& s : hostile) {
    auto fr = fragment("<img>");
    // Set on the parsed element rather than written into the markup, so the HTML parser sees just
    // "<img>" and its own speed or limits stay out of the measurement.
    html::setAttr(fr.body->firstChild(), "srcset", s);
    // The result is dropped because only the time matters here; the call goes through the srcset,
    // so it covers both splitting the list and picking from it.
    bestSource(fr.body->firstChild());
  }
  // Linear work is a fraction of a second even under the sanitizers.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Sources, UsableTypes) {
  // An empty or blank type must pass because a source element may leave its type out.
  for (const char* t : {"", "  ", "image/jpeg", " IMAGE/WEBP ", "image/svg+xml", "image/jpg", "image/gif"}) {
    EXPECT_TRUE(usableType(t)) << t;
  }
  // The first two are real picture types that are still refused, so a source offering them loses
  // to the img beside it. "image/jpeg;q=1" shows that the whole text has to match: a parameter
  // after a good type spoils it.
  for (const char* t : {"image/avif", "image/jxl", "image/jpeg;q=1", "text/html"}) {
    EXPECT_FALSE(usableType(t)) << t;
  }
}

TEST(Sources, BestSource) {
  // Srcsets go before single-address attributes: b.jpg at 900w beats data-src although it misses
  // the target width. Lists of one element compete together, so "l.jpg 2x" from data-lazy-srcset
  // beats "a.jpg 1x" from srcset. In the webp case both widths reach 1404 and 1500 is the
  // narrower; in the avif case the 2000w entry is out because of its type, which leaves img.jpg.
  struct Case {
    const char* markup;
    const char* want;
  } cases[] = {
      {R"(<img src=" s.jpg ">)", "s.jpg"},
      {R"(<img>)", ""},
      {R"(<img src="data:image/gif;base64,R0lG" data-src="real.jpg">)", "real.jpg"},
      {R"(<img src="s.jpg" data-src=" " data-original="orig.jpg" data-url="u.jpg">)", "orig.jpg"},
      {R"(<img data-src="lazy.jpg" srcset="a.jpg 600w, b.jpg 900w">)", "b.jpg"},
      {R"(<img src="s.jpg" data-lazy-srcset="l.jpg 2x" srcset="a.jpg 1x">)", "l.jpg"},
      {R"(<img src="s.jpg" srcset="data:image/png;base64,AAAA 1x">)", "s.jpg"},
      // The lazy-loading attributes of the common scripts; a placeholder in one of them is passed over.
      {R"(<img src="data:image/gif;base64,R0lG" data-normal="normal.jpg">)", "normal.jpg"},
      {R"(<img src="s.jpg" data-lazy="lazy.jpg">)", "lazy.jpg"},
      {R"(<img src="p.gif" data-srcset="a.jpg 800w, b.jpg 1600w">)", "b.jpg"},
      {R"(<img src="s.jpg" data-src="data:image/gif;base64,R0lG" data-original="orig.jpg">)", "orig.jpg"},
      {R"(<img src="s.jpg" data-src=" DATA:image/gif;base64,R0lG">)", "s.jpg"},
      {R"(<picture><source type="image/avif" srcset="avif.jpg 2000w"><img srcset="img.jpg 1600w"></picture>)",
       "img.jpg"},
      {R"(<picture><source type="image/webp" srcset="webp.jpg 1500w"><img srcset="img.jpg 1600w"></picture>)",
       "webp.jpg"},
      {R"~(<picture><source data-srcset="lazy.jpg 1500w"><source media="(x)" srcset="m.jpg 900w">)~"
       R"(<img src="s.jpg"></picture>)",
       "lazy.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    auto fr = fragment(c.markup);
    const html::Node* img = nullptr;
    // The img may sit inside a picture, so it is searched for in the whole fragment. The last
    // match would win, but each case holds one img.
    html::walk(fr.body, [&img](const html::Node* n) {
      if (n->is(html::Tag::kImg)) img = n;
    });
    // ASSERT leaves the test here instead of handing bestSource a null pointer; the remaining
    // cases are then not run.
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(bestSource(img), c.want);
  }
}

TEST(Sources, TrackingPixels) {
  // One small side is enough, so 1 by 400 is a pixel. A 0 or a negative number counts as declared
  // and small here, whereas declaredSize reports 0 for both, the same as for a missing side. The
  // check can therefore not be replaced by comparing declaredSize with 2.
  struct Case {
    const char* markup;
    bool want;
  } cases[] = {
      {R"(<img width="1" height="400">)", true},  {R"(<img width="2px">)", true},
      {R"(<img width=" 0 ">)", true},             {R"(<img width="auto" height="0">)", true},
      {R"(<img width="-5">)", true},              {R"(<img width="3">)", false},
      {R"(<img width="1.0" height="50%">)", false}, {R"(<img width="px">)", false},
      {R"(<img>)", false},                        {R"(<img width="1 px">)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    auto fr = fragment(c.markup);
    // The markup of each case is a lone img, so the first child of the body is the element under
    // test.
    EXPECT_EQ(isTrackingPixel(fr.body->firstChild()), c.want);
  }
}

TEST(Sources, DeclaredSize) {
  // In "max-width: 100px; width: 50%" the property name must match in full, so max-width is not
  // taken for width; 50% is no pixel length, so the attribute's 80 stands. Of two heights in one
  // style the later, 60, wins. A bare 10 counts in an attribute but not in a style, where the px
  // is required.
  struct Case {
    const char* markup;
    // 0 stands for a side without a usable length. 49.6 rounds to 50, while 0.4 rounds to 0 and so
    // counts as undeclared. 100001 is over the limit of 100000 and is discarded, not cut down to
    // it. "1e3" reads as 1000, but "nan" and "inf", which number parsers may accept, must not get
    // through.
    DeclaredSize want;
  } cases[] = {
      {R"(<img width="150" height="50">)", {150, 50}},
      {R"(<img width=" 150px " height="49.6">)", {150, 50}},
      {R"(<img style="width: 150px; height:50px" width="300" height="100">)", {150, 50}},
      {R"(<img style="WIDTH:120PX !important;" height="40">)", {120, 40}},
      {R"(<img style="max-width: 100px; width: 50%" width="80">)", {80, 0}},
      {R"(<img style="height: 30px; height: 60px">)", {0, 60}},
      {R"(<img style="width: 2em; height: 10" width="auto" height="50%">)", {0, 0}},
      {R"(<img width="0.4" height="-20">)", {0, 0}},
      {R"(<img width="100001" height="1e3">)", {0, 1000}},
      {R"(<img width="nan" height="inf">)", {0, 0}},
      {R"(<img>)", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    auto fr = fragment(c.markup);
    EXPECT_EQ(declaredSize(fr.body->firstChild()), c.want);
  }
}

TEST(Placeholder, RoundTrips) {
  // The three bytes of "abc" are 24 bits, which split into the four values 24, 22, 9 and 35,
  // written Y, W, J and j.
  EXPECT_EQ(protectSrc("abc"), std::string(kPlaceholderPrefix) + "YWJj.png");
  // The .invalid top-level domain is reserved and does not resolve, so a placeholder that slips
  // through cannot reach a real host.
  EXPECT_TRUE(kPlaceholderPrefix.ends_with(".invalid/img/"));
  // The samples cover a blank and a non-ASCII letter, a data: address with its own Base64 inside,
  // and a length that is no multiple of three: the two bytes of "?>" become "Pz4", where standard
  // Base64 would add one "=".
  for (const char* s : {"https://example.com/a b/ü.jpg?x=1&y=2#f", "data:image/png;base64,iVBORw0KGgo=", "?>"}) {
    std::string p = protectSrc(s);
    // The search starts behind the prefix because the prefix itself contains slashes.
    EXPECT_EQ(p.find_first_of("+/=", kPlaceholderPrefix.size()), std::string::npos) << p;
    EXPECT_EQ(restoreSrc(p), s);
  }
  std::string prefix(kPlaceholderPrefix);
  // An empty payload gives the same "" as a broken one, so a caller cannot tell the two apart.
  EXPECT_EQ(restoreSrc(prefix + ".png"), "");
  // The ".png" ending is optional on the way back.
  EXPECT_EQ(restoreSrc(prefix + "YWJj"), "abc");
  EXPECT_EQ(restoreSrc(prefix + "YW*j.png"), "");
  // Five characters are one full group and a single one left over. That one carries 6 bits, less
  // than a byte, so the whole payload is refused instead of yielding "abc".
  EXPECT_EQ(restoreSrc(prefix + "YWJjZ.png"), "");  // a final group of one character
  EXPECT_EQ(restoreSrc(prefix + "YWI=.png"), "");   // padding is not part of the form
  EXPECT_EQ(restoreSrc("https://example.com/a.png"), "https://example.com/a.png");
  // The prefix is compared with case, so this address counts as ordinary text and comes back
  // unchanged.
  EXPECT_EQ(restoreSrc("HTTPS://SOURCE.INKFOLD.INVALID/img/YWJj.png"),
            "HTTPS://SOURCE.INKFOLD.INVALID/img/YWJj.png");
}

TEST(Embeds, VideoLinks) {
  // The host must match exactly: another case, a port, "m." in front or a longer name ending
  // elsewhere is refused, while a user name before the host is ignored. A YouTube id needs at
  // least six characters, so "abcde" fails and "abcdef" passes; a Vimeo id must be digits. Query
  // and further path segments are dropped from the link.
  struct Case {
    const char* embed;
    const char* want;  // "" for no video
  } cases[] = {
      {"https://www.youtube.com/embed/abcDEF_1-2?autoplay=1", "https://www.youtube.com/watch?v=abcDEF_1-2"},
      {"//youtube.com/embed/abcdef", "https://www.youtube.com/watch?v=abcdef"},
      {"https://www.youtube-nocookie.com/embed/abcdef/more", "https://www.youtube.com/watch?v=abcdef"},
      {"https://youtube-nocookie.com/embed/abcdef", "https://www.youtube.com/watch?v=abcdef"},
      {" https://user@www.youtube.com/embed/abcdef ", "https://www.youtube.com/watch?v=abcdef"},
      {"https://player.vimeo.com/video/76979871?h=1", "https://vimeo.com/76979871"},
      {"https://www.youtube.com/embed/abcde", ""},
      {"https://WWW.YOUTUBE.COM/embed/abcdef", ""},
      {"https://www.youtube.com:443/embed/abcdef", ""},
      {"https://www.youtube.com/watch?v=abcdef", ""},
      {"https://m.youtube.com/embed/abcdef", ""},
      {"https://www.youtube.com.example.net/embed/abcdef", ""},
      {"https://vimeo.com/video/1", ""},
      {"https://player.vimeo.com/video/abc", ""},
      {"/embed/abcdef", ""},
      {"http://a b/embed/abcdef", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.embed);
    // value_or folds a missing link into "", which lets one column of the table serve both
    // outcomes.
    EXPECT_EQ(videoLink(c.embed, page()).value_or(""), c.want);
  }
  // A relative embed address takes the host of the page.
  auto onSite = *url::Parse("https://www.youtube.com/some/page");
  // The same "/embed/abcdef" is refused in the table above, where it resolves to the host of
  // page().
  EXPECT_EQ(videoLink("/embed/abcdef", onSite).value_or(""), "https://www.youtube.com/watch?v=abcdef");
}

// Whole documents through Prepare; "[[source]]" stands for its placeholder.
TEST(Prepare, Passes) {
  struct Case {
    // In the mail link with two "mailto:" parts the match starts at the first and runs to the end
    // of the text. "Mailto:" does not match, as the pattern minds case, and stays a path. A link
    // around a tracking pixel still counts as an image link, since it is classified before the
    // pixel is detached; unwrapping it then leaves nothing, hence "xy".
    const char* in;
    // A caption without block elements keeps its inline markup, and a caption nested in it is
    // converted in its turn. With a div inside, the caption is flattened to "out x in", and the
    // nested one is skipped because it has left the tree. An img that had no src gets it behind
    // its other attributes.
    const char* want;
  } cases[] = {
      // Links.
      {R"(<a href="other.html">x</a><a href="http://a b/">y</a><a>z</a>)",
       R"(<a href="https://example.com/news/other.html">x</a><a href="http://a b/">y</a><a>z</a>)"},
      {R"(<a href="/contact/mailto:me@example.org">m</a><a href="https://example.com/x/tel:+1-555-0100">t</a>)",
       R"(<a href="mailto:me@example.org">m</a><a href="tel:+1-555-0100">t</a>)"},
      {R"(<a href="/a/mailto:x@y.org/b/mailto:z@y.org">m</a><a href="/x/Mailto:me@x.org">n</a>)",
       R"(<a href="mailto:x@y.org/b/mailto:z@y.org">m</a><a href="https://example.com/x/Mailto:me@x.org">n</a>)"},
      // Sources.
      {R"(<img src="/pics/a.jpg" alt="A">)", R"(<img src="[[https://example.com/pics/a.jpg]]" alt="A"/>)"},
      {R"(<img src="s.jpg" srcset="a.jpg 800w, b.jpg 1600w, c.jpg 2400w">)",
       R"(<img src="[[https://example.com/news/b.jpg]]" srcset="a.jpg 800w, b.jpg 1600w, c.jpg 2400w"/>)"},
      {R"(<img src="data:image/gif;base64,R0lGODlh" data-src="/real.jpg">)",
       R"(<img src="[[https://example.com/real.jpg]]" data-src="/real.jpg"/>)"},
      {R"(<img src="data:image/png;base64,iVBORw0KGgo=">)", R"(<img src="[[data:image/png;base64,iVBORw0KGgo=]]"/>)"},
      {R"(<img data-src="lazy.jpg">)", R"(<img data-src="lazy.jpg" src="[[https://example.com/news/lazy.jpg]]"/>)"},
      {R"(<img alt="none">)", R"(<img alt="none"/>)"},
      {R"(<img src="http://a b/x.jpg">)", R"(<img src="http://a b/x.jpg"/>)"},
      // Tracking pixels and image links.
      {R"(<p>a<img src="/t.gif" width="1" height="400">b<img src="/t.gif" width="2px">c</p>)", R"(<p>abc</p>)"},
      {R"(<img src="/k.jpg" width="3">)", R"(<img src="[[https://example.com/k.jpg]]" width="3"/>)"},
      {R"(<p><a href="/big.jpg"> <img src="/small.jpg"> </a></p>)",
       R"(<p> <img src="[[https://example.com/small.jpg]]"/> </p>)"},
      {R"(<a href="/x"><img src="/s.jpg"> More</a>)",
       R"(<a href="https://example.com/x"><img src="[[https://example.com/s.jpg]]"/> More</a>)"},
      {R"(<p>x<a href="/p"><img src="/t.gif" width="1" height="1"></a>y</p>)", R"(<p>xy</p>)"},
      // A size in the inline style moves to the attributes, which extraction keeps.
      {R"(<img src="/logo.png" style="width: 150px; height: 50px">)",
       R"(<img src="[[https://example.com/logo.png]]" style="width: 150px; height: 50px" width="150" height="50"/>)"},
      {R"(<img src="/a.png" width="300" style="height: 20px; width: 10%">)",
       R"(<img src="[[https://example.com/a.png]]" width="300" style="height: 20px; width: 10%" height="20"/>)"},
      // Noscript fallbacks: one picture for each placeholder and its fallback.
      {R"(<p><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="Harbour" class="lazy">)"
       R"(<noscript><img src="/real.jpg"></noscript></p>)",
       R"(<p><img src="[[https://example.com/real.jpg]]" alt="Harbour"/></p>)"},
      {R"(<img class="lazy" alt="ph"> <!-- fallback --> <noscript><img src="n.jpg" alt="N"></noscript>)",
       R"(<img src="[[https://example.com/news/n.jpg]]" alt="N"/> <!-- fallback --> )"},
      {R"(<picture><img src="data:image/gif;base64,R0lG"></picture><noscript><img src="/q.jpg"></noscript>)",
       R"(<img src="[[https://example.com/q.jpg]]"/>)"},
      {R"(<img class="lazy" alt="1"><noscript><img src="/1.jpg"></noscript>)"
       R"(<img class="lazy" alt="2"><noscript><img src="/2.jpg"></noscript>)",
       R"(<img src="[[https://example.com/1.jpg]]" alt="1"/><img src="[[https://example.com/2.jpg]]" alt="2"/>)"},
      {R"(<p>x</p><noscript><img src="/only.jpg" alt="Only"></noscript>)",
       R"(<p>x</p><img src="[[https://example.com/only.jpg]]" alt="Only"/>)"},
      {R"(<noscript><picture><source srcset="/w.webp 1600w" type="image/webp"><img src="/p.jpg"></picture></noscript>)",
       R"(<picture><source srcset="/w.webp 1600w" type="image/webp"/><img src="[[https://example.com/w.webp]]"/>)"
       R"(</picture>)"},
      // ...an img that shows its picture, or loads it from its own attributes, keeps it; the noscript stays.
      {R"(<img src="data:image/gif;base64,R0lG" data-original="/o.jpg"><noscript><img src="/o.jpg"></noscript>)",
       R"(<img src="[[https://example.com/o.jpg]]" data-original="/o.jpg"/><noscript><img src="/o.jpg"></noscript>)"},
      {R"(<img src="/a.jpg"><noscript><img src="/b.jpg"></noscript>)",
       R"(<img src="[[https://example.com/a.jpg]]"/><noscript><img src="/b.jpg"></noscript>)"},
      // ...and a noscript without a picture, or with only a tracking pixel, stays too.
      {R"(<img class="lazy"><noscript><img src="/tr.gif" width="1" height="1"></noscript>)",
       R"(<img class="lazy"/><noscript><img src="/tr.gif" width="1" height="1"></noscript>)"},
      {R"(<noscript><p>Turn on JavaScript</p></noscript>)", R"(<noscript><p>Turn on JavaScript</p></noscript>)"},
      // Captions.
      {R"(<figure><figcaption class="c" id="f"><p>One</p>  <p>Two <b>and</b>three</p></figcaption></figure>)",
       R"(<figure><p><i>One Two and three</i></p></figure>)"},
      {R"(<figcaption>A <b>bold</b> word</figcaption>)", R"(<p><i>A <b>bold</b> word</i></p>)"},
      {R"(<figcaption></figcaption>)", R"(<p><i></i></p>)"},
      {R"(<figcaption>out<figcaption>in</figcaption></figcaption>)", R"(<p><i>out<p><i>in</i></p></i></p>)"},
      {R"(<figcaption>out<div>x</div><figcaption>in</figcaption></figcaption>)", R"(<p><i>out x in</i></p>)"},
      // Video frames.
      {R"(<p>Watch:</p><iframe src="https://www.youtube.com/embed/abcdef?autoplay=1" title=" A talk "></iframe>)",
       "<p>Watch:</p><p data-inkfold-video=\"\">\u25B6 Video: <a href=\"https://www.youtube.com/watch?v=abcdef\">A talk</a></p>"},
      {R"(<iframe src="//player.vimeo.com/video/123"></iframe>)",
       "<p data-inkfold-video=\"\">\u25B6 Video: <a href=\"https://vimeo.com/123\">https://vimeo.com/123</a></p>"},
      {R"(<iframe src="https://www.youtube.com/embed/abc"></iframe><iframe src="/ad"></iframe>)",
       R"(<iframe src="https://www.youtube.com/embed/abc"></iframe><iframe src="/ad"></iframe>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The explicit body tag makes the parser put a leading noscript into the body; without it the
    // element would land in the head, outside what is compared.
    auto doc = html::parseDocument(std::string("<body>") + c.in);
    // The document is dereferenced on the next line, so a failed parse has to stop the test.
    ASSERT_TRUE(doc);
    Prepare(*doc, page());
    EXPECT_EQ(inner(doc->body()), placeholders(c.want));
  }
}

// A page nested far deeper than any parser allows is prepared without
// recursion and in linear time.
TEST(Prepare, DeepTrees) {
  // One recursive call per level would need 100,000 stack frames, and a fresh search below each
  // level would take about five billion steps in all.
  constexpr int kDepth = 100000;
  html::Document doc;
  // With the caption on top of the chain, rewriting it concerns the whole depth.
  html::Node* caption = doc.createElement(html::Tag::kFigcaption);
  doc.root()->appendChild(caption);
  html::Node* n = caption;
  for (int i = 0; i < kDepth; ++i) {
    // Neither element is in isBlockTag, so the caption is not flattened to text and the nodes
    // below it survive for the checks at the end.
    html::Node* next = doc.createElement(i % 2 ? html::Tag::kEm : html::Tag::kSpan);
    n->appendChild(next);
    n = next;
  }
  html::Node* link = doc.createElement(html::Tag::kA);
  html::Node* img = doc.createElement(html::Tag::kImg);
  html::Node* frame = doc.createElement(html::Tag::kIframe);
  html::setAttr(link, "href", "/big.jpg");
  html::setAttr(img, "src", "/deep.jpg");
  html::setAttr(frame, "src", "https://player.vimeo.com/video/42");
  n->appendChild(link);
  link->appendChild(img);
  n->appendChild(frame);
  // The text is a sibling of the link, not inside it, so the link still holds nothing but an image
  // and gets unwrapped.
  n->appendChild(doc.createText("deep"));
  auto start = std::chrono::steady_clock::now();
  Prepare(doc, page());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The passes move nodes instead of copying them, so pointers taken before Prepare can be
  // compared here. Unwrapping the link has put the img directly under the deepest element.
  EXPECT_EQ(img->parent(), n);
  EXPECT_EQ(html::attr(img, "src"), protectSrc("https://example.com/deep.jpg"));
  // The frame has no title, so the address serves as the label. The video paragraph takes the
  // frame's place just before the text node, which is why "42" and "deep" run together.
  EXPECT_EQ(html::text(doc.root()), "\u25B6 Video: https://vimeo.com/42deep");
  // The caption is renamed in place, so the old pointer now shows a p, with the new i between it
  // and the chain.
  EXPECT_TRUE(caption->is(html::Tag::kP));
  EXPECT_TRUE(caption->firstChild()->is(html::Tag::kI));
}

}  // namespace
}  // namespace inkfold::clean
