// The page's own metadata: meta tags, title elements and JSON-LD objects.
#include "extract/meta.h"

#include <gtest/gtest.h>

#include <string>

#include "html/parse.h"

namespace inkfold::extract {
namespace {

using nlohmann::json;

// Wraps the fragments in a whole page, so a case runs through the real HTML parser and its tags
// keep the order in which the case writes them. Text in body comes after everything in head, which
// matters where the first usable value wins.
PageMeta metaOf(const std::string& head, const std::string& body = "") {
  auto doc = html::parseDocument("<html><head>" + head + "</head><body>" + body + "</body></html>");
  EXPECT_TRUE(doc);
  return readPageMeta(doc->root(), *url::Parse("https://news.example.com/a/story.html"));
}

// The text goes in raw, so a case's JSON must not contain "</script>", which would end the element
// early.
std::string ld(const std::string& text) { return "<script type=application/ld+json>" + text + "</script>"; }

// Comparing times as text checks the zone offset as well as the instant: 10:20:30+05:30 must come
// back with +05:30, not converted to UTC. A zero time is expected to format as "".
std::string iso(const Timestamp& t) { return article::formatTimestamp(t); }

// Each row checks the one field it names; the other fields of the record are not looked at.
TEST(ReadPageMeta, MetaTags) {
  struct Case {
    const char* name;
    std::string head, body;
    // A pointer to member lets one table and one loop cover every string field of PageMeta.
    std::string PageMeta::*field;
    std::string want;
  };
  // The less obvious rules here: a tag with both property and name counts under its property
  // alone, so "property=x name=description" gives no description. A plain author tag beats
  // twitter:creator even when it comes later in the page. A blank title element is passed over for
  // the next one, even one inside an svg.
  const Case cases[] = {
      {"key case", "<meta property=OG:Title content=Upper>", "", &PageMeta::title, "Upper"},
      {"first og:title wins", "<meta property=og:title content=First><meta property=og:title content=Second>", "",
       &PageMeta::title, "First"},
      {"blank og:title skipped", "<meta property=og:title content=' '><meta property=og:title content=Second>", "",
       &PageMeta::title, "Second"},
      {"twitter:title as name", "<meta name=twitter:title content=Tw>", "", &PageMeta::title, "Tw"},
      {"twitter:title as property", "<meta property=twitter:title content=Tw>", "", &PageMeta::title, "Tw"},
      {"second title element", "<title> </title>", "<svg><title>From svg</title></svg>", &PageMeta::title,
       "From svg"},
      {"property wins over name", "<meta property=x name=description content=D>", "", &PageMeta::description, ""},
      {"author link dropped", "<meta name=author content=https://social.example/me>", "", &PageMeta::author, ""},
      {"HTTP capitals stay", "<meta name=author content='HTTP Cat'>", "", &PageMeta::author, "HTTP Cat"},
      {"author order", "<meta name=twitter:creator content=@tw><meta name=author content=Plain>", "",
       &PageMeta::author, "Plain"},
      {"site name", "<meta name=application-name content=App>", "", &PageMeta::siteName, "App"},
      {"relative image", "<meta property=og:image content=/img/a.jpg>", "", &PageMeta::image,
       "https://news.example.com/img/a.jpg"},
      {"scheme-relative image", "<meta property=og:image content=//cdn.example.com/a.jpg>", "", &PageMeta::image,
       "https://cdn.example.com/a.jpg"},
      {"ftp image", "<meta property=og:image content=ftp://x.example/a.jpg>", "", &PageMeta::image, ""},
      {"javascript image", "<meta property=og:image content='javascript:alert(1)'>", "", &PageMeta::image, ""},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    PageMeta m = metaOf(c.head, c.body);
    // Member access binds tighter than ".*", so this reads m.*(c.field).
    EXPECT_EQ(m.*c.field, c.want);
  }
}

// Structured data is merged field by field, not as a whole record: a headline or an author name
// replaces the meta value, while a description only fills a gap.
TEST(ReadPageMeta, StructuredDataOverrides) {
  struct Case {
    const char* name;
    std::string head;
    std::string PageMeta::*field;
    std::string want;
  };
  // With several article objects the direction differs by field: the last headline wins ("Two")
  // but the first description does ("One"). An author object without a name yields nothing, so the
  // meta author stays. A block that does not parse is dropped alone and the next one is still
  // read.
  const Case cases[] = {
      {"graph headline over og:title",
       "<meta property=og:title content=Meta>" +
           ld(R"({"@context":"https://schema.org","@graph":[{"@type":"WebPage","name":"Page"},)"
              R"({"@type":"NewsArticle","headline":"From graph"}]})"),
       &PageMeta::title, "From graph"},
      {"type array", ld(R"({"@type":["Thing","Article"],"headline":"Typed"})"), &PageMeta::title, "Typed"},
      {"lower-case type", "<title>T</title>" + ld(R"({"@type":"article","headline":"No"})"), &PageMeta::title, "T"},
      {"second headline wins",
       ld(R"([{"@type":"Article","headline":"One"},{"@type":"Article","headline":"Two"}])"), &PageMeta::title,
       "Two"},
      {"first description wins",
       ld(R"([{"@type":"Article","description":" One "},{"@type":"Article","description":"Two"}])"),
       &PageMeta::description, "One"},
      {"meta description wins", "<meta name=description content=Meta>" +
                                    ld(R"({"@type":"Article","description":"LD"})"),
       &PageMeta::description, "Meta"},
      {"author list",
       ld(R"({"@type":"Article","author":[{"@type":"Person","name":"A"},{"@type":"Person","name":"B"}]})"),
       &PageMeta::author, "A, B"},
      {"author without name", "<meta name=author content=Meta>" +
                                  ld(R"({"@type":"Article","author":{"@type":"Person"}})"),
       &PageMeta::author, "Meta"},
      {"author over dropped link", "<meta name=author content=http://x.example/u>" +
                                       ld(R"({"@type":"Article","author":"Ld Name"})"),
       &PageMeta::author, "Ld Name"},
      {"publisher fills site", ld(R"({"@type":"Article","publisher":{"name":"Pub"}})"), &PageMeta::siteName, "Pub"},
      {"image contentUrl", ld(R"({"@type":"Article","image":{"contentUrl":"/c.jpg"}})"), &PageMeta::image,
       "https://news.example.com/c.jpg"},
      {"image array", ld(R"({"@type":"Article","image":["","https://i.example/2.jpg"]})"), &PageMeta::image,
       "https://i.example/2.jpg"},
      {"capital LD+JSON", "<script type='application/LD+JSON'>{\"@type\":\"Article\",\"headline\":\"Caps\"}</script>",
       &PageMeta::title, "Caps"},
      {"bad block ignored", "<script type=application/ld+json>{bad</script>" +
                                ld(R"({"@type":"Article","headline":"Good"})"),
       &PageMeta::title, "Good"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageMeta m = metaOf(c.head);
    EXPECT_EQ(m.*c.field, c.want);
  }
}

// Covers how sources combine as well as how text parses: a structured date replaces the meta date
// only if it parses.
TEST(ReadPageMeta, PublishedTime) {
  struct Case {
    const char* name;
    std::string head;
    std::string want;
  };
  // In the second row the blank between date and time matches no form, so the meta date 2024-04-01
  // survives. In the third, "soon" is picked as the first non-empty value before any parsing; it
  // then fails, and the good date under the next key is not tried.
  const Case cases[] = {
      {"fraction and Z", ld(R"({"@type":"Article","datePublished":"2024-05-01T10:20:30.250Z"})"),
       "2024-05-01T10:20:30Z"},
      {"blank instead of T keeps the meta date",
       "<meta property=article:published_time content=2024-04-01>" +
           ld(R"({"@type":"Article","datePublished":"2024-05-01 10:20:30"})"),
       "2024-04-01T00:00:00Z"},
      {"only the first non-empty key is parsed",
       "<meta property=article:published_time content=soon><meta name=date content=2024-05-01>", ""},
      {"dc.date", "<meta name=DC.date content=2024-05-01T10:00+02:00>", ""},
      {"dc.date full", "<meta name=DC.date content=2024-05-01T10:00:00+02:00>", "2024-05-01T10:00:00+02:00"},
      {"last object wins", ld(R"([{"@type":"Article","datePublished":"2024-01-01"},)"
                              R"({"@type":"Article","datePublished":"2024-02-02"}])"),
       "2024-02-02T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(iso(metaOf(c.head).published), c.want);
  }
}

TEST(ParseDate, Forms) {
  // Accepted fractions are dropped from the output, a comma may stand for the point, and -0700 is
  // printed as -07:00. Among the rejected, 2024-02-29 exists but 2023-02-29 does not, a zone needs
  // seconds before it ("10:20Z" fails), and a point needs digits after it.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30+05:30", "2024-05-01T10:20:30+05:30"},
      {"2024-05-01T10:20:30-0700", "2024-05-01T10:20:30-07:00"},
      {"2024-05-01T10:20:30,5+01:00", "2024-05-01T10:20:30+01:00"},
      {"2024-05-01T10:20:30.123456", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20", "2024-05-01T10:20:00Z"},
      {" 2024-05-01 ", "2024-05-01T00:00:00Z"},
      {"2024-02-29", "2024-02-29T00:00:00Z"},
      {"2023-02-29", ""},
      {"2023-02-30", ""},
      {"0000-00-00", ""},
      {"2024-05-01 10:20:30", ""},
      {"2024-05-01T10:20Z", ""},
      {"2024-5-1", ""},
      {"2024-05-01T10:20:30.Z", ""},
      {"2024-05-01T24:00:00Z", ""},
      {"2024-05-01T10:20:30+5:30", ""},
      {"2024-05-01T10:20:30Zjunk", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    // iso returns a std::string, so this compares characters, although want is a plain pointer.
    EXPECT_EQ(iso(parseDate(in)), want);
  }
}

TEST(ArticleObjects, Visit) {
  EXPECT_TRUE(articleObjects("{not json").empty());
  // The first value alone would be a good article, but anything after it, a semicolon here or a
  // second object below, rejects the whole block.
  EXPECT_TRUE(articleObjects(R"({"@type":"Article"};)").empty());
  EXPECT_TRUE(articleObjects(R"({"@type":"Article"}{"@type":"Article"})").empty());
  // Only @graph is descended into; an article with a graph comes before its contents.
  auto objs = articleObjects(R"([{"@type":"Article","headline":"outer","@graph":[{"@type":"Report","headline":"in"}],
                                  "mainEntity":{"@type":"Article","headline":"skipped"}}, 5, "x"])");
  // ASSERT rather than EXPECT, because the lines below index both elements and must not run on a
  // shorter list.
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(str(objs[0]["headline"]), "outer");
  EXPECT_EQ(str(objs[1]["headline"]), "in");
  // The brackets balance, so the text is well-formed JSON and the case is about nesting depth, not
  // syntax.
  std::string deep(10000, '[');
  EXPECT_TRUE(articleObjects(deep + R"({"@type":"Article"})" + std::string(10000, ']')).empty());
}

TEST(Helpers, IsArticleNamesImageFirstStr) {
  EXPECT_TRUE(isArticle(json::parse(R"({"@type":"TechArticle"})")));
  // The number in the list is skipped without spoiling the match that follows it.
  EXPECT_TRUE(isArticle(json::parse(R"({"@type":[1,"BlogPosting"]})")));
  EXPECT_FALSE(isArticle(json::parse(R"({"@type":"https://schema.org/Article"})")));
  EXPECT_FALSE(isArticle(json::parse(R"({"type":"Article"})")));
  EXPECT_FALSE(isArticle(json::parse(R"({"@type":{"name":"Article"}})")));

  EXPECT_EQ(names(json::parse(R"(" A ")")), "A");
  // Elements without a name add no stray ", ", and a nested array is read like its parent: {"x":1}
  // and 7 vanish, [" C "] gives "C".
  EXPECT_EQ(names(json::parse(R"([{"name":"A"},{"x":1},"B",[" C "],7])")), "A, B, C");
  EXPECT_EQ(names(json::parse(R"({"name":5})")), "");
  EXPECT_EQ(names(json::parse("true")), "");

  // A url of blanks counts as empty once trimmed, so contentUrl gets its turn.
  EXPECT_EQ(imageURL(json::parse(R"({"url":" ","contentUrl":"c"})")), "c");
  EXPECT_EQ(imageURL(json::parse(R"({"url":"u","contentUrl":"c"})")), "u");
  // The first two elements give "", one for a url that is not a string and one for an empty text,
  // so the search goes on to "b".
  EXPECT_EQ(imageURL(json::parse(R"([{"url":3},[""],"b"])")), "b");
  EXPECT_EQ(imageURL(json::parse("null")), "");

  EXPECT_EQ(first({"", " \t", " a ", "b"}), "a");
  EXPECT_EQ(first({"", " "}), "");
  EXPECT_EQ(str(json::parse(R"("s")")), "s");
  // A number gives "" where the JSON library's own conversion to a string would throw.
  EXPECT_EQ(str(json::parse("1")), "");
}

}  // namespace
}  // namespace inkfold::extract
