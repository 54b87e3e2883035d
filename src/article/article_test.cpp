// Extract's combination of the extractor's answer with the page metadata,
// the 200-character rule, language tags and the leading-title clean-up.
#include "article/article.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/timestamp.h"
#include "article/internal.h"
#include "html/parse.h"

namespace inkfold::article {
namespace {

url::URL address(const std::string& s = "https://news.example.com/story") { return *url::Parse(s); }

core::Result<Article> extractPage(const std::string& head, const std::string& body,
                                  const std::string& at = "https://news.example.com/story") {
  auto doc = html::parseDocument("<html><head>" + head + "</head><body>" + body + "</body></html>");
  // EXPECT rather than ASSERT, as gtest's fatal macros return without a value and cannot stand in
  // a function that returns one.
  EXPECT_TRUE(doc);
  return Extract(doc->root(), address(at));
}

// A paragraph of exactly n code points of words, each word `unit` repeated.
std::string words(std::size_t n, const std::string& unit = "a") {
  std::string out;
  std::size_t count = 0;
  while (count < n) {
    // Every tenth character is a blank, except at the very end: a last blank would be trimmed by
    // Extract and the text would count one short. words(200) thus has blanks at 9, 19 and so on up
    // to 189, and a letter at 199.
    if (count % 10 == 9 && count + 1 < n) {
      out += ' ';
    } else {
      out += unit;
    }
    // Rises by one however many bytes unit has, so unit must be a single code point for n to hold.
    ++count;
  }
  return out;
}

TEST(Extract, TwoHundredCharacters) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Both sides of the limit, then two near misses. The three-byte row is 136 letters and 14
  // blanks, 422 bytes in all, so it would pass if bytes were counted. The last row would pass if
  // the outer blanks were.
  const Case cases[] = {
      {"200", words(200), true},
      {"199", words(199), false},
      {"150 three-byte characters", words(150, "\xE6\x97\xA5"), false},
      {"199 with blanks around", "   " + words(199) + " \n ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = extractPage("", "<article><p>" + c.text + "</p></article>");
    EXPECT_EQ(bool(a), c.ok);
    if (!a) {
      EXPECT_EQ(a.error(), ErrNoContent) << "the sentinel itself, not wrapped";
      EXPECT_EQ(a.error().message(),
                "no readable article content found (the page may need JavaScript, which isn't supported yet)");
    }
  }
}

TEST(Extract, NoArticleIsErrNoContent) {
  auto a = extractPage("<title>Nothing</title>", "<nav><a href=/>Home</a></nav>");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), ErrNoContent);
}

TEST(Extract, FieldsAndPrecedence) {
  std::string body = "<article><h1>Harbour plan approved</h1><p>" + words(400) + "</p></article>";
  auto a = extractPage(
      "<title>  Harbour plan approved | Quay News </title>"
      "<meta property=og:site_name content='Quay News'><meta property=og:image content=/img/lead.jpg>"
      "<meta name=author content='Jane Doe'><meta name=description content='The plan.'>"
      "<meta property=article:published_time content=2024-05-01>",
      body, "https://news.example.com:8443/a/b?c=1");
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->URL, "https://news.example.com:8443/a/b?c=1");
  // The title element also carries the site name and outer blanks. Neither may reach the title, or
  // the h1 would no longer equal it and would stay in the content.
  EXPECT_EQ(a->Title, "Harbour plan approved");
  EXPECT_EQ(a->Author, "Jane Doe");
  EXPECT_EQ(a->SiteName, "Quay News");
  EXPECT_EQ(a->Description, "The plan.");
  EXPECT_EQ(a->Language, "en");
  EXPECT_EQ(extract::formatTimestamp(a->Published), "2024-05-01T00:00:00Z");
  // The relative address in the meta tag is resolved against the page's address, port included.
  EXPECT_EQ(a->ImageURL, "https://news.example.com:8443/img/lead.jpg");
  ASSERT_NE(a->Content, nullptr);
  EXPECT_EQ(html::text(a->Content).find("Harbour plan approved"), std::string::npos) << "leading title removed";
}

TEST(Extract, TitleFallsBackToTheHostName) {
  auto a = extractPage("", "<article><p>" + words(300) + "</p></article>", "https://news.example.com:8443/x");
  ASSERT_TRUE(a);
  // The page has no title element and no heading, so Extract falls back to the address; Hostname
  // leaves the port out.
  EXPECT_EQ(a->Title, "news.example.com");
  EXPECT_TRUE(a->Published.zero());
  EXPECT_EQ(a->ImageURL, "");
}

TEST(Extract, ImageOnlyFromPageMetadata) {
  // The content's own picture is no lead-image hint.
  auto a = extractPage("", "<article><img src=/big.jpg><p>" + words(300) + "</p></article>");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ImageURL, "");
}

TEST(LanguageTag, Canonical) {
  // "zh-hant-tw" shows that each subtag has its own case: the script capitalised, the region in
  // upper case. The row "en-" cannot tell a tag that was read from one that was refused, since
  // both give "en".
  const std::pair<const char*, const char*> cases[] = {
      {"pt_BR", "pt-BR"}, {"", "en"},           {"und", "en"},        {"not a tag!", "en"},
      {"iw", "he"},       {"EN_us", "en-US"},   {" de-CH ", "de-CH"}, {"zh-hant-tw", "zh-Hant-TW"},
      {"en-", "en"},      {"x", "en"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(languageTag(in), want);
  }
}

TEST(LanguageDirection, ByTheLanguagesScript) {
  using D = text::Direction;
  // az and sd each appear with and without a script: the language alone takes its usual one, while
  // a script subtag overrides it, so az-Arab turns right to left and sd-Deva left to right. iw
  // goes straight to ICU here, without languageTag.
  const std::pair<const char*, D> cases[] = {
      {"ar", D::kRightToLeft},      {"ar-EG", D::kRightToLeft}, {"he", D::kRightToLeft},   {"iw", D::kRightToLeft},
      {"fa", D::kRightToLeft},      {"ur", D::kRightToLeft},    {"yi", D::kRightToLeft},   {"ps", D::kRightToLeft},
      {"sd", D::kRightToLeft},      {"ckb", D::kRightToLeft},   {"dv", D::kRightToLeft},   {"az-Arab", D::kRightToLeft},
      {"en", D::kLeftToRight},      {"ja", D::kLeftToRight},    {"az", D::kLeftToRight},   {"sd-Deva", D::kLeftToRight},
      {"zh-Hant", D::kLeftToRight}, {"", D::kLeftToRight},      {"not a tag!", D::kLeftToRight},
  };
  for (const auto& [tag, want] : cases) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(languageDirection(tag), want);
  }
}

// The article's direction from the page's language, its dir attributes and
// its text, through Extract.
TEST(Extract, Direction) {
  using D = text::Direction;
  // 300 characters keep each page above Extract's minimum of 200, so the rows get as far as their
  // direction.
  const std::string latin = "<p>" + words(300) + "</p>";
  const std::string arabic = "<p>" + words(300, "\xd9\x85") + "</p>";  // U+0645 ARABIC LETTER MEEM
  struct Case {
    const char* name;
    std::string html;  // the html start tag
    std::string head;
    std::string body;  // from the body start tag on
    D want;
  };
  // In the row that starts with "2024:", digits and the colon have no strong direction, so the
  // Arabic letter after them decides. With lang=en the same Arabic text stays left to right,
  // because a declared language keeps the text from being asked.
  const Case cases[] = {
      {"declared Arabic, Latin text", "<html lang=ar>", "", "<body><article>" + latin, D::kRightToLeft},
      {"declared Hebrew in a meta tag", "<html>", "<meta http-equiv=content-language content=he>",
       "<body><article>" + latin, D::kRightToLeft},
      {"the old code for Hebrew", "<html lang=iw_IL>", "", "<body><article>" + latin, D::kRightToLeft},
      {"a right-to-left language wins over dir", "<html lang=fa dir=ltr>", "", "<body><article>" + latin,
       D::kRightToLeft},
      {"dir on html", "<html dir=rtl>", "", "<body><article>" + latin, D::kRightToLeft},
      {"dir on body beats a declared language", "<html lang=en>", "", "<body dir=RTL><article>" + latin,
       D::kRightToLeft},
      {"the article's dir beats the html's", "<html dir=rtl>", "", "<body><article dir=' ltr '>" + arabic,
       D::kLeftToRight},
      {"the first article decides", "<html>", "",
       "<body><article dir=rtl>" + latin + "</article><article dir=ltr><p>x</p></article>", D::kRightToLeft},
      {"a declared language, then the text no more", "<html lang=en>", "", "<body><article>" + arabic,
       D::kLeftToRight},
      {"dir=auto says nothing: the text decides", "<html dir=auto>", "", "<body><article>" + arabic,
       D::kRightToLeft},
      {"nothing declared: Arabic text", "<html>", "", "<body><article><p>2024:</p>" + arabic, D::kRightToLeft},
      {"nothing declared: Latin text", "<html>", "", "<body><article>" + latin, D::kLeftToRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Most rows leave article and body open; the HTML parser closes them at the end of the input.
    auto doc = html::parseDocument(c.html + "<head>" + c.head + "</head>" + c.body);
    ASSERT_TRUE(doc);
    auto a = Extract(doc->root(), address());
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->Direction, c.want);
  }
}

TEST(RemoveLeadingTitle, Table) {
  struct Case {
    const char* name;
    std::string content;
    std::string remaining;  // the text left
  };
  // Texts are joined with nothing between them, so "The harbour planBody" means that the heading
  // stayed. A nested heading stays because only root's own children are compared: its div passes
  // as a three-word label and then the list ends. A comment is neither blank text nor an element
  // and stops the search. "A line of more than four words" has seven.
  const Case cases[] = {
      {"h2 after blank text", " \n <h2>The  HARBOUR plan</h2><p>Body</p>", " \n Body"},
      {"h1 same words", "<h1>The harbour plan</h1><p>Body</p>", "Body"},
      {"h3 stays", "<h3>The harbour plan</h3><p>Body</p>", "The harbour planBody"},
      {"other words stay", "<h1>Another plan</h1><p>Body</p>", "Another planBody"},
      {"after a comment", "<!-- c --><h1>The harbour plan</h1><p>Body</p>", "The harbour planBody"},
      {"after text", "x<h1>The harbour plan</h1>", "xThe harbour plan"},
      {"nested heading", "<div><h1>The harbour plan</h1></div>", "The harbour plan"},
      {"only once", "<h1>The harbour plan</h1><h2>The harbour plan</h2>", "The harbour plan"},
      {"after a label", "<p>Review</p>\n<h2>The harbour plan</h2><p>Body</p>", "Review\nBody"},
      {"after two labels", "<div><a href=\"/r\">Reviews</a></div><p>Opinion | Books</p><h1>The harbour plan</h1>",
       "ReviewsOpinion | Books"},
      {"after three labels", "<p>a</p><p>b</p><p>c</p><h1>The harbour plan</h1>", "abcThe harbour plan"},
      {"after a long line", "<p>A line of more than four words</p><h1>The harbour plan</h1>",
       "A line of more than four wordsThe harbour plan"},
      {"after a picture", "<p><img src=\"/a.png\" alt=\"\">Review</p><h1>The harbour plan</h1>",
       "ReviewThe harbour plan"},
      {"empty root", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    html::Document doc;
    auto nodes = html::parseFragment(c.content, doc);
    ASSERT_TRUE(nodes);
    html::Node* root = doc.createElement(html::Tag::kDiv);
    for (html::Node* n : *nodes) root->appendChild(n);
    // The extra blanks in the title show that it is normalised too, not just the headings.
    removeLeadingTitle(root, "the harbour   plan");
    EXPECT_EQ(html::text(root), c.remaining);
  }
}

TEST(Normalize, LowerCaseAndSingleBlanks) {
  // The no-break space counts as a blank and merges with the plain one after it.
  EXPECT_EQ(normalize("  The\tHARBOUR\u00a0 Plan \n"), "the harbour plan");
  // É is outside ASCII, so lower-casing ASCII letters alone would leave it as it is.
  EXPECT_EQ(normalize("\u00c9COLE"), "\u00e9cole");
  EXPECT_EQ(normalize(""), "");
}

}  // namespace
}  // namespace inkfold::article
