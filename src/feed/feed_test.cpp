/*
 * Feeds literal documents, dates and content types to the feed reader and compares the results
 * with literal expectations. Documents that should read go through mustParse, which reports a
 * failure and carries on with an empty Feed; expectEntries then flattens links and dates to text,
 * so that an absent value compares as "none". Refused documents call Parse directly, because there
 * the error's identity and exact wording are the result. Dates, sniffing and selection run from
 * tables, with a trace naming the row that failed. The tests share no state, and the one that
 * needs a file on disk makes and removes its own directory.
 */
#include "feed/feed.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "xml/check.h"

namespace inkfold::feed {
namespace {

// A bad literal is reported with EXPECT, since ASSERT can only be used in a function returning
// void; the test then goes on with an empty URL.
url::URL mustURL(std::string_view s) {
  auto u = url::Parse(s);
  EXPECT_TRUE(u) << s;
  return u ? *u : url::URL{};
}

// The text keeps the offset that was read, so 10:00 EST compares as 10:00:00-05:00 and not as
// 15:00:00Z. A wrong zone therefore fails even where the instant would be right.
std::string iso(const std::optional<extract::Timestamp>& t) { return t ? extract::formatTimestamp(*t) : "none"; }
std::string href(const std::optional<url::URL>& u) { return u ? u->Href() : "none"; }

// The default address also shows up in expectations: it is the contentBase of an entry that has
// neither a link nor an xml:base. The error is only touched when the check fails, as gtest
// evaluates the streamed message only then.
Feed mustParse(std::string_view body, std::string_view feedURL = "https://shore.test/feed.xml") {
  auto feed = Parse(body, mustURL(feedURL));
  EXPECT_TRUE(feed) << feed.error().message();
  return feed ? *feed : Feed{};
}

// An absent link or date is written "none", an absent title or content "". The members are views,
// so rows must be built from literals or from strings that outlive the comparison. Authors are not
// compared here; the Authors test covers them.
struct Want {
  std::string_view title, link, published, content, contentBase;
};

// The size check has to be an ASSERT, because the loop indexes feed.entries by the length of want.
// It leaves only this function, so the calling test still runs on.
void expectEntries(const Feed& feed, const std::vector<Want>& want) {
  ASSERT_EQ(feed.entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const Entry& e = feed.entries[i];
    EXPECT_EQ(e.title, want[i].title);
    EXPECT_EQ(href(e.link), want[i].link);
    EXPECT_EQ(iso(e.published), want[i].published);
    EXPECT_EQ(e.content, want[i].content);
    EXPECT_EQ(e.contentBase.Href(), want[i].contentBase);
  }
}

// Each item pins one group of fallbacks. The first has both a description and content:encoded, and
// only the latter becomes content; its CDATA keeps &nbsp; as markup. The second has no link, so
// its guid serves as one, and dc:date stands in for pubDate. The third's guid is marked as no
// permalink and its date does not read, so both give "none". The fourth offers a relative guid and
// a mailto link, neither of which is an http(s) address.
TEST(Parse, Rss2) {
  Feed feed = mustParse(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"
     xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel>
  <title>Shore
    Notes</title>
  <link>https://shore.test/</link>
  <image><title>Logo</title><url>https://shore.test/logo.png</url></image>
  <item>
    <title>Rock pools &amp; tides</title>
    <link> /2024/rock-pools </link>
    <description>A teaser only.</description>
    <content:encoded><![CDATA[<p>Full&nbsp;text</p>]]></content:encoded>
    <pubDate>Tue, 19 Nov 2019 10:00:00 EST</pubDate>
  </item>
  <item>
    <title>Guid&nbsp;only &bogus;</title>
    <guid>https://shore.test/guid-only</guid>
    <dc:date>2019-11-20T08:00:00Z</dc:date>
    <content:encoded>&lt;p&gt;caf&eacute;&lt;/p&gt;</content:encoded>
  </item>
  <item>
    <title>Not a permalink</title>
    <guid isPermaLink="false">https://shore.test/opaque-id</guid>
    <description>Only a description.</description>
    <pubDate>not a date</pubDate>
  </item>
  <item>
    <guid>relative-id</guid>
    <link>mailto:tide@shore.test</link>
  </item>
</channel>
</rss>)");
  // The line break and indentation inside the title collapse to one space, and the image's own
  // title, "Logo", must not replace the channel's.
  EXPECT_EQ(feed.title, "Shore Notes");
  expectEntries(feed, {
      {"Rock pools & tides", "https://shore.test/2024/rock-pools", "2019-11-19T10:00:00-05:00",
       "<p>Full&nbsp;text</p>", "https://shore.test/2024/rock-pools"},
      {"Guid only &bogus;", "https://shore.test/guid-only", "2019-11-20T08:00:00Z", "<p>caf\u00e9</p>",
       "https://shore.test/guid-only"},
      {"Not a permalink", "none", "none", "", "https://shore.test/feed.xml"},
      {"", "none", "none", "", "https://shore.test/feed.xml"},
  });
}

// In RSS 1.0 the items stand beside the channel, not inside it. The first item's link (/spring)
// wins over its rdf:about (/a); the second has no link, so rdf:about is used. A date without a
// time reads as midnight UTC.
TEST(Parse, Rss1) {
  Feed feed = mustParse(R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
         xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="https://tide.test/">
    <title>Tide Tables</title>
    <link>https://tide.test/</link>
    <items><rdf:Seq><rdf:li rdf:resource="https://tide.test/spring"/></rdf:Seq></items>
  </channel>
  <item rdf:about="https://tide.test/a">
    <title>Spring tides</title>
    <link>https://tide.test/spring</link>
    <dc:date>2020-03-01</dc:date>
  </item>
  <item rdf:about="https://tide.test/neap"><title>Neap tides</title></item>
</rdf:RDF>)");
  EXPECT_EQ(feed.title, "Tide Tables");
  expectEntries(feed, {
      {"Spring tides", "https://tide.test/spring", "2020-03-01T00:00:00Z", "", "https://tide.test/spring"},
      {"Neap tides", "https://tide.test/neap", "none", "", "https://tide.test/neap"},
  });
}

TEST(Parse, Atom) {
  Feed feed = mustParse(R"(<?xml version="1.0" encoding="utf-8"?>
<!-- made by hand -->
<feed xmlns="http://www.w3.org/2005/Atom" xml:base="https://atom.test/blog/">
  <title type="html">Low &lt;em&gt;Water&lt;/em&gt;</title>
  <link rel="self" href="/feed.atom"/>
  <entry>
    <title>First</title>
    <link rel="self" href="/self/1"/>
    <link rel="alternate" type="application/pdf" href="first.pdf"/>
    <link rel="alternate" type="text/html" href="first"/>
    <updated>2021-05-02T09:00:00+02:00</updated>
    <published>2021-05-01T09:00:00+02:00</published>
    <summary>Short</summary>
    <content type="html">&lt;p&gt;One &amp;amp; two&lt;/p&gt;</content>
  </entry>
  <entry xml:base="https://other.test/x/">
    <title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">Second <b>entry</b></div></title>
    <link href="second"/>
    <updated>2021-06-01T00:00:00Z</updated>
    <content type="xhtml" xml:base="/media/"><div xmlns="http://www.w3.org/1999/xhtml"><p class="a">Hi<br/>there &amp; &nbsp;<img src="p.png" alt="a &quot;b&quot;"/></p><div>inner</div></div></content>
  </entry>
  <entry>
    <title>Third</title>
    <link href="http://atom.test/third"/>
    <content type="text">Line one
still one

Two &lt;3</content>
  </entry>
  <entry>
    <title>Out of line</title>
    <link href="fourth"/>
    <content src="fourth.txt" type="text/plain"/>
  </entry>
</feed>)");
  // An html title is unescaped to "Low <em>Water</em>" and then stripped of its tags.
  EXPECT_EQ(feed.title, "Low Water");
  // XHTML content loses its wrapping div but keeps the inner one, and br and img come out in HTML
  // form without a closing slash. Text content is escaped and split into paragraphs at the blank
  // line, a single line break staying inside its paragraph. Content given by src yields "", and
  // contentBase is then the entry's link even though the feed sets an xml:base.
  expectEntries(feed, {
      {"First", "https://atom.test/blog/first", "2021-05-01T09:00:00+02:00", "<p>One &amp; two</p>",
       "https://atom.test/blog/"},
      {"Second entry", "https://other.test/x/second", "2021-06-01T00:00:00Z",
       "<p class=\"a\">Hi<br>there &amp; \u00a0<img src=\"p.png\" alt=\"a &quot;b&quot;\"></p><div>inner</div>",
       "https://other.test/media/"},
      {"Third", "http://atom.test/third", "none", "<p>Line one\nstill one</p>\n<p>Two &lt;3</p>\n",
       "https://atom.test/blog/"},
      {"Out of line", "https://atom.test/blog/fourth", "none", "", "https://atom.test/blog/fourth"},
  });
}

// In the first item the repeated "Jo Roe" is dropped and the line break before "Costa" collapses
// to a space. An RSS author without a name in brackets gives "", so the e-mail address is not
// shown as a name.
TEST(Parse, Authors) {
  Feed rss = mustParse(R"(<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/"><channel><title>T</title>
  <item><title>a</title><dc:creator>Jo Roe</dc:creator><dc:creator> Ana
   Costa </dc:creator><dc:creator>Jo Roe</dc:creator></item>
  <item><title>b</title><author>jo@shore.test (Jo Roe)</author></item>
  <item><title>c</title><author>jo@shore.test</author></item>
  <item><title>d</title><dc:creator>A</dc:creator><dc:creator>B</dc:creator><dc:creator>C</dc:creator>
    <dc:creator>D</dc:creator></item>
</channel></rss>)");
  ASSERT_EQ(rss.entries.size(), 4u);
  EXPECT_EQ(rss.entries[0].author, "Jo Roe, Ana Costa");
  EXPECT_EQ(rss.entries[1].author, "Jo Roe");
  EXPECT_EQ(rss.entries[2].author, "");
  // Four creators are given and D is left out: the list stops after three names.
  EXPECT_EQ(rss.entries[3].author, "A, B, C");

  // The feed's own author and an entry's contributor are not the entry's authors.
  Feed atom = mustParse(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>T</title>
  <author><name>Feed Owner</name></author>
  <entry><title>a</title><author><name>Jo Roe</name><uri>https://jo.test/</uri></author>
    <contributor><name>Helper</name></contributor><author><name>Ana Costa</name></author></entry>
  <entry><title>b</title><name>Stray</name></entry>
</feed>)");
  ASSERT_EQ(atom.entries.size(), 2u);
  EXPECT_EQ(atom.entries[0].author, "Jo Roe, Ana Costa");
  // A name element directly in the entry, outside an author element, does not count.
  EXPECT_EQ(atom.entries[1].author, "");
}

TEST(Parse, DeclaredEncodings) {
  struct Case {
    std::string declaration;
    std::string title;  // the bytes of the entry's title in that encoding
    std::string want;
  };
  // The declarations also vary the quotes, the letter case and the spaces around "=". In the
  // second row 0x92 is a control character in strict ISO-8859-1, so the expected apostrophe shows
  // that the label is read as windows-1252. When adding rows, note that a \x escape swallows every
  // hex digit after it: "\x93tables" works because t is not one.
  const Case cases[] = {
      {"<?xml version='1.0' encoding='windows-1252'?>", "Tide \x93tables\x94 \x80", "Tide \u201ctables\u201d \u20ac"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "It\x92s caf\xe9", "It\u2019s caf\u00e9"},
      {"<?xml version=\"1.0\" encoding = \"KOI8-R\" ?>", "\xf0\xd2\xc9\xcc\xc9\xd7", "\u041f\u0440\u0438\u043b\u0438\u0432"},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "\x92\xaa", "\u6f6e"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "caf\xc3\xa9", "caf\u00e9"},
      {"", "caf\xc3\xa9", "caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    // The title's bytes are spliced in raw between ASCII markup, which reads the same in all the
    // encodings of the table. The row with an empty declaration checks the UTF-8 default.
    Feed feed = mustParse(c.declaration + "<rss version='2.0'><channel><title>T</title><item><title>" + c.title +
                          "</title></item></channel></rss>");
    ASSERT_EQ(feed.entries.size(), 1u);
    EXPECT_EQ(feed.entries[0].title, c.want);
  }
  // A label the web's list does not know is left to the XML reader, which refuses it.
  EXPECT_FALSE(Parse("<?xml version='1.0' encoding='x-no-such'?><rss version='2.0'/>",
                     mustURL("https://shore.test/feed.xml")));
}

TEST(Parse, EntitiesOfAnExternalDtdAreNeverRead) {
  // A document type that names a real file on disk: its declarations must
  // not be read, so &secret; stays an unknown reference.
  auto dir = std::filesystem::temp_directory_path() / ("inkfold-feed-" + std::to_string(::getpid()));
  // The process id in the name keeps test processes running side by side apart. The directory must
  // exist first, as ofstream does not create one.
  std::filesystem::create_directories(dir);
  std::string dtd = (dir / "feed.dtd").string();
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before Parse runs.
  std::ofstream(dtd) << "<!ENTITY secret \"leaked\">\n";
  Feed feed = mustParse("<!DOCTYPE rss SYSTEM \"file://" + dtd +
                        "\"><rss><channel><title>&secret; &amp; &mdash;</title></channel></rss>");
  // Had the file been read, the title would begin with "leaked". The predefined &amp; and the HTML
  // name &mdash; still become characters.
  EXPECT_EQ(feed.title, "&secret; & \u2014");
  std::filesystem::remove_all(dir);
}

TEST(Parse, Refuses) {
  // The 300 open elements pass the limit of 256 and are never closed. The limit has to be noticed
  // while reading, since the </channel> that follows would otherwise be reported as a mismatched
  // tag.
  std::string deep = "<rss><channel>";
  for (int i = 0; i < 300; ++i) deep += "<x>";
  deep += "</channel></rss>";
  std::string many = "<rss><channel>";
  // One more than the 10000 entries allowed.
  for (int i = 0; i < 10001; ++i) many += "<item/>";
  many += "</channel></rss>";
  // The text alone is exactly 32 MiB (33554432 bytes), so the tags around it push the document
  // over the limit.
  std::string huge = "<rss><channel><title>" + std::string(32 << 20, 'a') + "</title></channel></rss>";
  const struct {
    std::string_view name;
    std::string body;
    const core::Error* identity;  // nullptr: an xml::SyntaxError
    std::string_view message;
  } cases[] = {
      {"an HTML page", "<html><body>hi</body></html>", &ErrNotAFeed,
       "not an RSS or Atom feed: the root element is <html>"},
      {"feed outside the Atom namespace", "<feed><entry/></feed>", &ErrNotAFeed,
       "not an RSS or Atom feed: the root element is <feed>"},
      {"mismatched tag", "<rss><channel>\n<item></channel></rss>", nullptr,
       "XML syntax error on line 2, column 9: mismatched tag"},
      {"empty", "", nullptr, "XML syntax error on line 1, column 1: no element found"},
      {"truncated", "<rss><channel><item><title>A", nullptr,
       "XML syntax error on line 1, column 29: no element found"},
      {"billion laughs",
       R"(<!DOCTYPE rss [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
         <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><rss><channel><title>&c;</title></channel></rss>)",
       &ErrHostileFeed, "too large or unsafe to read: it declares entities"},
      {"external entity",
       R"(<!DOCTYPE rss [<!ENTITY x SYSTEM "file:///etc/hostname">]><rss><channel><title>&x;</title></channel></rss>)",
       &ErrHostileFeed, "too large or unsafe to read: it declares entities"},
      {"external parameter entity",
       R"(<!DOCTYPE rss [<!ENTITY % p SYSTEM "file:///etc/hostname"> %p;]><rss/>)", &ErrHostileFeed,
       "too large or unsafe to read: it declares entities"},
      {"deep nesting", deep, &ErrHostileFeed, "too large or unsafe to read: it nests deeper than 256 elements"},
      {"too many entries", many, &ErrHostileFeed, "too large or unsafe to read: it has more than 10000 entries"},
      {"too large", huge, &ErrHostileFeed, "too large or unsafe to read: it is larger than 32 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feed = Parse(c.body, mustURL("https://shore.test/feed.xml"));
    // ASSERT, because the checks below need an error to look at; an accepted document ends the
    // whole test here.
    ASSERT_FALSE(feed);
    if (c.identity != nullptr) {
      // The errors are wrapped with the root's name or the limit that was met, so identity is
      // looked up with core::is and the wording compared separately.
      EXPECT_TRUE(core::is(feed.error(), *c.identity));
    } else {
      EXPECT_NE(core::as<xml::SyntaxError>(feed.error()), nullptr);
    }
    // Positions are part of the wording and count from 1. The mismatched tag is reported at its
    // name: six characters of <item> and two of "</" put "channel" at column 9. The truncated
    // document has 28 characters, so its end is column 29.
    EXPECT_EQ(feed.error().message(), c.message);
  }
}

TEST(ParseDate, Forms) {
  // Two-digit years fall in both centuries: 19 reads as 2019 and 99 as 1999. Seconds may be
  // missing, zone names may be in lower case, and -0000 comes out as Z. A fraction of a second
  // does not appear in the text. 31 Feb is refused, not carried over into March.
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"Tue, 19 Nov 2019 10:00:00 GMT", "2019-11-19T10:00:00Z"},
      {"Tue, 19 Nov 2019 10:00:00 +0100", "2019-11-19T10:00:00+01:00"},
      {"Tue, 19 Nov 2019 10:00:00 -0000", "2019-11-19T10:00:00Z"},
      {"Tue, 19 Nov 2019 10:00:00 EST", "2019-11-19T10:00:00-05:00"},
      {"Sun, 7 Jul 2019 23:59 edt", "2019-07-07T23:59:00-04:00"},
      {"19 Nov 19 10:00 PDT", "2019-11-19T10:00:00-07:00"},
      {"Fri, 19 Nov 99 10:00:00 CST", "1999-11-19T10:00:00-06:00"},
      {"Sat, 1 Jun 1985 12:00 UT", "1985-06-01T12:00:00Z"},
      {"  Tuesday, 19 November 2019 10:00:00 MST\n", "2019-11-19T10:00:00-07:00"},
      {"Tue, 19 Nov 2019", "2019-11-19T00:00:00Z"},
      {"2019-11-19T10:00:00Z", "2019-11-19T10:00:00Z"},
      {"2019-11-19T10:00:00.123+05:30", "2019-11-19T10:00:00+05:30"},
      {"2019-11-19", "2019-11-19T00:00:00Z"},
      {"", "none"},
      {"yesterday", "none"},
      {"Tue, 31 Feb 2019 10:00:00 GMT", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(iso(ParseDate(c.in)), c.want);
  }
}

TEST(IsFeed, TypesAndRoots) {
  // The comment is longer than the 8 KiB that IsFeed looks at, so its end and the root after it
  // are out of reach and the answer is false.
  const std::string longComment = "<!--" + std::string(9000, ' ') + "--><rss/>";
  // Rows with an empty body show that a feed type decides by itself; the text/html row shows that
  // a feed root does not help a type that is not XML. A ">" inside quotes or inside the internal
  // subset must not end the document type. RDF needs a prefix to count, while feed is taken with
  // or without one.
  const struct {
    std::string_view type, body;
    bool want;
  } cases[] = {
      {"application/rss+xml", "", true},
      {"application/atom+xml; charset=utf-8", "", true},
      {"application/rdf+xml", "", true},
      {"APPLICATION/RSS+XML", "", true},
      {"text/xml", "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel/></rss>", true},
      {"application/xml", "\xEF\xBB\xBF<feed xmlns=\"http://www.w3.org/2005/Atom\"/>", true},
      {"application/xml", "<rdf:RDF xmlns:rdf=\"x\"/>", true},
      {"text/xml",
       "<?xml version=\"1.0\"?><!-- <html> --><?xml-stylesheet href=\"s.xsl\"?>\n"
       "<!DOCTYPE rss [<!ELEMENT rss ANY> <!-- > -->]>\n<rss>",
       true},
      {"application/xml", "<!DOCTYPE rss PUBLIC \"-//x//y>\" \"rss.dtd\"><rss/>", true},
      {"text/xml", "<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\"/>", true},
      {"text/xml", "<html><body/></html>", false},
      {"text/xml", "<rsss/>", false},
      {"text/xml", "<RDF/>", false},
      {"text/xml", "<!-- a comment that never ends <rss>", false},
      {"text/xml", longComment, false},
      {"text/html", "<rss version=\"2.0\"/>", false},
      {"", "<rss version=\"2.0\"/>", false},
      {"application/json", "{}", false},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters so that the 9000-character comment does not flood the trace.
    SCOPED_TRACE(std::string(c.type) + " | " + std::string(c.body.substr(0, 60)));
    EXPECT_EQ(IsFeed(c.type, c.body), c.want);
  }
}

TEST(Select, NewestWhenAllDated) {
  auto entry = [](std::string title, std::optional<std::string_view> date) {
    Entry e;
    e.title = std::move(title);
    if (date) e.published = ParseDate(*date);
    return e;
  };
  // Titles are single letters, so an order reads as one word, such as "cbad".
  auto titles = [](const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) out += e.title;
    return out;
  };
  // With its offset, b is 2020-01-02T22:00:00Z, still later than a and d, which share midnight UTC
  // of that day. Newest first is therefore c, b, then a before d as in the feed.
  std::vector<Entry> dated = {entry("a", "2020-01-02"), entry("b", "2020-01-03T00:00:00+02:00"),
                              entry("c", "2020-01-04"), entry("d", "2020-01-02")};
  const std::vector<Entry> none;
  // Taking the date from c, the newest, makes the whole list fall back to the feed's order, so the
  // first three are a, b, c.
  std::vector<Entry> oneUndated = dated;
  oneUndated[2].published.reset();
  const struct {
    std::string_view name;
    // A reference to one of the vectors above, which must outlive the table.
    const std::vector<Entry>& entries;
    std::size_t max;
    std::string_view want;
  } cases[] = {
      {"newest first, ties in feed order", dated, 10, "cbad"},
      {"newest two", dated, 2, "cb"},
      {"none", dated, 0, ""},
      {"one without a date keeps the feed's order", oneUndated, 3, "abc"},
      {"empty feed", none, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Select takes its entries by value, so each call works on a copy and dated stays intact for
    // the next rows.
    EXPECT_EQ(titles(Select(c.entries, c.max)), c.want);
  }
}

}  // namespace
}  // namespace inkfold::feed
