// What pages say about themselves, dates in the forms pages write them, and
// the time helpers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "extract/extract.h"
#include "extract/date.h"
#include "extract/json.h"
#include "extract/timestamp.h"
#include "html/parse.h"

namespace inkfold::extract {
namespace {

// Feeds small HTML pages, date strings, JSON texts and addresses to the extraction functions and
// compares the results with literal values. The page tests go through metaOf, which wraps a head
// and a body in a document, parses it and returns what readMetadata finds for an address; a test
// that needs attributes on the html element builds its page itself. Table tests run one check per
// row under a SCOPED_TRACE, so a failure says which row broke and the rows after it still run.
// Functions that may find no date are compared through iso. Each test builds its own input and
// shares no state with the others.
Metadata metaOf(const std::string& head, const std::string& body = "",
                const std::string& address = "https://www.harbournews.com/story") {
  // The pieces are pasted in as they stand, so a row can hold unquoted attributes, comments or
  // broken JSON and the parser meets them just as a page would present them.
  auto doc = html::parseDocument("<html><head>" + head + "</head><body>" + body + "</body></html>");
  // The fatal ASSERT macros need a function that returns void, so a helper that returns a value
  // can only record the failure with EXPECT.
  EXPECT_TRUE(doc);
  // The address is part of the input: relative image addresses are resolved against it, a date can
  // be read from its path, and its host helps to tell the site's name from a headline. It has to
  // be one that url::Parse accepts, since the result is dereferenced at once.
  return readMetadata(doc->root(), *url::Parse(address));
}

// A missing value becomes "none", while a zero Timestamp formats as an empty string. The two stay
// distinct, so a function that wrongly returned a zero date instead of no date would fail its row.
std::string iso(const std::optional<Timestamp>& t) { return t ? formatTimestamp(*t) : "none"; }

// The rows pin both sides of the rule. A part beside a separator goes when it is the site's name,
// whether it stands last ("... | Harbour News") or first ("Harbour News: ..."), and a section
// between headline and site goes with it, so "Harbour plan approved | Local | Harbour News" loses
// two parts. "Ferries - a history of the crossing" loses nothing, because nothing else in the row
// or the address matches its second part.
TEST(Metadata, TitleLosesTheSiteName) {
  struct Case {
    std::string head, body, want;
  };
  const Case cases[] = {
      {"<title>Harbour plan approved | Harbour News</title>", "", "Harbour plan approved"},
      {"<meta property=og:title content='Harbour plan approved - The Daily Quay'>"
       "<meta property=og:site_name content='The Daily Quay'>", "", "Harbour plan approved"},
      {"<title>Harbour News: Harbour plan approved</title>", "", "Harbour plan approved"},
      {"<title>Harbour plan approved | Local | Harbour News</title>", "", "Harbour plan approved"},
      {"<title>Ferries - a history of the crossing</title>", "", "Ferries - a history of the crossing"},
      {"<title>Quay plans | the full story</title>", "<h1>Quay plans | the full story</h1>",
       "Quay plans | the full story"},
      {"<title>Page title</title>", "<h1>Only heading</h1>", "Page title"},
      {"", "<h1>Only heading</h1>", "Only heading"},
      {"<meta property=og:title content='  Spaced   title '>", "", "Spaced title"},
      {"<title>Opinion | Ferries should run all night</title>", "<h1>Ferries should run all night</h1>",
       "Ferries should run all night"},
      {"<title>Harbour News view on the quay: a plan on the brink</title>", "",
       "Harbour News view on the quay: a plan on the brink"},
      // The headline set as an h2, an h1 inside the text.
      {"<title>What do people love about ferries? | Quay Blog</title>",
       "<h2>What do people love about ferries?</h2><h1>But what they love is the calm of the crossing</h1>",
       "What do people love about ferries?"},
      {"<title>Harbour plan approved | Harbour News</title>",
       "<h1>Harbour plan approved</h1><h2>Harbour plan approved | Harbour News</h2>", "Harbour plan approved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(metaOf(c.head, c.body).title, c.want);
  }
  // A site whose address spells its name's initials.
  const std::string agency = "https://www.oha.example/ferries";
  // The host's label "oha" matches the initials of Office of Harbour Affairs, so that part is cut.
  // Only the matching part goes: " - Overview" stays although a separator stands before it too.
  EXPECT_EQ(metaOf("<title>Ferry fares - Overview | Office of Harbour Affairs</title>", "", agency).title,
            "Ferry fares - Overview");
  // Were the h2 taken for the headline, the result would be the site's name instead of the page's.
  EXPECT_EQ(metaOf("<title>Ferry fares - Overview | Office of Harbour Affairs</title>", "<h2>Office of Harbour Affairs</h2>",
                   agency).title,
            "Ferry fares - Overview")
      << "an h2 that is the site's name is no headline";
  // The initials of the last part are n, o, t, h, a, i, f. They hold o, h and a in that order, but
  // with other letters around and between them, so a loose match would cut words that belong to
  // the title.
  EXPECT_EQ(metaOf("<title>Ferry fares | Notes on the harbour and its ferries</title>", "", agency).title,
            "Ferry fares | Notes on the harbour and its ferries");
}

TEST(Metadata, AuthorSources) {
  struct Case {
    // The wanted string is the whole author line. Names from separate sources or elements are
    // joined with ", ", a written "and" is kept, and "Roe, Jo" in a citation tag is turned round
    // to "Jo Roe". An empty string means that no author may be reported.
    std::string head, body, want;
  };
  // Many rows guard against false finds: a commenter's name, a menu entry "By", a hidden element,
  // a style element whose class is "author", or "By clicking Accept". In the last group, a byline
  // below the h1 replaces the stated "Quay Webteam", but one above the h1 does not. Where the
  // stated "Jo Roe" already opens the byline "Jo Roe Head, Harbour Desk", the stated form is kept,
  // which also keeps the job title out.
  const Case cases[] = {
      {"<script type=application/ld+json>{\"@type\":\"NewsArticle\",\"author\":[{\"name\":\"A One\"},"
       "{\"name\":\"B Two\"}]}</script><meta name=author content='Meta Name'>", "", "A One, B Two"},
      {"<meta name=author content='Meta Name'>", "<a rel=author href=/u>Link Name</a>", "Meta Name"},
      {"<meta name=author content='https://social.example/someone'>", "<a rel=author href=/u>Link Name</a>",
       "Link Name"},
      {"", "<div class=byline>By Jane Doe</div>", "Jane Doe"},
      {"", "<div class=byline>By Jane Doe @jdoe Nov 19, 2019</div>", "Jane Doe"},
      {"", "<div class=comment-author>Some Reader</div><span class=author-name>Jo Roe</span>", "Jo Roe"},
      {"", "<div class=author-box>Jo Roe writes about harbours and ferries for the paper since 2001</div>", ""},
      {"", "<p>No byline here</p>", ""},
      {"", "<div class=byline>By Jo Roe<br><span>Monday, November 18, 2019</span></div>", "Jo Roe"},
      {"", "<div class=author-box><div>By JO ROE and AL POE</div><div>Quay Wire</div></div>", "JO ROE and AL POE"},
      {"<script type=application/ld+json>{\"@type\":\"NewsArticle\",\"description\":\"two\nlines\","
       "\"author\":{\"name\":\"Jo Roe\"}}</script>", "<div class=byline>Jo RoeView profile</div>", "Jo Roe"},
      // The site named as the author speaks only when no person is named.
      {"<meta name=author content='Harbour News'>", "", "Harbour News"},
      {"<script type=application/ld+json>{\"@graph\":[{\"@type\":\"Article\",\"author\":{\"@id\":\"#jo\"}},"
       "{\"@type\":\"Person\",\"@id\":\"#jo\",\"name\":\"Jo Roe\"}]}</script>", "<p class=author>by Al Side</p>", "Jo Roe"},
      {"", "<p class=meta><!-- x -->Written by <a href=/jo>Jo Roe, MS</a> on 2 May 2019</p>", "Jo Roe"},
      {"", "<p>By <a href=/jo>Jo Roe</a>, <a href=/al>Al Poe</a></p>", "Jo Roe, Al Poe"},
      {"", "<p>By clicking Accept you agree to our terms.</p><div>By the harbour</div>", ""},
      {"<meta name=author content='Harbour News'>", "<a rel=author href=/jo>Jo Roe</a>", "Jo Roe"},
      {"<script type=application/ld+json>{\"@type\":\"ClaimReview\",\"author\":{\"name\":\"Harbour News\"},"
       "\"itemReviewed\":{\"author\":{\"name\":\"Al Claimant\"}}}</script>", "<h4 class=author>Al Claimant</h4>",
       "Harbour News"},
      {"", "<div class=author>Written By: Jo Roe</div>", "Jo Roe"},
      {"", "<span class=author-name>& Jo Roe Writer</span>", "Jo Roe"},
      {"", "<div class=byline>By Dr. Jo Roe - Mar 27, 2024</div>", "Dr. Jo Roe"},
      {"", "<span class=author>Author:</span> <span class=posted-by>Posted by:</span>", ""},
      {"", "<div class=author-date>Dec</div><div class=author>View more posts</div>", ""},
      {"", "<div><p>Written by</p><p>Jo Roe</p></div>", "Jo Roe"},
      {"<meta name=citation_author content='Roe, Jo'><meta name=citation_author content='Al Poe'>", "",
       "Jo Roe, Al Poe"},
      {"<meta property=og:site_name content=\"Jo Roe's blog\">", "", "Jo Roe"},
      {"<meta property=og:site_name content='How to build a quay in six weeks or less'>", "", ""},
      {"<meta property=og:site_name content='Quay Press - Harbour news since 1901'>", "", "Quay Press"},
      {"<title>Mending nets | Jo Roe</title>", "<h1>Mending nets</h1>", "Jo Roe"},
      {"<title>Mending nets by hand</title>", "<h1>Mending nets</h1>", ""},
      {"", "<p>by: <!-- -->Jo Roe<!-- -->, Dec 17, 2025</p>", "Jo Roe"},
      {"", "<a href=/authors/jo-roe/>Jo Roe</a><a href=/author/al/>Learn More</a>", "Jo Roe"},
      {"", "<nav><span>By</span><span>Use case</span></nav><div aria-hidden=true>By Menu Item</div>", ""},
      {"", "<p class=byline>By Z.B. Roe. Quay Press</p>", "Z.B. Roe"},
      {"", "<style class=author>.author-list{display:inline}</style><p class=byline>\u2709</p>", ""},
      {"<meta name=twitter:label1 content='Est. reading time'><meta name=twitter:data1 content='4 minutes'>"
       "<meta name=twitter:label2 content='Written by'><meta name=twitter:data2 content='Jo Roe'>",
       "<p class=author>Harbour desk</p>", "Jo Roe"},
      {"", "<div><span>By</span><span>Jo Roe</span></div>", "Jo Roe"},
      {"", "<p class=meta><span class=item> By <a href=/people/jo>Jo Roe</a> </span><span>April 12, 2023</span></p>",
       "Jo Roe"},
      {"", "<div><strong>Contributors:</strong> Jo Roe </div>", "Jo Roe"},
      {"", "<h6>Author(s)</h6><ul><li><a href=/l?a=1>Jo A. Roe</a></li><li><a href=/l?a=2>Al Poe</a></li></ul>",
       "Jo A. Roe"},
      {"", "<a rel=author href=/p/jo>View all posts by Jo Roe \u2192</a>", "Jo Roe"},
      {"", "<div class=author-box><div>Jo Roe</div><p>Jo Roe writes about harbours and ferries for the paper, "
       "and has done since 2001.</p></div>", "Jo Roe"},
      {"", "<header><h1>Harbour plan</h1><p>Jo Roe | Senior Writer | July 2, 2025</p></header>", "Jo Roe"},
      {"", "<header><h1>Harbour plan</h1><p>Harbour desk | July 2, 2025</p></header>", ""},
      // The holder of the footer's copyright when nobody else is named; not a photo's credit before it.
      {"", "<figure><figcaption>\xC2\xA9 Al Poe</figcaption></figure><footer><p>\xC2\xA9 2019\xE2\x80\x93" "2025 Jo Roe. "
       "All rights reserved.</p></footer>", "Jo Roe"},
      {"", "<footer>Copyright 2025 <a href=/>Harbour News</a>. All rights reserved.</footer>", ""},
      {"", "<footer>\xC2\xA9 2025 All Rights Reserved. Quay Press</footer>", ""},
      {"", "<footer>Copyright \xC2\xA9 2025 Quay Press B.V.</footer>", "Quay Press B.V."},
      {"<meta name=author content='Al Poe'>", "<footer>\xC2\xA9 2025 Jo Roe</footer>", "Al Poe"},
      // The byline under the headline over a stated author (the posting account) it does not name.
      {"<meta name=author content='Quay Webteam'>", "<h1>Harbour plan</h1><p>By: Jo Roe</p>", "Jo Roe"},
      {"<meta name=author content='Jo Roe'>", "<h1>Harbour plan</h1><p>By Jo Roe Head, Harbour Desk</p>", "Jo Roe"},
      {"<meta name=author content='Quay Webteam'>", "<p>By Al Poe</p><h1>Harbour plan</h1>", "Quay Webteam"},
  };
  for (const Case& c : cases) {
    // Many rows have an empty head, so the trace joins head and body; the head alone would not
    // tell them apart.
    SCOPED_TRACE(c.head + c.body);
    EXPECT_EQ(metaOf(c.head, c.body).author, c.want);
  }
  // A name that matches the host is normally the site's and is no author, as with "Harbour News"
  // in a footer on the default address. Here "Jo Roe" without its blank is the host's label
  // "joroe", and the name must survive all the same.
  EXPECT_EQ(metaOf("", "<footer>\xC2\xA9 2025 Jo Roe.</footer>", "https://www.joroe.com/notes/nets").author, "Jo Roe")
      << "a personal site is named after its owner";
}

// This calls tidyAuthor directly, without a page around it, so a failure here points at the
// cleaning of a line and not at the choice of its source.
TEST(Metadata, AuthorLineKeepsOnlyNames) {
  const url::URL page = *url::Parse("https://www.harbournews.com/story");
  struct Case {
    std::string in, want;
  };
  // A comma alone does not end the names. What follows it is dropped when it is a job ("AP Ferry
  // Writer"), a degree ("MS, RDN") or the site, but kept when it is another person ("Jo Roe, Al
  // Poe"). The site's name is matched without regard to case, blanks or a leading "@", and a line
  // holding nothing else comes out empty. "siteadmin" is dropped as well, while "Staff Reports"
  // stays.
  const Case cases[] = {
      {"Jo Roe, AP Ferry Writer", "Jo Roe"},
      {"Analysis by Jo Roe, Harbour News Editor-at-large", "Jo Roe"},
      {"Jo Roe, Harbour News", "Jo Roe"},
      {"Jo Roe. Quay International", "Jo Roe"},
      {"Jo Roe, MS, RDN", "Jo Roe"},
      {"Jo Roe and Al Poe HARBOUR NEWS", "Jo Roe and Al Poe"},
      {"Jo Roe Published", "Jo Roe"},
      {"Jo Roe, Al Poe", "Jo Roe, Al Poe"},
      {"JO ROE, AL POE and KIM DOE", "JO ROE, AL POE and KIM DOE"},
      {"Jo Y. Roe", "Jo Y. Roe"},
      {"Harbour News", ""},
      {"harbournews", ""},
      {"@harbournews", ""},
      {"siteadmin", ""},
      {"Staff Reports", "Staff Reports"},
      {"View all posts by Jo Roe \u2192", "Jo Roe"},
      {"About the Author: Jo Roe", "Jo Roe"},
      {"Jo Roe Founder at", "Jo Roe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The site name and the page's host agree in all rows, so a row that loses "Harbour News" does
    // not show which of the two was matched.
    EXPECT_EQ(tidyAuthor(c.in, "Harbour News", page), c.want);
  }
}

// An h1 is preferred to the stated title when the two share words, even if they are worded
// differently. With no shared words, as with "Quayside" beside "Ferry timetable changes", it is
// taken for a logo and the stated title stands, less its site part.
TEST(Metadata, TitleIsTheHeadlineShown) {
  struct Case {
    // The markup of many rows looks alike, so the trace prints the rule that a row tests instead
    // of its HTML.
    const char* name;
    std::string head, body, want;
  };
  // What is cut from the front of an h1 depends on what it is, not just on where the stated title
  // begins. "Blog: " and "Dec 18 2025 " go, but "The " in "The Best ferry routes of 2025" is a
  // word of the headline and stays. The br row needs the line break to count as a blank: without
  // it "Weekend" and "coding" would run together, and the h1 would no longer match the title's
  // words.
  const Case cases[] = {
      {"h1 over a differently worded og:title",
       "<meta property=og:title content='Ferry timetable: what changes in 2025'>",
       "<h1>What changes in the ferry timetable</h1>", "What changes in the ferry timetable"},
      {"h1 sharing no words is a logo", "<title>Ferry timetable changes | Harbour News</title>",
       "<h1>Quayside</h1>", "Ferry timetable changes"},
      {"h1 naming the site is no headline", "<title>Ferry timetable changes | Harbour News</title>",
       "<h1>Harbour News</h1>", "Ferry timetable changes"},
      {"of several h1s, the one like the title",
       "<meta property=og:title content='Ferry timetable changes for winter'>",
       "<h1>Menu</h1><h1>Winter ferry timetable changes</h1>", "Winter ferry timetable changes"},
      {"words across a line break", "<title>Weekend coding agent</title>", "<h1>Weekend<br>coding agent</h1>",
       "Weekend coding agent"},
      {"permalink sign and button left out", "<title>Logging guide</title>",
       "<h1>Logging guide<a href=#top>\xC2\xB6</a><button>Copy</button></h1>", "Logging guide"},
      {"a hidden tooltip inside the h1 left out", "<title>Access overview | Cloud docs</title>",
       "<h1>Access overview<span hidden><span>Keep your pages together</span></span></h1>", "Access overview"},
      {"h1 that is the title's site part", "<title>Borrowing rules - The Tidepool Handbook</title>",
       "<h1>The Tidepool Handbook</h1><h2>Borrowing rules</h2>", "Borrowing rules"},
      {"a title ending in its page is not a site", "<title>Tidepool: Handbook - Borrowing rules</title>",
       "<h1>Borrowing rules</h1>", "Borrowing rules"},
      {"a label before a colon is not a site", "<title>Harbour Blog: Winter ferry timetable</title>",
       "<h1>Winter ferry timetable</h1>", "Winter ferry timetable"},
      {"h1 like the JSON-LD headline, not a junk og:title",
       "<meta property=og:title content='Blog post >> read more on our blog'>"
       "<script type=application/ld+json>{\"@type\":\"NewsArticle\",\"headline\":\"Ferry fares: what changes\"}"
       "</script>",
       "<h1>Ferry fares: what changes</h1>", "Ferry fares: what changes"},
      {"section after the h1 dropped", "<title>Night ferries should run | Opinion</title>",
       "<h1>Night ferries should run | Opinion</h1>", "Night ferries should run"},
      {"h1's own colon kept", "<meta property=og:site_name content='Cyber Security Centre'>",
       "<h1>Small Business Guide: Cyber Security</h1>", "Small Business Guide: Cyber Security"},
      {"label before the headline dropped", "<meta property=og:title content='Ferry fares rise in winter'>",
       "<h1>Blog: Ferry fares rise in winter</h1>", "Ferry fares rise in winter"},
      {"date before the headline dropped", "<meta property=og:title content='Ferry fares rise in winter'>",
       "<h1>Dec 18 2025 Ferry fares rise in winter</h1>", "Ferry fares rise in winter"},
      {"words before the headline kept", "<meta property=og:title content='Best ferry routes of 2025'>",
       "<h1>The Best ferry routes of 2025</h1>", "The Best ferry routes of 2025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(metaOf(c.head, c.body).title, c.want);
  }
}

TEST(Metadata, LeadImage) {
  struct Case {
    const char* name;
    std::string head, want;
  };
  // "/img/a.jpg" is resolved against the host, so the page's own path "/story" does not appear in
  // the result. "//cdn.example.com/c.jpg" has no scheme and takes https from the page. An address
  // that is not http gives an empty string instead of being passed on.
  const Case cases[] = {
      {"og:image made absolute", "<meta property=og:image content=/img/a.jpg>",
       "https://www.harbournews.com/img/a.jpg"},
      {"JSON-LD image object", "<script type=application/ld+json>{\"@type\":\"Article\",\"image\":"
       "[{\"contentUrl\":\"//cdn.example.com/c.jpg\"}]}</script>", "https://cdn.example.com/c.jpg"},
      {"not http", "<meta property=og:image content='javascript:alert(1)'>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(metaOf(c.head).image, c.want);
  }
}

TEST(Metadata, SiteDescriptionLanguage) {
  // The page is built by hand because metaOf writes an html tag without attributes, and the lang
  // attribute has to stand on that tag.
  auto doc = html::parseDocument(
      "<html lang=pt_BR><head><meta name=description content=' A plan. '>"
      "<script type=application/ld+json>{\"@type\":\"Article\",\"publisher\":{\"name\":\"Quay Press\"}}</script>"
      "</head><body></body></html>");
  // A test body returns void, so the fatal form works here and stops the test before doc is
  // dereferenced.
  ASSERT_TRUE(doc);
  Metadata m = readMetadata(doc->root(), *url::Parse("https://x.example/"));
  // The host x.example bears no likeness to "Quay Press", so the name can only have come from the
  // JSON-LD publisher.
  EXPECT_EQ(m.siteName, "Quay Press");
  EXPECT_EQ(m.description, "A plan.");
  // The language is reported as the page writes it: the underscore is not turned into a hyphen.
  EXPECT_EQ(m.language, "pt_BR");
  // metaOf's html tag has no lang, so this reaches the http-equiv tag as the next source.
  EXPECT_EQ(metaOf("<meta http-equiv=content-language content=de>").language, "de");
}

// Each row sets sources against one another or offers just one. Stated times beat others in
// general, a date in the address beats a plain time element, and the time of last change is used
// when nothing else is found. A date near a related story or inside running text must not win, so
// several rows place such a decoy before or after the right date.
TEST(Metadata, DateSourcesInOrder) {
  struct Case {
    const char* name;
    // The address belongs to the row because its path can itself be a source of the date.
    std::string head, body, address, want;
  };
  // There is no date in this path, so rows that use it test the other sources alone.
  const std::string addr = "https://www.harbournews.com/story";
  // When two sources disagree, the distance between them decides. A shown date of August 25, 2024
  // beats a stated June 24, 2025, but a later shown date is an update and loses. Stated
  // 2025-12-19T02:30Z against a shown Dec 18 is one day apart, which a time zone explains, so the
  // stated time stays. Against the day 2025/12/18 in the address the same time gives way, and the
  // result is midnight of the address's day. Stated December 21 is three days off and stays.
  const Case cases[] = {
      {"JSON-LD over meta",
       "<script type=application/ld+json>{\"@type\":\"NewsArticle\",\"datePublished\":\"2019-11-19T10:00:00-05:00\","
       "\"dateModified\":\"2019-11-20T08:00:00Z\"}</script><meta property=article:published_time content=2019-11-18>",
       "", addr, "2019-11-19T10:00:00-05:00"},
      {"meta", "<meta property=article:published_time content='2019-11-18T09:30:00+0100'>", "", addr,
       "2019-11-18T09:30:00+01:00"},
      {"time element marked as publication", "", "<time datetime=2019-01-02>x</time><time pubdate "
       "datetime=2019-03-04T05:06:07Z>y</time>", addr, "2019-03-04T05:06:07Z"},
      {"address before a plain time element", "", "<time datetime=2019-01-02>x</time>",
       "https://www.harbournews.com/2018/07/09/story", "2018-07-09T00:00:00Z"},
      {"plain time element", "", "<time datetime=2019-01-02>x</time>", addr, "2019-01-02T00:00:00Z"},
      {"microdata on a shown element over a related story's time", "",
       "<aside><time datetime=2025-06-01>June 1</time></aside><h1>Harbour plan</h1>"
       "<span itemprop=datePublished>October 17, 2018</span>", addr, "2018-10-17T00:00:00Z"},
      {"microdata attribute over the element's text", "",
       "<div itemprop=datePublished content=2018-10-16>Yesterday</div>", addr, "2018-10-16T00:00:00Z"},
      {"visible text", "", "<span class=post-date>Posted on Nov. 19, 2019 at 9:30 pm</span>", addr,
       "2019-11-19T21:30:00Z"},
      {"date in an attribute", "", "<input type=hidden class=published_date value='2019-11-18 23:41:18'>", addr,
       "2019-11-18T23:41:18Z"},
      {"meta with a written date", "<meta name=published content='July 17, 2025'>", "", addr,
       "2025-07-17T00:00:00Z"},
      {"date line under the headline", "", "<h1>Harbour plan</h1><div><a>Jo Roe</a> - Mar 27, 2024</div>"
       "<p>On May 2, 2020 the plan began.</p>", addr, "2024-03-27T00:00:00Z"},
      {"date line under the headline over a related story's date", "",
       "<div class=related><span class=date>June 1, 2025</span></div><h1>Harbour plan</h1>"
       "<p>By Jo Roe</p><p>March 3, 2024</p><aside><time datetime=2025-06-02>June 2</time></aside>", addr,
       "2024-03-03T00:00:00Z"},
      {"date line with more after it in an element", "",
       "<h1>Harbour plan</h1><p>October 16, 2020<span> \xC2\xB7 </span>8 min read</p>", addr, "2020-10-16T00:00:00Z"},
      {"date line after the byline", "", "<div><a href=/author/jo>Jo Roe</a><small>December 17, 2025</small></div>"
       "<h1>Harbour plan</h1>", addr, "2025-12-17T00:00:00Z"},
      {"date line above the headline", "", "<p>September 1st, 2023</p><h1>Harbour plan</h1><p>Text</p>", addr,
       "2023-09-01T00:00:00Z"},
      {"long text by the headline is no date line", "", "<h1>Harbour plan</h1><p>The quay, first built on May 2, "
       "1990, was closed for repairs again this week after the storm.</p>", addr, ""},
      {"date in a script's data", "<script>self.data={\"publishedAt\": \"2025-10-20T13:08:55-07:00\"}</script>", "",
       addr, "2025-10-20T13:08:55-07:00"},
      {"a shown date days before the stated one", "<meta property=article:published_time content=2025-06-24T10:00:00Z>",
       "<h1>Harbour plan</h1><p>August 25, 2024</p>", addr, "2024-08-25T00:00:00Z"},
      {"the stated date before a later shown one (an update)", "<meta property=article:published_time content=2024-08-25>",
       "<h1>Harbour plan</h1><p>Updated June 24, 2025</p>", addr, "2024-08-25T00:00:00Z"},
      {"the stated time a day after the shown day (another time zone)",
       "<meta property=article:published_time content=2025-12-19T02:30:00Z>", "<h1>Harbour plan</h1><p>Dec 18, 2025</p>",
       addr, "2025-12-19T02:30:00Z"},
      {"several publication times are a list of stories", "<meta property=article:published_time content=2025-06-24>",
       "<ul><li><time pubdate datetime=2020-01-01>x</time></li><li><time pubdate datetime=2020-02-02>y</time></li></ul>",
       addr, "2025-06-24T00:00:00Z"},
      {"date line anywhere when nothing is marked up", "",
       "<h1>Harbour plan</h1><p>Text</p><div><b>Last updated:</b> November 13, 2025</div>", addr,
       "2025-11-13T00:00:00Z"},
      {"month and year line as its first day", "", "<p>Text</p><div><b>Last Updated: </b>June 2022</div>", addr,
       "2022-06-01T00:00:00Z"},
      {"a heading's month and year is its subject", "", "<h2>Best ferries of June 2022</h2>", addr, ""},
      {"a month and year in a link or a title are no date line", "",
       "<a href=/n>Harbour notes June 2022</a><p>Ferry timetable June 2022 update</p>", addr, ""},
      {"last change when nothing else", "<meta property=article:modified_time content=2020-02-02>", "", addr,
       "2020-02-02T00:00:00Z"},
      {"impossible date skipped", "<meta property=article:published_time content=2023-02-30>"
       "<meta name=date content=2023-02-28>", "", addr, "2023-02-28T00:00:00Z"},
      {"nothing", "", "<p>No date</p>", addr, ""},
      {"the address's day over a UTC time a day later",
       "<meta property=article:published_time content='2025-12-19T02:30:00+00:00'>", "",
       "https://www.harbournews.com/2025/12/18/story", "2025-12-18T00:00:00Z"},
      {"a stated day far from the address's stays",
       "<meta property=article:published_time content='2025-12-21T02:30:00+00:00'>", "",
       "https://www.harbournews.com/2025/12/18/story", "2025-12-21T02:30:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The published field is a plain Timestamp, not an optional, so "no date" shows as the empty
    // string that formatTimestamp gives for a zero value.
    EXPECT_EQ(formatTimestamp(metaOf(c.head, c.body, c.address).published), c.want);
  }
}

// One unusable block must not cost the page its other structured data.
TEST(Metadata, BadStructuredDataIsIgnored) {
  // The brackets balance, so depth alone is the reason to refuse this text. It also shows that
  // deep input is turned down instead of being followed level by level until the stack runs out.
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  Metadata m = metaOf("<script type=application/ld+json>{not json</script>"
                      "<script type=application/ld+json>" + deep + "</script>"
                      "<script type=application/ld+json>{\"@type\":\"Article\",\"headline\":\"Good one\"}</script>");
  // The page has neither a title element nor an h1, so this value proves that the third block was
  // still read after two failures.
  EXPECT_EQ(m.title, "Good one");
}

TEST(Json, RefusesDeepNestingAndBadSyntax) {
  EXPECT_TRUE(parseJson("{\"a\": [1, 2, {\"b\": null}]}"));
  // The text must end with the value: a trailing semicolon, as left over from a script statement,
  // makes the whole text invalid.
  EXPECT_FALSE(parseJson("{\"a\": 1};"));
  EXPECT_FALSE(parseJson("{} {}"));
  EXPECT_FALSE(parseJson("// comment\n{}"));
  std::string deep(10000, '[');
  EXPECT_FALSE(parseJson(deep + std::string(10000, ']')));
  // The limit is inclusive: exactly kMaxJsonDepth nested arrays still parse. Together with the
  // refusal above, this catches a limit that is off by one towards strictness or missing
  // altogether.
  EXPECT_TRUE(parseJson(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_TRUE(parseJson("[\"[[[[\"]"));  // brackets inside strings do not count
  // Standard JSON forbids raw control characters in strings, but pages write them. The break is
  // read as a blank, which is what lets the author row with the two-line description find its
  // author.
  EXPECT_EQ(parseJson("{\"a\": \"two\nlines\"}")->at("a"), "two lines");  // raw line break in a string
  // The tolerance ends at the string's quotes. Here the break stands where a value is missing, and
  // that stays an error.
  EXPECT_FALSE(parseJson("{\"a\":\n}"));
}

TEST(Dates, LooseForms) {
  // A form without an offset is read as UTC, a given offset is kept and not converted, and
  // fractions of a second are dropped. In "19.11.2019" the day comes first and in "11/19/2019" the
  // month does; 19 cannot be a month, so each has one valid reading. Impossible days give no date
  // at all: February 30 is not rolled over into March.
  const std::pair<const char*, const char*> cases[] = {
      {"2019-11-19", "2019-11-19T00:00:00Z"},
      {"2019-11-19T10:20:30.123+05:30", "2019-11-19T10:20:30+05:30"},
      {"2019-11-19 10:20:30 -0500", "2019-11-19T10:20:30-05:00"},
      {"2019-11-19T10:20Z", "2019-11-19T10:20:00Z"},
      {"20191119", "2019-11-19T00:00:00Z"},
      {"2019/11/19", "2019-11-19T00:00:00Z"},
      {"Tue, 19 Nov 2019 10:00:00 GMT", "2019-11-19T10:00:00Z"},
      {"November 19, 2019", "2019-11-19T00:00:00Z"},
      {"Nov. 19th, 2019 at 9:05 am", "2019-11-19T09:05:00Z"},
      {"19 November 2019", "2019-11-19T00:00:00Z"},
      {"19.11.2019", "2019-11-19T00:00:00Z"},
      {"11/19/2019", "2019-11-19T00:00:00Z"},
      {"2023 Jan 7", "2023-01-07T00:00:00Z"},
      {"2023 Feb 30", "none"},
      {"2023-02-30", "none"},
      {"0000-00-00", "none"},
      {"2019-13-01", "none"},
      {"yesterday", "none"},
      {"", "none"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(iso(parseLooseDate(in)), want);
  }
}

TEST(Dates, FoundInTextAndAddresses) {
  // Words may stand before and after the date, and a second label ("Updated: Posted on") does not
  // stop the search.
  EXPECT_EQ(iso(findDate("Updated: Posted on November 19, 2019 by staff")), "2019-11-19T00:00:00Z");
  // Digit groups joined by a hyphen are not enough to make a date.
  EXPECT_EQ(iso(findDate("Call 555-1234 or write")), "none");
  EXPECT_EQ(iso(findDate("Published 1850-01-01")), "none") << "not plausible for a web page";
  // With no day given, the first of the month stands in for it, and the short form "Sept." counts
  // as the month.
  EXPECT_EQ(iso(findMonthYear("Last updated: Sept. 2021")), "2021-09-01T00:00:00Z");
  // "Summary" has the letters "mar" in its middle, while "Mayfair" below begins with "may": a
  // month's letters inside a longer word do not count in either position.
  EXPECT_EQ(iso(findMonthYear("Summary 2021")), "none");
  EXPECT_EQ(iso(findMonthYear("Mayfair 2021")), "none") << "a month's name must be a whole word";
  // The date may be split by slashes, joined by hyphens or written as eight digits. Eleven digits
  // in a row are a story's number and not a date with digits left over, and 13/40 is neither a
  // month nor a day.
  const std::pair<const char*, const char*> paths[] = {
      {"https://x.example/2019/11/19/story", "2019-11-19T00:00:00Z"},
      {"https://x.example/news/2019-11-19-story.html", "2019-11-19T00:00:00Z"},
      {"https://x.example/a/20191119/story", "2019-11-19T00:00:00Z"},
      {"https://x.example/articles/2019-11-19+Quay+plans", "2019-11-19T00:00:00Z"},
      {"https://x.example/story-12345678901", "none"},
      {"https://x.example/2019/13/40/story", "none"},
  };
  for (const auto& [in, want] : paths) {
    SCOPED_TRACE(in);
    EXPECT_EQ(iso(dateFromPath(*url::Parse(in))), want);
  }
}

TEST(Timestamp, CalendarAndFormat) {
  // 2024 is a leap year and 2023 is not, so the same day is accepted here and refused in the next
  // check.
  EXPECT_TRUE(makeTimestamp(2024, 2, 29));
  EXPECT_FALSE(makeTimestamp(2023, 2, 29));
  EXPECT_FALSE(makeTimestamp(2023, 4, 31));
  // Hours end at 23 and minutes at 59. Values beyond that are refused, not carried over into the
  // next day or hour.
  EXPECT_FALSE(makeTimestamp(2023, 1, 1, 24));
  EXPECT_FALSE(makeTimestamp(2023, 1, 1, 0, 60));
  // The last argument is the offset from UTC in minutes. 24 * 60 is a whole day, which is too
  // large to be accepted.
  EXPECT_FALSE(makeTimestamp(2023, 1, 1, 0, 0, 0, 24 * 60));
  // The clock fields are local time at the given offset, here two hours behind UTC.
  auto t = makeTimestamp(2024, 5, 1, 1, 30, 0, -120);
  ASSERT_TRUE(t);
  EXPECT_EQ(formatTimestamp(*t), "2024-05-01T01:30:00-02:00");
  // The utc field holds the moment itself, without the offset: 01:30 less an offset of minus two
  // hours is 03:30 UTC. Times with different offsets can therefore be compared by this field,
  // while the formatted text keeps the local clock.
  EXPECT_EQ(t->utc, makeTimestamp(2024, 5, 1, 3, 30)->utc);
  // A default Timestamp means "no date". The rows above that expect an empty published date rely
  // on this and on its empty formatted form.
  EXPECT_TRUE(Timestamp{}.zero());
  EXPECT_EQ(formatTimestamp(Timestamp{}), "");
}

}  // namespace
}  // namespace inkfold::extract
