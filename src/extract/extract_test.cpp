// The extractor on small made-up pages: what it keeps, what it prunes, which
// container it chooses, and how it copes with hostile pages.
#include "extract/extract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "extract/model.h"
#include "extract/passes.h"
#include "html/parse.h"
#include "html/render.h"

namespace inkfold::extract {
namespace {

// Sentences that read as an article: long, with commas and full stops.
std::string prose(int paragraphs, std::string_view topic = "harbour") {
  // Paragraphs count from day 1, so "met on day 4" can only come from the last paragraph of
  // prose(4); tests search for the highest number to show that the end of an article was kept. Two
  // calls with the same topic repeat the same numbers, which is why tests that need to tell two
  // stretches apart pass a different topic.
  std::string out;
  for (int i = 0; i < paragraphs; ++i) {
    // With the default topic and a one-digit day, a paragraph reads as 201 characters, in two
    // sentences with four commas. The closing newline lies outside the p element, so it adds no
    // text of its own.
    out += "<p>The " + std::string(topic) + " committee met on day " + std::to_string(i + 1) +
           " to weigh the plan, which sets aside money for roads, schools and parks. Members said the "
           "work would start in spring, once the last survey of the old quay is finished.</p>\n";
  }
  return out;
}

// The result is dereferenced without a check, so the literal must be an address that parses. Tests
// spell out its host, and one its full path, in the absolute addresses they use; changing it here
// means changing those strings too.
url::URL pageURL() { return *url::Parse("https://news.example.com/2024/05/01/harbour-plan"); }

// When ok is false both strings are empty, so a search for a phrase that must be absent would
// succeed whatever the extractor did. An absence therefore counts for something only together with
// ok or with a phrase that must be present.
struct Extracted {
  bool ok = false;
  // The running text, one block a line and without the captions of pictures. A caption has to be
  // looked for in markup instead.
  std::string text;
  std::string markup;
};

// Runs the whole path on a string of markup: parse, extract, render the copied content. A parse
// failure fails the calling test, while a page without an article is an ordinary outcome reported
// as ok == false, which PagesWithoutAnArticle relies on.
Extracted run(const std::string& markup) {
  auto doc = html::parseDocument(markup);
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one; the explicit return two lines down does the stopping. The streamed message
  // is evaluated on failure only, so error() is not called on a successful parse.
  EXPECT_TRUE(doc) << doc.error().message();
  Extracted out;
  if (!doc) return out;
  auto got = Extract(doc->root(), pageURL());
  if (!got) {
    // Any error other than ErrNoArticle is a test failure, so ok == false cannot hide a different
    // fault behind "no article".
    EXPECT_TRUE(core::is(got.error(), ErrNoArticle)) << got.error().message();
    return out;
  }
  out.ok = true;
  out.text = got->text;
  // content points into the tree that got owns, so it has to be rendered while got is still alive.
  // What leaves this function is a pair of strings that no longer depend on either document.
  auto rendered = html::renderHtml(got->content);
  // A rendering failure leaves the markup empty with ok still true; a test that looks for an
  // expected tag then fails on that search.
  out.markup = rendered ? *rendered : "";
  return out;
}

// The head is empty, so these pages carry no title element. A test that depends on one writes its
// whole document itself, as TheArticleStartsAtItsHeadline does.
std::string page(const std::string& body) { return "<!doctype html><html><head></head><body>" + body + "</body></html>"; }

// Each case: a page holding an article and one piece of boilerplate, and a
// phrase of that boilerplate that must not reach the text.
struct PruneCase {
  // Goes into SCOPED_TRACE, so that a failure inside the shared loop says which page caused it.
  const char* name;
  std::string body;
  // Matched as an exact, case-sensitive piece of the text, so it must not occur in prose() or
  // anywhere else in the part of the page that stays.
  const char* absent;
};

TEST(Extract, PrunesBoilerplate) {
  // The cases with hidden elements need this much visible prose. Were the first attempt to find
  // too little, Extract would read the page again with hidden elements included, and the hidden
  // phrase would turn up in the text.
  std::string a = prose(4);
  // Longer than a byline: a few sentences about the writer.
  std::string bio = "Jane Roe has written about cities and their harbours for twenty years, first for a local paper "
                    "and then for a national magazine. She lives by the sea with two dogs, a small boat and far too "
                    "many books about ships, ferries and the people who work on them. Her last book, on the "
                    "harbours of the north coast, won a prize for writing about places and the work done in them.";
  // The nav, cookie and comments cases put the boilerplate outside the article element, where
  // choosing the right container is enough to lose it. The rest put it inside, so it must be
  // pruned from a container that was chosen correctly.
  const PruneCase cases[] = {
      {"nav element", "<nav><a href=/a>Home page</a> <a href=/b>World news</a></nav><article>" + a + "</article>",
       "World news"},
      {"aside", "<article>" + a + "<aside><p>Pull quote that repeats a sentence of the piece.</p></aside></article>",
       "Pull quote"},
      {"footer", "<article>" + a + "<footer>Filed under harbour and quays</footer></article>", "Filed under"},
      {"share bar class", "<article>" + a + "<div class=share-bar><span>Post this on your wall</span></div></article>",
       "Post this"},
      {"cookie banner", "<div class=cookie-notice><p>We use cookies to make this site work well for you.</p></div>"
                        "<article>" + a + "</article>", "We use cookies"},
      {"newsletter box", "<article>" + a + "<div class=newsletter-signup><p>Get our best stories in your inbox "
                         "every morning of the week.</p></div></article>", "inbox"},
      {"comments section", "<article>" + a + "</article><section id=comments><p>I really disagree with this plan, "
                           "the roads are fine as they are and the quay is lovely.</p></section>", "disagree"},
      {"related list", "<article>" + a + "<div class=related-stories><ul><li><a href=/x>Port strike ends after "
                       "talks</a></li><li><a href=/y>Ferry fares rise</a></li></ul></div></article>", "Ferry fares"},
      {"call to action", "<article>" + a + "<div class=\"zone-widget cta-letter\"><h3>A word to our readers</h3><p>Support "
                         "our newsroom and make a difference for readers everywhere, today.</p></div></article>",
       "Support our newsroom"},
      {"ad slot", "<article>" + a + "<div class=ad><p>Buy the best boats at the lowest prices today, while "
                  "stocks last.</p></div></article>", "lowest prices"},
      {"hidden attribute", "<article>" + a + "<p hidden>Secret text that nobody should read here.</p></article>",
       "Secret text"},
      {"aria-hidden", "<article>" + a + "<div aria-hidden=true>Decoration text</div></article>", "Decoration"},
      {"display none", "<article>" + a + "<div style='display: none'>Invisible words</div></article>", "Invisible"},
      {"label", "<article>" + prose(2) + "<p>Advertisement</p>" + prose(2) + "</article>", "Advertisement"},
      {"byline", "<article><div class=byline>By Jane Doe</div>" + a + "</article>", "Jane Doe"},
      {"script and style", "<article><script>var tracking = 1;</script><style>p{color:red}</style>" + a +
                               "</article>", "tracking"},
      {"form controls", "<article>" + a + "<form><label>Your email</label><input><button>Send it</button></form>"
                        "</article>", "Send it"},
      {"link list in body", "<article>" + a + "<ul><li><a href=/1>More on the harbour</a></li><li><a href=/2>"
                            "More on the quay</a></li></ul></article>", "More on the quay"},
      {"promotion link", "<article>" + prose(2) + "<a href=/p><span>Also read</span> <span>The ferry that never "
                         "came</span></a>" + prose(2) + "</article>", "never came"},
      {"headline", "<article><h1>Harbour plan approved</h1>" + a + "</article>", "Harbour plan approved"},
      {"table of contents", "<article><div><h2>Contents</h2><ul><li><a href=#plan>Jump to the plan</a></li>"
                            "<li><a href=#cost>What it costs</a></li></ul></div>" + a + "</article>", "Jump to"},
      {"title of a table of contents", "<article><p><strong>Table of Contents</strong></p><ol><li><a href=#plan>"
                                       "The plan</a></li><li><a href=#cost>What it costs</a></li></ol>" + a +
                                       "</article>", "Table of"},
      {"reading time", "<article><div class=stats><span>6 min read</span></div>" + a + "</article>", "min read"},
      {"what stays of a byline", "<article><p>Written by</p><p><a href=/jane>Jane Roe</a></p>" + a + "</article>",
       "Written"},
      {"heading of a pruned section", "<article>" + a + "<h2>Elsewhere on the site</h2><ul><li><a href=/x>Ferry "
                                      "fares rise again</a></li></ul></article>", "Elsewhere"},
      {"permalink sign", "<article><h2>The plan<a href=#plan>\u00b6</a></h2>" + a + "</article>", "\u00b6"},
      {"gallery caption", "<article>" + prose(2) + "<div class=slide><div class=slide-caption>The quay at dusk, "
                          "seen from the ferry</div></div>" + prose(2) + "</article>", "quay at dusk"},
      {"header with byline", "<article><header><h1>Harbour plan</h1><p>Jane Doe, Reporter</p></header>" + a +
                             "</article>", "Reporter"},
      {"label beside an advert's script", "<article>" + prose(2) + "<center><span>Advert</span><br><script>"
                                           "document.write('<img src=/ad.php>')</script><noscript><a href=/ad>"
                                           "<img src=/ad.php></a></noscript></center>" + prose(2) + "</article>",
       "Advert"},
      {"box about the author", "<article>" + a + "<div class=author-box><img src=/jane.jpg><h4>Jane Roe</h4><p>" +
                                   bio + "</p></div></article>", "twenty years"},
      {"biography", "<article>" + a + "<section class=bio><p>" + bio + "</p></section></article>", "twenty years"},
      {"author by itemprop", "<article>" + a + "<div itemprop=author itemscope><div class=desc><p>" + bio +
                                 "</p></div></div></article>", "twenty years"},
      {"hover card", "<article>" + prose(2) + "<p>The mayor <span class=tooltip><a href=/m>Other stories about "
                     "the mayor</a></span> spoke at the harbour committee meeting on Monday.</p>" + prose(2) +
                     "</article>", "Other stories"},
  };
  for (const PruneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Extracted e = run(page(c.body));
    // Stops at the first page without an article; with an empty text the absence check below would
    // pass for the wrong reason.
    ASSERT_TRUE(e.ok);
    // Each body contains prose() in the default topic, whole or in two halves, so day 1 is present
    // whichever way the case is built. This check rules out a result that lacks the boilerplate
    // merely because it picked the wrong part of the page.
    EXPECT_NE(e.text.find("The harbour committee met on day 1"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find(c.absent), std::string::npos) << e.text;
  }
}

// A page about a writer holds its text in the author's box: a box that is
// most of the content is the article, not a biography beside it.
TEST(Extract, KeepsAnAuthorsBoxThatIsTheArticle) {
  // The box holds everything inside main, so its share of the content is the whole of it. In the
  // "box about the author" case above, a similar class wraps a few sentences beside four
  // paragraphs, and there it must go.
  Extracted e = run(page("<main><div class=author-profile><h1>Jane Roe</h1>" + prose(4) + "</div></main>"));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("met on day 4"), std::string::npos) << e.text;
}

// A sentence ending in a colon introduces the list after it: the list is
// its text even when every item is a link (a reference's list of types).
// Such a list that ends the text is further reading.
TEST(Extract, AListASentenceIntroducesIsText) {
  // Two items lead to other pages and one to a place within this page. All of the list's text is
  // link text, which is also how a menu looks, so what surrounds the list has to decide.
  std::string list = "<ul><li><a href=/types/string>String</a></li><li><a href=/types/hash>Hash</a></li>"
                     "<li><a href=#sets>Sorted set</a></li></ul>";
  Extracted e = run(page("<main>" + prose(2) + "<p>The server implements the following data types:</p>" + list +
                         prose(2, "ferry") + "</main>"));
  ASSERT_TRUE(e.ok);
  // One string checks three things at once: the list follows its sentence directly, each item has
  // a line of its own, and the article goes on after it.
  EXPECT_NE(e.text.find("types:\nString\nHash\nSorted set\nThe ferry"), std::string::npos) << e.text;
  // The same list, again after a line that ends in a colon, but now with nothing behind it. The
  // colon alone must not be enough to keep a list.
  Extracted tail = run(page("<main>" + prose(4) + "<p>If you liked this post you might also like:</p>" + list +
                            "</main>"));
  ASSERT_TRUE(tail.ok);
  EXPECT_EQ(tail.text.find("Hash"), std::string::npos) << tail.text;
}

TEST(Extract, KeepsStructure) {
  // Prose stands before and after the structured elements, so none of them is at an edge of the
  // content. The expected strings below that begin with a newline also need a block ahead of them.
  std::string body = "<article>" + prose(2) +
                     "<h2>What comes next</h2>"
                     "<ul><li>New lights on the quay</li><li>A wider slipway</li></ul>"
                     "<blockquote><p>We waited long enough for this, said the harbour master.</p></blockquote>"
                     "<pre><code>budget = roads + schools</code></pre>"
                     "<table><tr><th>Item</th><th>Cost</th></tr><tr><td>Roads</td><td>4m</td></tr></table>"
                     "<figure><img src=/img/quay.jpg alt=Quay><figcaption>The old quay</figcaption></figure>"
                     "<img src=/pixel.php?id=1>"
                     "<p>Read the <a href=/report.html>full report</a> and the <em>summary</em> for more, "
                     "which the council published on its website this week.</p>" +
                     prose(1) + "</article>";
  Extracted e = run(page(body));
  ASSERT_TRUE(e.ok);
  // The tags are searched for with their closing bracket. The source gives these elements no
  // attributes, and a copy that added one, such as an id on the h2, would fail here.
  for (const char* tag : {"<h2>", "<ul>", "<li>", "<blockquote>", "<pre>", "<code>", "<table>", "<td>",
                          "<figure>", "<figcaption>", "<em>"}) {
    EXPECT_NE(e.markup.find(tag), std::string::npos) << tag;
  }
  // The source has the relative, unquoted /img/quay.jpg. The copy resolves it against pageURL()
  // and the renderer adds the quotes, so this checks the written form after both steps.
  EXPECT_NE(e.markup.find("src=\"https://news.example.com/img/quay.jpg\""), std::string::npos) << e.markup;
  EXPECT_EQ(e.markup.find("pixel.php"), std::string::npos) << "an address without an image extension";
  EXPECT_NE(e.markup.find("href=\"https://news.example.com/report.html\""), std::string::npos);
  // Captions stay with their pictures but are not running text.
  EXPECT_NE(e.markup.find("The old quay"), std::string::npos);
  EXPECT_EQ(e.text.find("The old quay"), std::string::npos) << e.text;
  // One block a line.
  EXPECT_NE(e.text.find("\nWhat comes next\nNew lights on the quay\nA wider slipway\n"), std::string::npos) << e.text;
  // Cells of a row are joined by one space and rows by a line break: Item and Cost become "Item
  // Cost", and the data row follows on the next line.
  EXPECT_NE(e.text.find("\nItem Cost\nRoads 4m\n"), std::string::npos) << e.text;
}

// An element that goes, as empty or as boilerplate, leaves the words on
// either side as far apart as they were, and no farther.
TEST(Extract, KeepsWordsApart) {
  // x-tag stands for elements HTML does not define; inside a sentence it has to behave like the
  // known inline tags.
  const char* inline_tags[] = {"em", "strong", "b", "i", "span", "font", "u", "small", "sup", "x-tag"};
  struct Case {
    // The markup placed between "A " and " by the harbour." in a sentence of its own.
    std::string inner;
    const char* want;
    // The block advert below needs a div: a div start tag closes an open p, so inside a paragraph
    // the parser would split the sentence before the extractor saw it.
    const char* holder = "p";
  };
  std::vector<Case> cases;
  // Four cases for each of the ten tags, plus the five below, make 45 pages.
  for (const char* t : inline_tags) {
    std::string open = std::string("<") + t + ">", close = std::string("</") + t + ">";
    // The only space between the words lies inside the element. Dropping the element as empty must
    // not drop that space, or the words would run together as "New Yorkerstory".
    cases.push_back({"New Yorker" + open + " " + close + "story", "New Yorker story"});
    // Spaces before, inside and after the element still come out as one.
    cases.push_back({"New Yorker " + open + " " + close + " story", "New Yorker story"});
    // A no-break space inside the element counts as white space, and comes out as an ordinary
    // space.
    cases.push_back({"New Yorker" + open + "\u00A0" + close + "story", "New Yorker story"});
    // The opposite case: without white space anywhere the three pieces are one word, so "New",
    // "er" and "story" must come out joined, with no space at the element's edges.
    cases.push_back({"New" + open + "er" + close + "story", "Newerstory"});
  }
  // Pruned as boilerplate, as a symbol link, as a hidden element, as a block of furniture.
  cases.push_back({"New Yorker<span class=share-bar> Post this </span>story", "New Yorker story"});
  // The same bar as in the case before, but without spaces inside it. Removing it leaves nothing
  // between the words, so none may be invented.
  cases.push_back({"New Yorker<span class=share-bar>Post</span>story", "New Yorkerstory"});
  // The space before the link belongs to the sentence and stays; the link with its sign goes.
  cases.push_back({"New Yorker <a href=#s>\u00b6</a>story", "New Yorker story"});
  // Spaces inside a hidden element are not shown, so unlike those of the share bar above they do
  // not separate the words.
  cases.push_back({"New Yorker<span hidden> x </span>story", "New Yorkerstory"});
  // A block sets its neighbours apart even when the markup has no space. Once it is gone one space
  // must stand in for the break, and the sentence must stay on a single line.
  cases.push_back({"New Yorker<div class=ad>Buy boats</div>story", "New Yorker story", "div"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    const std::string holder = c.holder;
    Extracted e = run(page("<article>" + prose(3) + "<" + holder + ">A " + c.inner + " by the harbour.</" + holder +
                           "></article>"));
    ASSERT_TRUE(e.ok);
    // The whole sentence is compared, so a doubled space, a lost one or a line break at the gap
    // fails the case.
    std::string want = std::string("A ") + c.want + " by the harbour.";
    EXPECT_NE(e.text.find(want), std::string::npos) << e.text;
  }
}

// Places a link within the page may lead to keep their ids and names, even
// as empty inline elements; a wrapper around blocks is unwrapped all the same.
TEST(Extract, KeepsThePlacesOfNotes) {
  // The wanted strings are rendered markup, so attribute values carry quotes that the source
  // leaves out. The last case also shows that a custom element is written as a span when its id
  // has to be kept.
  struct Case {
    std::string body;
    const char* want;  // in the markup
  } cases[] = {
      {"<p>A claim<span id=r1><a href=#n1>1</a></span> made.</p>", "<span id=\"r1\"><a href="},
      {"<p><span id=n1></span>The note itself.</p>", "<span id=\"n1\"></span>The note"},
      {"<p><a name=old></a>An old note.</p>", "<a name=\"old\"></a>An old note"},
      {"<p><a id=n2>2.</a> Second note.</p>", "<a id=\"n2\">2.</a>"},
      {"<p>Custom <x-ref id=r2>ref</x-ref> here.</p>", "<span id=\"r2\">ref</span>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Extracted e = run(page("<article>" + prose(3) + c.body + "</article>"));
    ASSERT_TRUE(e.ok);
    EXPECT_NE(e.markup.find(c.want), std::string::npos) << e.markup;
  }
  // Here the span has an id as in the cases above, but it holds paragraphs. The id does not save
  // it, and no span may be left in the copy.
  Extracted wrapped = run(page("<article><span id=post-body>" + prose(3) + "</span></article>"));
  ASSERT_TRUE(wrapped.ok);
  EXPECT_EQ(wrapped.markup.find("<span"), std::string::npos) << wrapped.markup;
  // Unwrapping must not merge what the span held: the first paragraph still ends its line before
  // the second begins.
  EXPECT_NE(wrapped.text.find("finished.\nThe harbour committee met on day 2"), std::string::npos) << wrapped.text;
}

TEST(Extract, KeepsSentencesBuiltAroundLinks) {
  std::string roundup;
  // Each item opens with a linked clause and goes on with plain text: the rest of the sentence and
  // another one. The link is a large part of the item, yet the item reads as prose.
  for (int i = 0; i < 5; ++i) {
    roundup += "<li><a href=/n" + std::to_string(i) + ">The port authority raised its fees for the " +
               std::to_string(i + 2) + "nd time this year</a>, angering the fishermen. The union says it will "
               "strike, and the talks resume on Monday.</li>";
  }
  Extracted e = run(page("<article><p>The news you need to know this morning.</p><ol>" + roundup + "</ol></article>"));
  ASSERT_TRUE(e.ok);
  // The last item, i = 4, gives i + 2 = 6. The fixed ending "nd" makes "6nd" in the page itself,
  // so the expected string must have it too.
  EXPECT_NE(e.text.find("raised its fees for the 6nd time"), std::string::npos) << e.text;

  // A digest whose items add one short sentence to a long linked headline
  // keeps every item; a list where some items are bare links is navigation.
  std::string digest, more;
  // Items 0 and 2 of the digest get a second sentence, while 1 and 3 have one short sentence
  // beside a longer linked headline. In the other list only item 0 has text outside its link, so
  // three of its four items are bare.
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i);
    digest += "<li><strong><a href=/d" + n + ">The ferry company has ordered a new boat for the island crossing, "
              "number " + n + "</a>.</strong> The boat arrives in spring next year." +
              (i % 2 == 0 ? " It carries two hundred passengers and forty cars, and it runs on batteries." : "") +
              "</li>";
    more += "<li><a href=/m" + n + ">Harbour seals return to the north beach, part " + n + "</a>" +
            (i == 0 ? " A short line of text after it." : "") + "</li>";
  }
  // Both lists are in one article with prose between them, so the digest cannot be kept, nor the
  // other list dropped, by the choice of container.
  e = run(page("<article>" + prose(3) + "<ul>" + digest + "</ul>" + prose(2) + "<ul>" + more + "</ul></article>"));
  ASSERT_TRUE(e.ok);
  // Item 3 is one of those with the single short sentence, the kind most easily taken for a link.
  // The match also covers the full stop that stands outside the link but inside the strong
  // element.
  EXPECT_NE(e.text.find("island crossing, number 3. The boat arrives"), std::string::npos) << e.text;
  EXPECT_EQ(e.text.find("Harbour seals"), std::string::npos) << e.text;

  // A short paragraph that is one sentence around a link stays.
  e = run(page("<article>" + prose(3) + "<p>The suspect, Jo Roe, was <a href=/c>convicted and sentenced to life in "
               "federal prison</a> last Thursday.</p>" + prose(2) + "</article>"));
  ASSERT_TRUE(e.ok);
  // The link is 49 of the paragraph's 89 characters, more than half, so the share of link text
  // speaks against it. The words on both sides, which make one sentence with the link, are what
  // must save it.
  EXPECT_NE(e.text.find("The suspect, Jo Roe, was convicted"), std::string::npos) << e.text;

  // A short sentence that points to a link stays; a bare link line and a
  // promotion without a sentence of its own go.
  e = run(page("<article>" + prose(2) + "<p>For more, see <a href=/g>the guide to the new quay fees</a>.</p>" +
               "<p><a href=/x>Ferry fares rise again this spring</a>.</p><p>Read more: <a href=/y>Seals on the "
               "north beach</a></p>" + prose(2) + "</article>"));
  ASSERT_TRUE(e.ok);
  // Words of a sentence lead into the link, and the sentence ends after it.
  EXPECT_NE(e.text.find("For more, see the guide to the new quay fees."), std::string::npos) << e.text;
  // Here the full stop is all that stands outside the link, and a mark by itself does not make a
  // sentence.
  EXPECT_EQ(e.text.find("Ferry fares"), std::string::npos) << e.text;
  // A lead-in with a colon followed by a link is a promotion, even though it has words of its own.
  EXPECT_EQ(e.text.find("Seals on the"), std::string::npos) << e.text;

  // A term with its hover card: the term stays, the card goes.
  e = run(page("<article>" + prose(3) + "<p>Ships pay <span class=tooltip>harbour dues<span class=tooltip-text>"
               "Fees set by the port</span></span> on every visit, and the council wants them higher.</p>" +
               prose(2) + "</article>"));
  ASSERT_TRUE(e.ok);
  // The outer span has a class that names a hover card, but it also wraps the term itself. Only
  // the inner span may go; dropping the outer one would leave "Ships pay on every visit".
  EXPECT_NE(e.text.find("Ships pay harbour dues on every visit"), std::string::npos) << e.text;
  // Now the term is itself a link with a similar class, beside a card that is a link as well. The
  // two have to be told apart although both are nothing but link text.
  e = run(page("<article>" + prose(3) + "<p>The mayor, <span class=popover-person><a class=popover-link href=/p/jo>"
               "Jo Roe</a><span class=popover-card><a href=/s1>Her other stories</a></span></span>, spoke at the "
               "harbour committee on Monday evening.</p>" + prose(2) + "</article>"));
  ASSERT_TRUE(e.ok);
  // The comma must follow the name directly, so removing the card may not leave a space behind.
  EXPECT_NE(e.text.find("The mayor, Jo Roe, spoke"), std::string::npos) << e.text;

  // A custom element inside a sentence is part of the sentence: its citation link stays.
  e = run(page("<article>" + prose(3) + "<p>Fees rose for the third time (<cite-source><a href=/s1>1</a>"
               "</cite-source>).</p>" + prose(2) + "</article>"));
  ASSERT_TRUE(e.ok);
  // Losing the citation would leave empty brackets, "third time ().".
  EXPECT_NE(e.text.find("third time (1)."), std::string::npos) << e.text;
}

TEST(Extract, ShortPagesOfNotesTablesAndCode) {
  Extracted e = run(page(
      "<nav><a href=/a>Install</a> <a href=/b>Reference</a></nav><div role=main><h1>Configuration</h1>"
      "<p>The tool reads its settings from one file in the working folder.</p><h2>Keys</h2>"
      "<table><tr><th>Key</th><th>Default</th></tr><tr><td>port</td><td>8080</td></tr></table>"
      "<pre>port = 9000\nworkers = 8</pre><p>Note</p><p>Changes take effect after a restart.</p></div>"));
  ASSERT_TRUE(e.ok);
  // The whole text is compared, so additions fail as well as losses. The menu and the h1 are gone,
  // the one-word paragraph "Note" stays although it looks like a label, the row's cells share a
  // line, and the listing keeps its two lines.
  EXPECT_EQ(e.text, "The tool reads its settings from one file in the working folder.\nKeys\nKey Default\nport 8080\n"
                    "port = 9000\nworkers = 8\nNote\nChanges take effect after a restart.");
}

TEST(Extract, ChoosesTheArticleOverTeasersAndSidebars) {
  // The eight excerpts hold 8 × 118 = 944 characters of prose, against 3 × 201 = 603 in the story.
  // Whichever container has the most prose would be the rail, so the teasers' linked headings and
  // their surroundings have to count as well.
  std::string teasers;
  for (int i = 0; i < 8; ++i) {
    teasers += "<div><h3><a href=/t" + std::to_string(i) + ">Another story number " + std::to_string(i) +
               "</a></h3><p>An excerpt of that other story, long enough to read like prose, with commas, "
               "clauses and a full stop at the end of it.</p></div>";
  }
  std::string body = "<div class=page><div class=main-column><div class=story-body>" + prose(3) +
                     "</div></div><div class=rail><h2>More stories</h2>" + teasers + "</div></div>";
  Extracted e = run(page(body));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("committee met on day 3"), std::string::npos);
  // The excerpts are plain sentences, not links, so finding one here would mean that the choice
  // took in the rail or the div around both columns.
  EXPECT_EQ(e.text.find("excerpt of that other story"), std::string::npos) << e.text;
}

TEST(Extract, FindsContentWithoutSemanticMarkup) {
  // Twenty links placed both before and after the text. The ids x1 to x5 say nothing about what
  // their elements hold, so the choice has to rest on the text and its links alone.
  std::string nav;
  for (int i = 0; i < 20; ++i) nav += "<a href=/s" + std::to_string(i) + ">Section " + std::to_string(i) + "</a> ";
  std::string body = "<div id=x1><div id=x2>" + nav + "</div><div id=x3><div id=x4>" + prose(5) +
                     "</div></div><div id=x5>" + nav + "</div></div>";
  Extracted e = run(page(body));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("committee met on day 5"), std::string::npos);
  EXPECT_EQ(e.text.find("Section 3"), std::string::npos) << e.text;
}

TEST(Extract, JoinsALeadKeptOutsideTheBody) {
  // The standfirst is a sibling of the body, not part of it. Choosing article-body alone would
  // lose the lead, and the lead is a div without a paragraph of its own.
  std::string body = "<div class=story><h1>Harbour plan</h1><div class=standfirst>The council agreed a plan "
                     "for the old harbour on Tuesday, after a year of talks with the port.</div>"
                     "<div class=article-body>" + prose(4) + "</div></div>";
  Extracted e = run(page(body));
  ASSERT_TRUE(e.ok);
  // rfind with position 0 tests the very start of the string, so this means "the text begins
  // with". It also shows that the h1 before the lead was left out.
  EXPECT_EQ(e.text.rfind("The council agreed a plan", 0), 0u) << e.text;

  // The lead picture above the body comes along; a picture further up, past
  // the byline, does not.
  body = "<article><figure><img src=/logo.png></figure><h1>Harbour plan</h1><p class=byline>By Jo Roe</p>"
         "<figure class=lead><img src=/quay.jpg alt=Quay><figcaption>The old quay at dawn</figcaption></figure>"
         "<div class=post-body>" + prose(4) + "</div></article>";
  e = run(page(body));
  ASSERT_TRUE(e.ok);
  // find returns npos, the largest value, for a missing string. A lost picture therefore makes the
  // left side too large and fails the check, just like a picture placed after the text.
  EXPECT_LT(e.markup.find("quay.jpg"), e.markup.find("committee met on day 1")) << e.markup;
  EXPECT_EQ(e.markup.find("logo.png"), std::string::npos) << e.markup;
}

TEST(Extract, TheArticleStartsAtItsHeadline) {
  // Each item holds a sentence with commas outside its link, so the list reads as prose. It also
  // shares a div with the article, which means that choosing a container cannot separate the two.
  std::string ticker;
  for (int i = 0; i < 6; ++i) {
    ticker += "<li><a href=/n" + std::to_string(i) + ">Latest item " + std::to_string(i) + "</a> PORT CITY: a "
              "short summary of another story, with enough words and commas to read as a sentence.</li>";
  }
  // The headline is followed by a site name here but stands without it in the h2 elements below,
  // so the two can match only once the suffix is set aside.
  std::string head = "<head><title>Harbour plan approved after a long debate | Quay News</title></head>";
  std::string markup = "<html>" + head + "<body><div class=main><h3>Latest</h3><ul>" + ticker +
                       "</ul><h2>Harbour plan approved after a long debate</h2>" + prose(5) + "</div></body></html>";
  Extracted e = run(markup);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.text.find("Latest item"), std::string::npos) << e.text;
  // The text begins with the first paragraph after the headline: the ticker before it and the
  // headline itself are both gone.
  EXPECT_EQ(e.text.rfind("The harbour committee met on day 1", 0), 0u) << e.text;

  // A section heading that only begins the title, and a heading after the
  // body that quotes it, start nothing.
  markup = "<html>" + head + "<body><article><p>An introduction that comes before the first section of the "
           "piece, long enough to count.</p><h2>Harbour plan</h2>" + prose(4) +
           "<h2>Harbour plan approved after a long debate</h2><p>Short.</p></article></body></html>";
  e = run(markup);
  ASSERT_TRUE(e.ok);
  // The introduction is ahead of both headings, so it would be the first thing lost if either of
  // them were taken for the start of the article.
  EXPECT_EQ(e.text.rfind("An introduction", 0), 0u) << e.text;

  // A card that repeats the title after sections of the article (a recipe's
  // card after the story of it) is part of it, and so is what precedes it.
  markup = "<html>" + head + "<body><article>" + prose(2) + "<h2>Why the plan matters</h2>" + prose(2, "port") +
           "<div class=card><h2>Harbour plan approved after a long debate</h2>" + prose(3, "card") +
           "</div></article></body></html>";
  e = run(markup);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.text.rfind("The harbour committee met on day 1", 0), 0u) << e.text;
  // The last paragraph of the card and, above, the first of the article are both checked, so
  // neither a cut at the card's heading nor a choice of one of the two parts would pass.
  EXPECT_NE(e.text.find("The card committee met on day 3"), std::string::npos) << e.text;

  // An introduction beside an h2 that repeats the title: the h2 heads the
  // body, and the introduction stays.
  markup = "<html>" + head + "<body><article><div class=body><p>This guide covers how the plan came about, who "
           "argued for it, what it costs, and what changes on the quay.</p><h2>Harbour plan approved after a long "
           "debate</h2>" + prose(4) + "</div></article></body></html>";
  e = run(markup);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.text.rfind("This guide covers", 0), 0u) << e.text;
}

TEST(Extract, ClassesInsideListingsNameTokens) {
  // A highlighter marks a listing's comments with classes that elsewhere
  // name a page's comments.
  Extracted e = run(page("<article>" + prose(3) + "<pre><code><span class=hljs-comment># stage every changed "
                         "file</span>\ngit add .\n<span class=\"token comment nav\"># then record them</span>\n"
                         "git commit</code></pre></article>"));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("# stage every changed file"), std::string::npos) << e.text;
  // Both "comment" and "nav" are class words that elsewhere get an element dropped; within a pre
  // element neither may have that effect.
  EXPECT_NE(e.text.find("# then record them"), std::string::npos) << e.text;
}

TEST(SelectByParagraphs, JoinsSiblingsThatReadAsText) {
  // Paragraph votes choose the inner div; a short sibling sentence joins
  // it, a short label does not.
  std::string longParas;
  // Four scoring paragraphs in one div make it the clear choice, which leaves the two short
  // paragraphs beside it to be judged as siblings.
  for (int i = 0; i < 4; ++i) {
    longParas += "<p>A long paragraph, with commas, clauses, and more clauses, that runs well past a hundred "
                 "characters so that it scores, again and again.</p>";
  }
  auto doc = html::parseDocument(page("<div><div id=top>" + longParas + "</div><p>It ended.</p><p>Menu</p></div>"));
  ASSERT_TRUE(doc);
  // The selection is tested directly on a Model, without pruning and without the other algorithm,
  // so the result shows what the paragraph votes alone select.
  Model m(doc->root());
  std::optional<Selection> sel = selectByParagraphs(m);
  ASSERT_TRUE(sel);
  std::string roots;
  // Nine characters are enough to recognise each root: "A long pa" is the start of the div, and
  // "It ended." is the whole of the sentence.
  for (const Root& r : sel->roots) roots += html::text(m[r.index].node).substr(0, 9) + "|";
  // An exact match, so it fixes the number of roots and their document order as well. Had the
  // label been joined, "Menu|" would follow.
  EXPECT_EQ(roots, "A long pa|It ended.|");
}

TEST(Extract, CommentsAreExcludedEvenWhenLonger) {
  // The twelve comments come to 1,454 characters, more than twice the article's 603, and they read
  // as sentences. Amount of prose would choose them, so their class names have to rule them out.
  std::string comments;
  for (int i = 0; i < 12; ++i) {
    comments += "<li class=comment><p>Reader " + std::to_string(i) + " thinks the plan is wrong, because the "
                "quay has always been fine, and the money should go to the schools instead.</p></li>";
  }
  Extracted e = run(page("<article>" + prose(3) + "</article><div class=comments-area><ol>" + comments +
                         "</ol></div>"));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("committee met on day 1"), std::string::npos);
  EXPECT_EQ(e.text.find("thinks the plan is wrong"), std::string::npos) << e.text;
}

// Pages that put the whole article where page furniture usually sits, or
// wrap every block in a page builder's layout classes; each case names a
// phrase from the article's last paragraph that must be kept.
TEST(Extract, FindsArticlesInsideUnusualContainers) {
  std::string a = prose(4);
  // Cuts the prose after each closing tag and gives every paragraph two wrappers of its own. The 4
  // is the length of "</p>"; the newline after a paragraph moves to the front of the next piece,
  // and the last one is dropped when the search finds no further tag.
  std::string wrapped;
  for (std::size_t at = 0, end; (end = a.find("</p>", at)) != std::string::npos; at = end + 4) {
    wrapped += "<div class=\"builder-widget widget-wrap\"><div class=widget-container>" + a.substr(at, end + 4 - at) +
               "</div></div>";
  }
  // In the second case the aside has no end tag, so the parser puts main and the article inside
  // it. Dropping the aside as furniture would take the whole article along. In the third no
  // wrapper holds more than one paragraph, so the text has to be gathered from a common ancestor.
  const std::pair<const char*, std::string> cases[] = {
      {"article in a header", "<nav><a href=/>Home</a></nav><header class=rich-text><h2>The plan</h2>" + a +
                                  "</header><footer>Contact us</footer>"},
      {"aside left open around main", "<aside class=announcement><p>Our shop is open on Sundays.</p><main>"
                                      "<article>" + a + "</article></main>"},
      {"every block a layout widget", "<div class=page><h1>Dock plan</h1>" + wrapped + "</div>"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    Extracted e = run(page(body));
    ASSERT_TRUE(e.ok);
    // The first and the last paragraph are both checked, since a choice that took a single wrapper
    // would contain one of them at most.
    EXPECT_NE(e.text.find("met on day 4"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("met on day 1"), std::string::npos) << e.text;
  }
}

// Documentation pages: the panels of a tab group are hidden until their tab
// is chosen, and the terms of a reference list link to their own pages.
TEST(Extract, KeepsTabPanelsAndLinkedTerms) {
  std::string terms;
  // Each term is nothing but a link, and the descriptions are all the same sentence. Neither the
  // links nor the repetition may cost the list its entries.
  for (const char* name : {"url", "protocol", "readyState", "bufferedAmount", "extensions", "binaryType"}) {
    terms += std::string("<dt><a href=/docs/Socket/") + name + "><code>Socket." + name + "</code></a></dt>"
             "<dd>Read only. What the socket reports about its connection, as the server agreed it.</dd>";
  }
  std::string intro = "<p>The Socket object opens a connection to a server, sends data on it and receives "
                      "the server's answers, each as an event.</p>";
  // Each body comes with the phrases that must survive. In the first, one panel is shown and one
  // has the hidden attribute, and both are wanted. In the second, the introduction lies in a div
  // whose class contains "header", while the reference list is in a separate div beside it.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"<main>" + intro + prose(2) +
           "<div class=tabs><div role=tablist><button>Linux</button><button>macOS</button></div>"
           "<section role=tabpanel><p>Install the tools with the package manager of your system.</p>"
           "<pre><code>sudo apt install tools</code></pre></section>"
           "<section role=tabpanel hidden><p>Install the tools with the installer from the download page.</p>"
           "<pre><code>brew install tools</code></pre></section></div>" + prose(1) + "</main>",
       {"sudo apt install tools", "installer from the download page", "brew install tools"}},
      {"<main><div class=layout-header><h1>Socket</h1>" + intro + "</div><div class=layout-body>"
           "<h2>Properties</h2><dl>" + terms + "</dl></div></main>",
       {"The Socket object opens", "Socket.url", "Socket.binaryType", "as the server agreed it"}},
  };
  for (const auto& [body, want] : cases) {
    Extracted e = run(page(body));
    ASSERT_TRUE(e.ok);
    for (const std::string& phrase : want) EXPECT_NE(e.text.find(phrase), std::string::npos) << phrase << "\n" << e.text;
  }
  // A panel hidden some other way is still left out.
  Extracted e = run(page("<main>" + prose(3) + "<section class=panel hidden><p>Install the tools with the "
                         "installer from the download page.</p></section></main>"));
  // The attribute is the same as on the second tab panel above; what is missing is role=tabpanel.
  // The three visible paragraphs matter too: if the first attempt found no article, Extract would
  // go on to read hidden elements.
  EXPECT_EQ(e.text.find("installer"), std::string::npos) << e.text;
}

// Pages made for several screen sizes repeat a section side by side and
// show one copy; the book holds it once. Shorter repeats are left alone.
TEST(Extract, KeepsOneCopyOfARepeatedSection) {
  // The topic "kitchen" occurs nowhere else on the page, so each further match of its sentence is
  // a further copy of this section.
  std::string section = "<div class=variant><h2>Costs</h2>" + prose(2, "kitchen") + "</div>";
  Extracted e = run(page("<main>" + prose(2) + section + section + section + prose(1, "garden") + "</main>"));
  ASSERT_TRUE(e.ok);
  std::size_t first = e.text.find("The kitchen committee met on day 2");
  ASSERT_NE(first, std::string::npos) << e.text;
  // The search starts one character after the first match, so it finds a second copy if there is
  // one.
  EXPECT_EQ(e.text.find("The kitchen committee met on day 2", first + 1), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("garden"), std::string::npos);
  Extracted lines = run(page("<main>" + prose(2) + "<p>Serves four.</p>" + prose(1, "oven") +
                             "<p>Serves four.</p></main>"));
  std::size_t once = lines.text.find("Serves four.");
  // Were the line missing altogether, once would be npos and once + 1 would wrap around to 0; the
  // search would then cover the whole text, find nothing and still fail the check.
  EXPECT_NE(lines.text.find("Serves four.", once + 1), std::string::npos) << lines.text;
}

// Site builders keep a second copy of the article for another layout or for
// members, far from the shown one and hidden by a framework's class.
TEST(Extract, LeavesOutACopyHiddenByAFrameworkClass) {
  // The last value shares the class "layout" with the div around the shown copy, so the hiding
  // class must be found among several, and the other one must not decide.
  for (const char* cls : {"hide", "w-condition-invisible", "layout w-condition-invisible"}) {
    SCOPED_TRACE(cls);
    // The hidden copy lies one level deeper than the shown one, inside an extra wrapper. The two
    // are not alike side by side, as the sections of the test before are.
    Extracted e = run(page("<div class=page><div class=layout><div class=body-text>" + prose(4) +
                           "</div></div><div class=\"" + std::string(cls) +
                           "\"><div class=wrap><div class=body-text>" + prose(4) + "</div></div></div></div>"));
    ASSERT_TRUE(e.ok);
    std::size_t first = e.text.find("met on day 3");
    ASSERT_NE(first, std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("met on day 3", first + 1), std::string::npos) << e.text;
  }
}

// The paragraph page preparation puts in place of a video frame is a lone
// link, but the article's own: it stays where it was.
TEST(Extract, KeepsTheParagraphOfAVideo) {
  std::string video = "<p data-inkfold-video>\u25B6 Video: <a href=\"https://www.youtube.com/watch?v=abcdef\">"
                      "The quay at dawn</a></p>";
  Extracted e = run(page("<article>" + prose(2) + video + prose(2) + "</article>"));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("met on day 2 to weigh"), std::string::npos);
  // The line breaks on both sides show that the paragraph stayed a block of its own between the
  // two stretches of prose.
  EXPECT_NE(e.text.find("\n\u25B6 Video: The quay at dawn\n"), std::string::npos) << e.text;
  EXPECT_NE(e.markup.find("href=\"https://www.youtube.com/watch?v=abcdef\""), std::string::npos) << e.markup;
  // The mark is for the extractor and must not reach the copy.
  EXPECT_EQ(e.markup.find("data-inkfold-video"), std::string::npos) << e.markup;
  // Without the mark the same paragraph is a lone link, which goes.
  std::string bare = video;
  // The erased piece includes the space before the attribute, so what is left is a plain p tag.
  // Apart from that the two pages are identical, and the mark alone explains the different
  // outcome.
  bare.erase(bare.find(" data-inkfold-video"), std::string_view(" data-inkfold-video").size());
  Extracted plain = run(page("<article>" + prose(2) + bare + prose(2) + "</article>"));
  EXPECT_EQ(plain.text.find("Video:"), std::string::npos) << plain.text;
}

TEST(Extract, KeepsATableOfResults) {
  std::string rows;
  // A row holds two numbers and a name, with no comma or full stop, and thirty such rows outweigh
  // the single sentence above them. The points count down from 499, so row 30 ends in 500 - 30 =
  // 470.
  for (int i = 1; i <= 30; ++i) rows += "<tr><td>" + std::to_string(i) + "</td><td>Driver " + std::to_string(i) +
                                        "</td><td>" + std::to_string(500 - i) + "</td></tr>";
  Extracted e = run(page("<div class=articleBody><p>The standings after the last race of the season, with "
                         "points for every driver.</p><table>" + rows + "</table></div>"));
  ASSERT_TRUE(e.ok);
  // The last row with all of its cells; losing short cells or cutting the table's end would both
  // break the match.
  EXPECT_NE(e.text.find("30 Driver 30 470"), std::string::npos) << e.text;
}

TEST(Extract, KeepsTheRowsOfATableWhoseCellsAreLinks) {
  // A schedule: some rows and cells are nothing but links to the materials.
  std::string rows;
  // In these six rows the third cell is all links apart from a comma. Pruning it as a list of
  // links would leave rows with a gap.
  for (int i = 1; i <= 6; ++i) {
    std::string n = std::to_string(i);
    rows += "<tr><td>Week " + n + "</td><td>Tidal flows and the old quay, part " + n +
            "</td><td><a href=/notes" + n + ".pdf>lecture notes</a>, <a href=/slides" + n +
            ".pdf>slides</a></td></tr>";
  }
  // A row without any text outside its links. By itself it looks like a menu, but it belongs to a
  // table that holds text.
  rows += "<tr><td><a href=/visit>Site visit to the harbour</a></td><td><a href=/map.pdf>Map of the quay</a></td>"
          "<td><a href=/forms.pdf>Forms</a></td></tr>";
  Extracted e = run(page("<div class=content>" + prose(2) + "<table>" + rows + "</table></div>"));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("Week 3 Tidal flows and the old quay, part 3 lecture notes, slides"), std::string::npos)
      << e.text;
  // All three cells in order on one line, so neither the row nor a single cell may be judged apart
  // from the table.
  EXPECT_NE(e.text.find("Site visit to the harbour Map of the quay Forms"), std::string::npos) << e.text;
}

TEST(Extract, ItemsOfAListOfTextStandOrFallWithTheirList) {
  // A checklist where a few items are only a link to a product or a guide;
  // the menu of links beside it still goes.
  std::string items;
  // Four items of plain text set the character of the list; the two added below are a bare link
  // and a link with a short lead-in, each of which would go if it stood alone.
  for (int i = 1; i <= 4; ++i) {
    items += "<li>Pack a spare line for the mooring, with a knot you can undo when wet, number " +
             std::to_string(i) + ".</li>";
  }
  items += "<li><a href=/gear/lamp>Harbour lamp, two-pack</a></li><li>Tide table: <a href=/tides>the "
           "month's tides</a></li>";
  // A paragraph separates the checklist from the menu, so each is a list of its own and is judged
  // by its own items.
  Extracted e = run(page("<div class=content>" + prose(2) + "<ul>" + items + "</ul>" + prose(1, "port") +
                         "<ul><li><a href=/a>Boats</a></li><li><a href=/b>Quays</a></li><li><a href=/c>Tides</a>"
                         "</li></ul></div>"));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("Harbour lamp, two-pack"), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("Tide table: the month's tides"), std::string::npos) << e.text;
  // With a capital Q the word occurs in the menu only; the prose and the checklist write "quay" in
  // lower case.
  EXPECT_EQ(e.text.find("Quays"), std::string::npos) << e.text;
}

TEST(Extract, ReadsHiddenTextWhenNothingElseIsThere) {
  // Pages that reveal their article with a script still have it in the markup.
  Extracted e = run(page("<nav><a href=/>Home</a></nav><div class=hidden><article>" + prose(3) +
                         "</article></div>"));
  // Without the hidden wrapper nothing but one menu link is left, so the first attempt of Extract
  // yields no article. The text comes from the second attempt, which runs with
  // HiddenElements::kRead.
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("committee met on day 3"), std::string::npos);
}

TEST(Extract, TakesTheMainElementAroundAnIntroductionAndItsReference) {
  // A reference page: an introduction, then members whose one-line
  // descriptions weigh little as prose, and a list of links that costs more.
  std::string members;
  // Each description is 20 characters, 200 for all ten, against 400 in the two paragraphs of the
  // introduction. Judged by prose alone, the div of the introduction would win and the members
  // would be lost.
  for (int i = 0; i < 10; ++i) {
    members += "<dt><a href=/socket/m" + std::to_string(i) + "><code>Socket.member" + std::to_string(i) +
               "</code></a></dt><dd><p>The state of part " + std::to_string(i) + ".</p></dd>";
  }
  Extracted e = run(page("<main><div class=intro><h1>Socket</h1>" + prose(2, "socket") + "</div><div class=body>"
                         "<h2>Instance properties</h2><dl>" + members + "</dl><h2>See also</h2><ul><li><a href=/a>"
                         "The protocol that sockets speak</a></li><li><a href=/b>Streams of messages</a></li></ul>"
                         "</div></main>"));
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("The socket committee met on day 1"), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("Instance properties"), std::string::npos) << e.text;
  // The last member's description shows that the body came along to its end, which takes a choice
  // of main and not of the introduction's div.
  EXPECT_NE(e.text.find("The state of part 9."), std::string::npos) << e.text;
}

TEST(Extract, KeepsAccordionsAndHeadingsThatLinkToThemselves) {
  // An accordion: a link element without an address works as the button
  // that opens a panel hidden until then. A section's heading links to itself.
  Extracted e = run(page("<article>" + prose(2) + "<div class=faq><div><a id=q1-button role=button "
                         "aria-controls=q1-panel><span role=heading>How long does the work take?</span></a></div>"
                         "<div id=q1-panel style='display:none'><p>Most of it takes a single day once the permits "
                         "arrive.</p></div></div><div id=costs class=heading-wrap><h2><a href=#costs>What the plan "
                         "costs</a></h2></div>" + prose(2, "finance") + "<div id=q2-panel style='display:none'>"
                         "<p>A panel that nothing opens stays hidden.</p></div></article>"));
  ASSERT_TRUE(e.ok);
  // The question is in an a element without an address, the answer in a panel whose id the button
  // names in aria-controls, and the section heading in a link to the id of the div around it. Each
  // looks like something to prune if taken by itself.
  for (const char* kept : {"How long does the work take?", "Most of it takes a single day", "What the plan costs",
                           "The finance committee met on day 1"}) {
    EXPECT_NE(e.text.find(kept), std::string::npos) << kept << "\n" << e.text;
  }
  // This panel has the same style as the one that was kept, but no element names q2-panel in
  // aria-controls.
  EXPECT_EQ(e.text.find("nothing opens"), std::string::npos) << e.text;
}

TEST(ReadClasses, GeneratedDigestsHoldNoWords) {
  struct Case {
    const char* cls;
    bool boilerplate;
  };
  // The flag rests on the words that remain once generated parts are set aside. In
  // "lists_listRoot__nAv12" the digest spells "nav" if case is ignored and must not count, while
  // the whole word after the underscores in "card__nav" must.
  const Case cases[] = {
      {"mdx-table_root__adKqa", false},   // a digest that happens to spell "ad"
      {"lists_listRoot__nAv12", false},
      {"share_bar__x1Y2z", true},         // the words before the digest still count
      {"card__nav", true},                // a lower-case part is a name, not a digest
      {"promo__items", true},
      {"component_1ad269af0d", false},    // a generated hexadecimal number
      {"b5343ad4-d1b4-c331", false},
      {"ad-300x250", true},               // a size is no number of that kind
      {"ad-slot-7f3", true},              // too short to be generated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(readClasses(c.cls, "").boilerplate, c.boilerplate);
  }
}

TEST(IsLabelText, ReadingTimes) {
  // The whole text has to be a reading time. A number with its unit passes with "read" after it or
  // "reading time" before it, in any mix of case seen here; other words before or after, or a
  // missing number, make it ordinary text that has to stay.
  const struct {
    const char* text;
    bool label;
  } cases[] = {
      {"6 min read", true},           {"11 Minutes Read", true},    {"Reading time: 4 min", true},
      {"Reading Time 12 minutes", true}, {"4 min read time", true}, {"3 MIN. READ", true},
      {"6 minutes of footage", false}, {"The 5 min read", false},  {"Reading time matters", false},
      {"min read", false},            {"Reading time: 4 min, 20 s", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isLabelText(c.text), c.label);
  }
}

TEST(MeasureText, CountsCharactersMarksAndCommas) {
  struct Case {
    const char* text;
    int chars, punct, commas;
  };
  // White space is not counted, but marks are: in "One, two. Three?" the pieces have 4, 4 and 6
  // characters, 14 in all, with the full stop and question mark under punct and the comma apart.
  // In the row of ideographic and Arabic marks, punct is the ideographic full stop and the
  // ellipsis; commas are the other two marks.
  const Case cases[] = {
      {"", 0, 0, 0},
      {"One, two. Three?", 14, 2, 1},
      {" \t\x01\x7F", 1, 0, 0},                                  // controls below the space are no text; DEL is
      {"a\u00a0b\u2005c\u3000d\u0085", 4, 0, 0},                  // Unicode white space
      {"a\u200bb\ufeff", 4, 0, 0},                                 // zero-width space and BOM are characters
      {"\u4e00\u3001\u4e8c\u3002\u0627\u060c\u2026", 7, 2, 2},  // ideographic and Arabic marks
      {"x\xff\xc3", 3, 0, 0},                                      // each bad byte counts once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Called directly, without a page around it, because a parser may replace bad bytes before the
    // extractor could count them.
    TextMeasure m = measureText(c.text);
    EXPECT_EQ(m.chars, c.chars);
    EXPECT_EQ(m.punct, c.punct);
    EXPECT_EQ(m.commas, c.commas);
  }
}

TEST(Extract, ASectionIdMadeFromItsHeadingNamesNoPartOfThePage) {
  // Documentation tools make a section's id from its heading's words.
  Extracted e = run(page("<div class=body><section id=writing-the-plan><h2>Writing the plan</h2>" + prose(3) +
                         "</section><section id=respond-to-review-comments><h2>Respond to review comments</h2>" +
                         prose(2, "review") + "</section></div><section id=comments-area><p>A reader wrote that "
                         "the quay is lovely as it is, and asked why it needs money.</p></section>"));
  ASSERT_TRUE(e.ok);
  // The id respond-to-review-comments contains the word "comments", yet it only repeats its
  // heading. The section comments-area has no heading that would explain its id, and there the
  // word counts.
  EXPECT_NE(e.text.find("Respond to review comments"), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("The review committee met on day 2"), std::string::npos) << e.text;
  EXPECT_EQ(e.text.find("A reader wrote"), std::string::npos) << e.text;
}

TEST(Extract, AOneWordSectionIdNamesItsHeadingWhenTheHeadingLinksToIt) {
  // "commentary" reads as comments, and a comments section often carries
  // its heading's word as id; the permalink sign tells the section of a
  // documentation page apart (as written, and made absolute by preparation).
  for (const char* href : {"#commentary", "https://news.example.com/2024/05/01/harbour-plan#commentary"}) {
    SCOPED_TRACE(href);
    Extracted e = run(page("<div class=body><section id=overview><h2>Overview<a href=#overview>\u00b6</a></h2>" +
                           prose(3) + "</section><section id=commentary><h2>Commentary<a class=headerlink href=\"" +
                           href + "\">\u00b6</a></h2>" + prose(2, "review") +
                           "</section><section id=comments><h2>Comments</h2><p>A reader wrote that the quay is "
                           "lovely as it is, and asked why it needs money.</p></section></div>"));
    ASSERT_TRUE(e.ok);
    EXPECT_NE(e.text.find("The review committee met on day 2"), std::string::npos) << e.text;
    // The heading of this section also repeats its id, "comments", but has no link to it. That is
    // the one sign that separates it from the commentary section.
    EXPECT_EQ(e.text.find("A reader wrote"), std::string::npos) << e.text;
  }
}

TEST(Extract, SkipIsBoilerplateOnlyOnLinksWithinThePage) {
  // A skip link goes; sections that a script marks with "skip" stay.
  std::string sections;
  // All of the article's prose lies in sections with the class skip-item, so treating "skip" as
  // boilerplate there would leave the page without an article.
  for (int i = 0; i < 3; ++i) {
    sections += "<section class=skip-item><h2>Stage " + std::to_string(i + 1) + "</h2>" +
                prose(1, "stage " + std::to_string(i + 1)) + "</section>";
  }
  Extracted e = run(page("<div class=skip-links><a href=#main>Jump past the menu</a></div><a class=skip "
                         "href=#main>Straight to the story</a><div id=main><img class=skip-lazy src=/q.jpg>" +
                         sections + "</div>"));
  ASSERT_TRUE(e.ok);
  for (const char* kept : {"The stage 1 committee", "The stage 2 committee", "The stage 3 committee"}) {
    EXPECT_NE(e.text.find(kept), std::string::npos) << kept << "\n" << e.text;
  }
  // The picture has the class skip-lazy and is no link, so the word must not cost it its place
  // either.
  EXPECT_NE(e.markup.find("/q.jpg"), std::string::npos) << e.markup;
  EXPECT_EQ(e.text.find("Jump past"), std::string::npos) << e.text;
  EXPECT_EQ(e.text.find("Straight to"), std::string::npos) << e.text;
}

TEST(Extract, APageOfLinksWithALineOnEachIsItsOwnContent) {
  // Nothing reads as prose, so the strict reading finds no article; the
  // list is what the page is about. Its menu still goes.
  std::string items;
  // The link has 21 characters and the line after it 23, so about half of each item is text
  // outside the link. That is too little for prose, but more than a menu offers.
  for (int i = 0; i < 8; ++i) {
    items += "<li><a href=/guide" + std::to_string(i) + ">Tuning guide number " + std::to_string(i) +
             "</a> by Jane Doe and Sam Roe</li>";
  }
  Extracted e = run(page("<nav><a href=/>Home</a> <a href=/about>About us</a></nav><div id=content><h1>"
                         "Performance</h1><h2>Guides</h2><ul>" + items + "</ul><h2>Contents</h2><ul><li><a href=#a>"
                         "Jump to the first guide</a></li><li><a href=#b>Jump to the next guide</a></li></ul></div>"));
  // Nothing on the page is hidden, so the second attempt of Extract sees the same as the first.
  // The article comes from the third, which runs with LinkLists::kKeep.
  ASSERT_TRUE(e.ok);
  EXPECT_NE(e.text.find("Tuning guide number 0 by Jane Doe"), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("Tuning guide number 7 by Jane Doe"), std::string::npos) << e.text;
  EXPECT_EQ(e.text.find("About us"), std::string::npos) << e.text;
}

TEST(Extract, PagesWithoutAnArticle) {
  std::string links;
  // Two hundred bare links, in contrast to the test before. No item has a line of its own, so the
  // attempt that keeps link lists must refuse this page as well.
  for (int i = 0; i < 200; ++i) links += "<li><a href=/p" + std::to_string(i) + ">Product " + std::to_string(i) + "</a></li>";
  // The noscript element holds a proper sentence that even mentions an article, and the login page
  // has headings and labels; neither may be returned merely because nothing better is there.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"only scripts", "<html><head><script>document.write('hello')</script></head><body><script>"
                       "render()</script><noscript>Please turn on JavaScript to read this article.</noscript></body></html>"},
      {"login wall", page("<form><h2>Sign in</h2><label>Email</label><input><label>Password</label><input "
                          "type=password><button>Sign in</button></form><p>Forgot password?</p>")},
      {"frameset", "<html><frameset><frame src=a.html><frame src=b.html></frameset></html>"},
      {"link list", page("<ul>" + links + "</ul>")},
  };
  for (const auto& [name, markup] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(run(markup).ok);
  }
  html::Document bare;  // not even html and body elements
  // Extract is called directly because run() starts from markup, and the parser would add the html
  // and body elements that this case is about.
  auto got = Extract(bare.root(), pageURL());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ErrNoArticle);
}

// Builds a page below body from an element chain of the given depth, without
// the parser (which bounds what it accepts).
html::Document deepPage(int depth, std::string_view leafText) {
  html::Document doc;
  html::Node* htmlEl = doc.createElement(html::Tag::kHtml);
  html::Node* body = doc.createElement(html::Tag::kBody);
  doc.root()->appendChild(htmlEl);
  htmlEl->appendChild(body);
  // Moves down to each new div, so the chain is built by a loop and its depth is not limited by
  // the call stack.
  html::Node* at = body;
  for (int i = 0; i < depth; ++i) {
    html::Node* div = doc.createElement(html::Tag::kDiv);
    at->appendChild(div);
    at = div;
  }
  html::Node* p = doc.createElement(html::Tag::kP);
  at->appendChild(p);
  p->appendChild(doc.createText(leafText));
  return doc;
}

double secondsFor(const std::function<void()>& fn) {
  // The steady clock is not affected by changes to the system time, so the difference cannot jump
  // or become negative.
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Extract, HostilePagesEndQuickly) {
  std::string sentence = "The harbour committee met again to weigh the plan, and it agreed. ";
  {
    SCOPED_TRACE("60,000 nested divs");
    // A function that called itself for each level would need 60,000 stack frames here, and one
    // that climbed to the root from each element about 1.8 billion steps. The tree is built before
    // the clock starts, so only Extract and its checks are timed.
    html::Document doc = deepPage(60000, sentence + sentence + sentence);
    double s = secondsFor([&] {
      auto got = Extract(doc.root(), pageURL());
      // Inside a lambda ASSERT leaves the lambda and not the test, so the time is still measured
      // and checked after a failure.
      ASSERT_TRUE(got);
      EXPECT_NE(got->text.find("committee met again"), std::string::npos);
    });
    // The limit is generous for slow machines. It catches time that grows much faster than the
    // page, not a modest slowdown.
    EXPECT_LT(s, 10.0);
  }
  {
    SCOPED_TRACE("10 MB paragraph");
    std::string big;
    while (big.size() < 10'000'000) big += sentence;
    // run() is timed as a whole here, so the limit covers parsing and rendering as well as the
    // extraction.
    double s = secondsFor([&] {
      Extracted e = run(page("<p>" + big + "</p>"));
      EXPECT_TRUE(e.ok);
      // The page holds a little over 10,000,000 characters in one paragraph. The lower bound shows
      // that the text was not cut short, without fixing its exact length.
      EXPECT_GT(e.text.size(), 9'000'000u);
    });
    EXPECT_LT(s, 30.0);
  }
  {
    SCOPED_TRACE("50,000 links");
    std::string links;
    // The links are in a div without a class or a list, far larger than the article after it, so
    // their number tests both the time taken and the choice.
    for (int i = 0; i < 50000; ++i) links += "<a href=/l" + std::to_string(i) + ">link " + std::to_string(i) + "</a> ";
    double s = secondsFor([&] {
      Extracted e = run(page("<div>" + links + "</div><article>" + prose(3) + "</article>"));
      EXPECT_TRUE(e.ok);
      // Matches link 7 and also 70, 700 and so on, so any of these numbers in the text fails the
      // check.
      EXPECT_EQ(e.text.find("link 7"), std::string::npos);
    });
    EXPECT_LT(s, 30.0);
  }
}

TEST(Explain, NamesBothAlgorithms) {
  auto doc = html::parseDocument(page("<article>" + prose(3) + "<div class=share>Share</div></article>"));
  ASSERT_TRUE(doc);
  std::string report = explain(doc->root(), pageURL());
  // The report writes "primary: nothing" when an algorithm selects nothing, so finding "quality"
  // after the name shows that it did choose something on this page. The same holds for the
  // fallback below.
  EXPECT_NE(report.find("primary: quality"), std::string::npos) << report;
  EXPECT_NE(report.find("fallback: quality"), std::string::npos) << report;
}

TEST(BlockText, OneBlockALine) {
  auto doc = html::parseDocument(
      "<div><p>One  <b>bold</b>\nline</p><ul><li>a</li><li>b<br>c</li></ul><pre>x\n  y</pre>"
      "<table><tr><td>1</td><td>2</td></tr></table><p> </p>"
      "<figure><img src=a.png><figcaption>Caption</figcaption></figure>"
      "<figure><pre>listing</pre><figcaption>Listing 1</figcaption></figure></div>");
  ASSERT_TRUE(doc);
  // The br splits "b" and "c" into two lines, and the second line of the listing loses its indent.
  // The paragraph holding one space yields no line at all. The first figure is a picture and
  // leaves nothing, while the second keeps its listing without the caption.
  EXPECT_EQ(blockText(doc->body()), "One bold line\na\nb\nc\nx\ny\n1 2\nlisting");
}

}  // namespace
}  // namespace inkfold::extract
