// Every tunable number and word list of the extractor, in one place. The
// passes read these and nothing else, so a change of policy is a change here.
// No entry may name a site: each word must be a convention many sites share.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "html/tag.h"

namespace inkfold::extract::weights {

// ---- Text blocks -------------------------------------------------------
// A block is the nearest block-level element around a piece of text; its
// own text is the text that no nested block claims.

// A block with at least this many characters (not counting white space) and
// little link text reads as prose.
inline constexpr int kProseChars = 60;
// Link share (link characters / characters) at or below which a block can be prose.
inline constexpr double kProseMaxLinkDensity = 0.33;
// Link share above which a block is navigation rather than prose.
inline constexpr double kNavLinkDensity = 0.5;
// What a navigation block costs a container, per character.
inline constexpr double kNavPenalty = 1.0;
// What a short non-link block (a label, a button caption) costs, flat.
inline constexpr double kShortBlockPenalty = 3.0;
// Prose with a link block next to it and no prose on either side is an
// excerpt in a list of teasers; it counts this much of its value.
inline constexpr double kTeaserFactor = 0.2;
// Each sentence mark in a prose block adds this many characters' worth.
inline constexpr double kPunctuationBonus = 5.0;

// ---- Choosing the content root ----------------------------------------

// A semantic container (article, main, articleBody, CMS content classes) is
// taken when it holds at least this share of the best container's score.
inline constexpr double kSemanticShare = 0.75;
// A semantic container around the best one is taken instead when it holds
// kSemanticShare of its score and this many times its characters.
inline constexpr int kSemanticGrowth = 2;
// Scores of containers whose class or id reads as content get this factor...
inline constexpr double kContentClassFactor = 1.1;
// ...and of those whose class or id reads as boilerplate this one.
inline constexpr double kBoilerClassFactor = 0.5;
// At most this many prose siblings just before the chosen container join it
// (a lead paragraph or standfirst kept apart from the body).
inline constexpr std::size_t kMaxLeadSiblings = 2;
// A sibling holding the same text as one of the kCopyLookback siblings
// before it, at least kCopyMinChars of it, is a copy for another screen size.
inline constexpr int kCopyMinChars = 200;
inline constexpr int kCopyLookback = 3;
// Below this score nothing on the page reads as an article.
inline constexpr double kMinRootScore = 50.0;

// ---- Pruning inside the content ---------------------------------------

// A container whose class says boilerplate is kept when it holds at least
// this share of the content's characters (it is then a wrapper, not a widget).
inline constexpr double kWrapperShare = 0.5;
// Containers (lists, divs, sections) whose link share is above this are
// navigation and go, when they hold fewer than kLinkListMaxChars characters.
inline constexpr double kLinkListDensity = 0.5;
inline constexpr int kLinkListMaxChars = 2000;
// ...unless they are paragraphs or items of at least this many characters,
// kProseChars of them outside links, and this many sentence marks and
// commas: sentences built around links.
inline constexpr int kLinkedProseChars = 100;
// A list item keeps its link when this many characters outside it follow,
// in a list that is not navigation as a whole.
inline constexpr int kItemProseChars = 30;
// A paragraph of at least kProseChars with this link share at most, and
// kLinkedProseMarks sentence marks and commas, is a sentence around a link.
inline constexpr double kLinkedSentenceDensity = 0.6;
// A shorter paragraph that opens with this many characters outside links
// and ends a sentence points to its link ("For more, see <a>the guide</a>.").
inline constexpr int kLinkedSentenceLeadChars = 8;
// A list that a sentence of at least this many characters outside links
// introduces, ending in ":", is the sentence's own enumeration, links or not.
inline constexpr int kListLeadChars = 20;
// A list of more items than this is no digest of stories.
inline constexpr int kMaxDigestItems = 100;
inline constexpr int kLinkedProseMarks = 2;
// A heading names the title when its words equal the title's, or begin it
// and make up at least kHeadlineMinShare of it; a heading longer than
// kHeadlineMaxChars is no headline. It starts the article only when at
// least kHeadlineMinShareAfter of the selection's prose follows it.
inline constexpr double kHeadlineMinShare = 0.6;
inline constexpr int kHeadlineMaxChars = 300;
inline constexpr double kHeadlineMinShareAfter = 0.3;
// Lists whose text is mostly links to places on the same page are tables of
// contents, which the book makes itself.
inline constexpr double kContentsAnchorShare = 0.5;
// ...but a box whose text is one heading linking to itself, found within
// this many elements of the box, is the heading of a section.
inline constexpr int kHeadingWrapperDepth = 4;
// In-page links whose text is at most this many symbols (¶, #, ^, ↩) are
// permalinks and footnote returns, not text.
inline constexpr int kSymbolAnchorMaxChars = 2;
// Byline, date and tag lines: a class that says so, and fewer characters.
inline constexpr int kMetaLineMaxChars = 250;
// A box about the author (a name, a photo and a short biography) with fewer
// characters, and less than kWrapperShare of the content.
inline constexpr int kAuthorBoxMaxChars = 1500;
// Captions outside figures (galleries, slideshows) with fewer characters.
inline constexpr int kCaptionMaxChars = 500;
// A heading or paragraph that only says "Advertisement" and the like is
// dropped when it is this short.
inline constexpr int kLabelMaxChars = 60;

// ---- Paragraph-vote fallback -------------------------------------------

// Paragraph scoring: one point, one per comma, one per this many characters
// up to kFbMaxLengthPoints.
inline constexpr int kFbMinParagraphChars = 25;
inline constexpr int kFbCharsPerPoint = 100;
inline constexpr double kFbMaxLengthPoints = 3.0;
// Share of a paragraph's score given to its parent, its grandparent, and
// each further ancestor (1 / (level * kFbAncestorDivisor)), up to
// kFbAncestorLevels levels.
inline constexpr int kFbAncestorLevels = 5;
inline constexpr double kFbParentShare = 1.0;
inline constexpr double kFbGrandparentShare = 0.5;
inline constexpr double kFbAncestorDivisor = 3.0;
// Starting points of a candidate by its tag: containers of prose up, lists,
// forms and headings down.
struct TagPrior {
  html::Tag tag;
  double points;
};
inline constexpr std::array kFbTagPriors{
    TagPrior{html::Tag::kDiv, 5},      TagPrior{html::Tag::kPre, 3},     TagPrior{html::Tag::kTd, 3},
    TagPrior{html::Tag::kBlockquote, 3}, TagPrior{html::Tag::kAddress, -3}, TagPrior{html::Tag::kOl, -3},
    TagPrior{html::Tag::kUl, -3},      TagPrior{html::Tag::kDl, -3},     TagPrior{html::Tag::kDd, -3},
    TagPrior{html::Tag::kDt, -3},      TagPrior{html::Tag::kLi, -3},     TagPrior{html::Tag::kForm, -3},
    TagPrior{html::Tag::kH1, -5},      TagPrior{html::Tag::kH2, -5},     TagPrior{html::Tag::kH3, -5},
    TagPrior{html::Tag::kH4, -5},      TagPrior{html::Tag::kH5, -5},     TagPrior{html::Tag::kH6, -5},
    TagPrior{html::Tag::kTh, -5},
};
// Starting points by class or id.
inline constexpr double kFbClassWeight = 25.0;
// Siblings join the top candidate when their score reaches this share of it.
inline constexpr double kFbSiblingShare = 0.2;
inline constexpr double kFbSiblingMinScore = 10.0;
// Sibling paragraphs join when longer than this with little link text, or
// shorter, without links and ending a sentence.
inline constexpr int kFbSiblingParagraphChars = 80;
inline constexpr double kFbSiblingLinkDensity = 0.25;

// ---- Comparing the two algorithms -------------------------------------

// The fallback's content replaces the primary one when its prose weighs at
// least this many times as much.
inline constexpr double kFallbackWins = 1.5;

// ---- Result --------------------------------------------------------------

// Fewer characters (code points) of text than this and there is no article.
inline constexpr std::size_t kMinArticleChars = 100;

// ---- Class and id words ------------------------------------------------

// How a word meets a class name: as a whole word, or as the start of one
// ("comment" meets "comments" and "commentlist"). Words are found in class
// names split at non-letters and at lower-to-upper case changes.
enum class Match { kWord, kPrefix };

// A class name's last part after "__" of this many letters and digits,
// with a capital or a digit among them, is a style-sheet tool's digest and
// holds no words.
inline constexpr std::size_t kDigestMinChars = 5;
inline constexpr std::size_t kDigestMaxChars = 8;

// A run of at least this many hexadecimal digits and letters, with a digit
// among them, in a class or id is a generated number and holds no words.
inline constexpr std::size_t kHexRunMinChars = 6;

// What a word says about an element.
enum class Role {
  kContent,      // the article lives here
  kBoilerplate,  // navigation, sharing, comments, promotions, widgets
  kMetaLine,     // bylines, dates, tags: dropped when short
  kAuthor,       // the author's name or box: a meta line, and dropped with a biography too
  kEmbed,        // embedded posts and media quoted by the article: never boilerplate
  kCaption,      // picture captions: dropped when not part of a figure
  kHover,        // a card shown on hover: dropped, but not the wrapper that also holds its trigger
  kSkipLink,     // boilerplate only on a link to a place on the page or a box of them
                // ("skip to content"); elsewhere the word is a script's marker
                // ("skip-item", "skip-lazy")
};

struct ClassWord {
  std::string_view word;
  Match match;
  Role role;
};

inline constexpr std::array kClassWords{
    // Content.
    ClassWord{"article", Match::kWord, Role::kContent},
    ClassWord{"body", Match::kWord, Role::kContent},
    ClassWord{"content", Match::kWord, Role::kContent},
    ClassWord{"entry", Match::kWord, Role::kContent},
    ClassWord{"hentry", Match::kWord, Role::kContent},
    ClassWord{"main", Match::kWord, Role::kContent},
    ClassWord{"post", Match::kWord, Role::kContent},
    ClassWord{"story", Match::kWord, Role::kContent},
    ClassWord{"text", Match::kWord, Role::kContent},
    ClassWord{"blog", Match::kWord, Role::kContent},
    ClassWord{"prose", Match::kWord, Role::kContent},
    // Boilerplate.
    ClassWord{"ad", Match::kWord, Role::kBoilerplate},
    ClassWord{"ads", Match::kWord, Role::kBoilerplate},
    ClassWord{"adv", Match::kWord, Role::kBoilerplate},
    ClassWord{"advert", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"banner", Match::kWord, Role::kBoilerplate},
    ClassWord{"breadcrumb", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"comment", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"consent", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"cta", Match::kWord, Role::kBoilerplate},  // a call to action: donate, subscribe, buy
    ClassWord{"cookie", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"disqus", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"footer", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"gdpr", Match::kWord, Role::kBoilerplate},
    ClassWord{"masthead", Match::kWord, Role::kBoilerplate},
    ClassWord{"menu", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"modal", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"nav", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"newsletter", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"pagination", Match::kWord, Role::kBoilerplate},
    ClassWord{"paywall", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"popular", Match::kWord, Role::kBoilerplate},
    ClassWord{"popup", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"promo", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"recommend", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"related", Match::kWord, Role::kBoilerplate},
    ClassWord{"share", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"sharing", Match::kWord, Role::kBoilerplate},
    ClassWord{"sidebar", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"signup", Match::kWord, Role::kBoilerplate},
    ClassWord{"skip", Match::kWord, Role::kSkipLink},
    ClassWord{"social", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"sponsor", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"subscribe", Match::kPrefix, Role::kBoilerplate},
    ClassWord{"subscription", Match::kWord, Role::kBoilerplate},
    ClassWord{"toolbar", Match::kWord, Role::kBoilerplate},
    ClassWord{"trending", Match::kWord, Role::kBoilerplate},
    // Embedded content.
    ClassWord{"embed", Match::kPrefix, Role::kEmbed},
    ClassWord{"tweet", Match::kWord, Role::kEmbed},
    // Cards shown on hover over a name or term.
    ClassWord{"hovercard", Match::kPrefix, Role::kHover},
    ClassWord{"popover", Match::kPrefix, Role::kHover},
    ClassWord{"rollover", Match::kPrefix, Role::kHover},
    ClassWord{"tooltip", Match::kPrefix, Role::kHover},
    // Captions of pictures.
    ClassWord{"caption", Match::kPrefix, Role::kCaption},
    // Lines about the article rather than of it.
    ClassWord{"author", Match::kPrefix, Role::kAuthor},
    ClassWord{"bio", Match::kWord, Role::kAuthor},
    ClassWord{"byline", Match::kPrefix, Role::kMetaLine},
    ClassWord{"credit", Match::kPrefix, Role::kMetaLine},
    ClassWord{"date", Match::kPrefix, Role::kMetaLine},
    ClassWord{"dateline", Match::kWord, Role::kMetaLine},
    ClassWord{"meta", Match::kWord, Role::kMetaLine},
    ClassWord{"tags", Match::kWord, Role::kMetaLine},
    ClassWord{"timestamp", Match::kWord, Role::kMetaLine},
};

// The attribute page preparation puts on the paragraph that replaces a video
// frame ("▶ Video: <link>"): a lone link that is the article's own. The
// copy of the content leaves it behind.
inline constexpr std::string_view kVideoAttr = "data-inkfold-video";

// Whole class names (lower-cased) of elements that are not shown, or shown
// only to screen readers: the hiding classes of style-sheet frameworks and
// site builders, whose pages often carry a second, hidden copy of the
// article (for members, for another layout) next to the shown one.
inline constexpr std::array<std::string_view, 11> kHiddenClasses{
    "hidden",      "is-hidden",          "sr-only",   "visually-hidden", "visuallyhidden",
    "screen-reader-text", "screen-reader-only", "invisible", "d-none", "hide", "w-condition-invisible",
};

// Class names of the content containers of common publishing systems, with
// "-" and "_" removed and lower-cased; a class name containing one of these
// (and no boilerplate word) marks a semantic container.
inline constexpr std::array<std::string_view, 16> kContentClasses{
    "articlebody",  "articlecontent", "articletext", "entrycontent", "entrybody", "postcontent",
    "postbody",     "posttext",       "storybody",   "storycontent", "storytext", "contentbody",
    "bodytext",     "richtext",       "blogpost",    "postentry",
};

// Whole texts of blocks that are labels, not article text (compared after
// lower-casing and collapsing white space; a trailing ":" is ignored).
inline constexpr std::array<std::string_view, 39> kLabelTexts{
    "ad",                 "advert",            "adverts",           "advertisement",
    "advertising",        "sponsored",         "sponsored content", "sponsored links",   "promoted content",
    "continue reading",   "read more",         "read more below",   "related",
    "related articles",   "related stories",   "share",             "share this",
    "share this article", "share this story",  "story continues below",
    "story continues below advertisement",     "sign up",           "skip to content",
    "comments",           "leave a comment",   "leave a reply",
    "this slideshow requires javascript",
    // The titles of a table of contents, whose links go with the table:
    // the book makes a table of its own.
    "table of contents",  "table of content",  "contents",          "in this article",   "on this page",
    // What stays of a byline whose name or date sits in a block of its own.
    "written by",         "edited by",         "reviewed by",       "posted by",         "posted on",
    "published on",       "updated on",
};

}  // namespace inkfold::extract::weights
