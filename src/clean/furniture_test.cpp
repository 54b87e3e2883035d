// Sharing buttons: the words they use and the links that carry the page away.
#include <gtest/gtest.h>

#include "clean/furniture.h"
#include "clean/test_util.h"

namespace inkfold::clean {
namespace {

using testing::fragment;
using testing::inner;
using testing::page;

TEST(Furniture, ShareText) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"Bookmark and Share", true},
      {"Share this:", true},
      {"  SHARE  ", true},
      {"Share on Facebook | Tweet this", true},
      {"1.2k shares", true},
      {"Share via e-mail", true},
      {"\u2709 Share \u00B7 \u2197", true},
      {"Facebook Twitter Email", false},  // no verb of sharing: could be the article's own words
      {"Share this story with your friends on every network", false},  // too long for a button
      {"We share the view.", false},
      {"Teilen", false},
      {"Share\u00E9", false},
      {"", false},
      {"::", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isShareText(c.text), c.want);
  }
}

TEST(Furniture, ShareLink) {
  // The test page is https://example.com/news/story.html.
  struct Case {
    const char* href;
    const char* text;
    bool want;
  } cases[] = {
      {"https://social.example.net/sharer.php?u=https%3A%2F%2Fexample.com%2Fnews%2Fstory.html", "f", true},
      {"https://other.example.org/intent?text=Story&url=https://www.example.com/news/story.html", "", true},
      {"https://other.example.org/s?u=https%253A%252F%252Fexample.com%252Fnews%252Fstory.html", "Post", true},
      {"mailto:?subject=Story&body=https%3A%2F%2Fexample.com%2Fnews%2Fstory.html", "Email", true},
      {"https://EXAMPLE.com/share?u=https://example.com/news/story.html", "Email", false},  // the site's own page
      {"https://other.example.org/s?u=https://example.com/news/other.html", "x", false},
      {"https://other.example.org/news/story.html", "x", false},  // the address in the path is no hand-over
      {"mailto:editor@example.com", "Write to us", false},
      {"https://social.example.net/sharer.php?u=https%3A%2F%2Fexample.com%2Fnews%2Fstory.html",
       "the whole discussion we had about it last week", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    // The address goes into the markup unescaped, so a new row must not hold a double quote or an
    // & that starts a character reference.
    auto fr = fragment(std::string("<a href=\"") + c.href + "\">" + c.text + "</a>");
    EXPECT_EQ(isShareLink(fr.body->firstChild(), page()), c.want);
  }
}

TEST(Furniture, RemoveShareButtons) {
  // Names the test page percent-encoded on another host, so isShareLink accepts it under a short
  // text.
  const std::string share = "https://social.example.net/sharer?u=https%3A%2F%2Fexample.com%2Fnews%2Fstory.html";
  struct Case {
    // Strings rather than literals, because several rows are joined with share at run time.
    std::string in, want;
  } cases[] = {
      {"<p>Before.</p><p>Bookmark and Share</p><p>After.</p>", "<p>Before.</p> <p>After.</p>"},
      {"<div><h3>Share this:</h3><ul><li><a href=\"" + share + "\">Facebook</a></li><li><a href=\"" + share +
           "\">Other</a></li></ul></div><p>Text.</p>",
       "<p>Text.</p>"},
      {"<p>Share on <a href=\"" + share + "\">Net</a> and <a href=\"mailto:?body=example.com/news/story.html\">"
       "mail</a></p>",
       ""},
      {"<p><img src=\"b.gif\" alt=\"Bookmark and Share\"/></p><p>Text <b>stays</b>.</p>", "<p>Text <b>stays</b>.</p>"},
      {"<p>Press <img src=\"b.gif\" alt=\"Share\"/> to send.</p>",
       "<p>Press <img src=\"b.gif\" alt=\"Share\"/> to send.</p>"},
      {"<h2>Sharing</h2><p>Sending <a href=\"/q\">shares</a> lower. <a href=\"" + share + "\">Post</a></p>",
       "<h2>Sharing</h2><p>Sending <a href=\"/q\">shares</a> lower. <a href=\"" + share + "\">Post</a></p>"},
      {"<p><b>Read</b><a href=\"/s\">Share</a><a href=\"" + share + "\">Post</a><i>on</i></p>",
       "<p><b>Read</b> <i>on</i></p>"},
      {"<table><tr><td>Share</td></tr></table>", "<table><tbody><tr><td>Share</td></tr></tbody></table>"},
      {"<p>Facebook Twitter</p>", "<p>Facebook Twitter</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto fr = fragment(c.in);
    removeShareButtons(fr.doc, fr.body, page());
    // Compares serialized markup, so want includes what the parser adds, such as the tbody in the
    // table row. Two adjacent links removed between "Read" and "on" leave a single blank.
    EXPECT_EQ(inner(fr.body), c.want);
  }
}

}  // namespace
}  // namespace inkfold::clean
