// Sharing widgets are told by what they say and where they lead, never by a
// site's own class names: a short run of the words every such widget uses,
// or a link that carries the article's own address to somewhere else.
#include "clean/furniture.h"

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "clean/tree.h"
#include "text/ascii.h"
#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::clean {

namespace {

// A sharing button's text has at most this many words ("Share this story on
// your favourite network" is already a sentence of the article's own).
constexpr std::size_t kShareMaxWords = 6;
// Elements with more text bytes or more nodes below them than this are not
// read as buttons; it bounds the work per element, so the pass stays linear.
constexpr std::size_t kButtonMaxBytes = 160;
constexpr std::size_t kButtonMaxNodes = 48;

// The verbs of sharing; a text needs one of them.
constexpr std::array<std::string_view, 7> kShareVerbs = {"share",    "shares", "sharing", "bookmark",
                                                         "bookmarks", "tweet", "retweet"};

// The other words a sharing button uses: its object, its links, and the
// networks it names.
constexpr std::array<std::string_view, 51> kShareWords = {
    "this",     "it",        "and",      "or",       "on",        "via",      "to",        "with",
    "the",      "a",         "an",       "article",  "story",     "post",     "page",      "link",
    "copy",     "email",     "e-mail",   "mail",     "print",     "save",     "send",      "friend",
    "friends",  "your",      "us",       "follow",   "more",      "options",  "facebook",  "twitter",
    "x",        "linkedin",  "reddit",   "whatsapp", "telegram",  "pinterest", "pin",      "pocket",
    "flipboard", "tumblr",   "mastodon", "bluesky",  "threads",   "messenger", "digg",     "delicious",
    "google",   "sms",       "addthis"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view w) {
  for (std::string_view v : words) {
    if (v == w) return true;
  }
  return false;
}

// A share count: digits with an optional decimal point and a "k" or "m".
bool isCount(std::string_view w) {
  if (w.ends_with('k') || w.ends_with('m')) w.remove_suffix(1);
  if (w.empty() || w.front() < '0' || w.front() > '9') return false;
  for (char c : w) {
    if ((c < '0' || c > '9') && c != '.' && c != ',') return false;
  }
  return true;
}

// The words of text, lower-cased: runs of letters, digits and the marks
// inside words ("e-mail", "1.2k"); punctuation, symbols and spaces part them.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    while (!word.empty() && (word.back() == '.' || word.back() == '-' || word.back() == ',')) word.pop_back();
    if (!word.empty()) out.push_back(std::move(word));
    word.clear();
  };
  text::forEachCodePoint(text, [&](char32_t cp) {
    bool inner = (cp == '-' || cp == '.' || cp == ',' || cp == '\'') && !word.empty();
    if (!inner && (text::isUnicodeSpace(cp) || text::isPunctuation(cp) ||
                   text::category(cp) >= text::Category::kSm)) {
      flush();
      return;
    }
    core::appendUtf8(word, static_cast<std::uint32_t>(text::lowerAscii(cp)));
  });
  flush();
  return out;
}

// The page's address as another site's query carries it: host (without
// "www.") and path, lower-cased.
std::string pageKey(const url::URL& page) {
  std::string host = page.Hostname();
  if (host.starts_with("www.")) host.erase(0, 4);
  return text::lowerAscii(host + page.Pathname());
}

// The elements whose whole text may be a sharing button's.
bool mayBeButton(const html::Node* n) {
  using html::Tag;
  return isOneOf(n, Tag::kP, Tag::kDiv, Tag::kSpan, Tag::kA, Tag::kB, Tag::kStrong, Tag::kEm, Tag::kI, Tag::kSmall,
                 Tag::kLi, Tag::kUl, Tag::kOl, Tag::kAside, Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6,
                 Tag::kFigcaption);
}

// Elements that take part in running text: one of them is a button only
// when it stands apart from the sentence around it.
bool isInline(const html::Node* n) {
  using html::Tag;
  return isOneOf(n, Tag::kSpan, Tag::kA, Tag::kB, Tag::kStrong, Tag::kEm, Tag::kI, Tag::kSmall, Tag::kImg);
}

// True when every word of the text beside n (its text siblings) is one a
// sharing widget uses: "Share on <a>...</a> and <a>...</a>", not
// "sending <a>shares</a> lower".
bool standsApart(const html::Node* n) {
  std::string beside;
  for (const html::Node* s = n->parent()->firstChild(); s != nullptr; s = s->nextSibling()) {
    if (s->isText()) beside.append(s->data()).push_back(' ');
  }
  for (const std::string& w : words(beside)) {
    if (!among(kShareVerbs, w) && !among(kShareWords, w) && !isCount(w)) return false;
  }
  return true;
}

bool isHeading(const html::Node* n) {
  using html::Tag;
  return isOneOf(n, Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6);
}

// True when n holds neither text nor a picture.
bool holdsNothing(const html::Node* n) {
  bool nothing = true;
  forEachNode(n, [&nothing](const html::Node* c) {
    if ((c->isText() && !text::isBlank(c->data())) || c->is(html::Tag::kImg)) nothing = false;
    return nothing;
  });
  return nothing;
}

// Removes el, then each container around it (up to root) left holding nothing.
void removeWithEmptyContainers(html::Document& doc, html::Node* el, const html::Node* root) {
  html::Node* parent = el->parent();
  removeApart(doc, el);
  while (parent != nullptr && parent != root && mayBeButton(parent) && holdsNothing(parent)) {
    html::Node* up = parent->parent();
    removeApart(doc, parent);
    parent = up;
  }
}

// For every element below root, whether it is small enough to be read as a
// button: found from one pass over the nodes, children before parents.
std::unordered_set<const html::Node*> smallElements(const html::Node* root) {
  std::vector<const html::Node*> order;
  forEachNode(root, [&order](const html::Node* n) {
    order.push_back(n);
    return true;
  });
  struct Extent {
    std::size_t bytes = 0, nodes = 0;
  };
  std::unordered_map<const html::Node*, Extent> extent;
  std::unordered_set<const html::Node*> small;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const html::Node* n = *it;
    Extent& e = extent[n];
    e.nodes += 1;
    if (n->isText()) e.bytes += n->data().size();
    if (n->isElement() && e.bytes <= kButtonMaxBytes && e.nodes <= kButtonMaxNodes) small.insert(n);
    if (n != root) {
      Extent& up = extent[n->parent()];
      up.bytes += e.bytes;
      up.nodes += e.nodes;
    }
    extent.erase(n);
  }
  return small;
}

}  // namespace

bool isShareText(std::string_view text) {
  std::vector<std::string> ws = words(text);
  if (ws.empty() || ws.size() > kShareMaxWords) return false;
  bool verb = false;
  for (const std::string& w : ws) {
    if (among(kShareVerbs, w)) {
      verb = true;
    } else if (!among(kShareWords, w) && !isCount(w)) {
      return false;
    }
  }
  return verb;
}

bool isShareLink(const html::Node* a, const url::URL& page) {
  if (!a->is(html::Tag::kA) || words(html::text(a)).size() > kShareMaxWords) return false;
  auto u = url::Parse(text::trimSpace(html::attr(a, "href")));
  if (!u) return false;
  std::string carried;
  if (u->scheme == "mailto") {
    carried = u->opaquePath + "?" + u->query.value_or("");
  } else if (u->Hostname() != page.Hostname() && u->query) {
    carried = *u->query;
  } else {
    return false;
  }
  // Twice: an address inside an address is often encoded once more.
  std::string plain = text::lowerAscii(url::PercentDecode(url::PercentDecode(carried)));
  return plain.find(pageKey(page)) != std::string::npos;
}

void removeShareButtons(html::Document& doc, html::Node* root, const url::URL& page) {
  std::vector<html::Node*> links;
  html::walk(root, [&](html::Node* n) {
    if (isShareLink(n, page) && standsApart(n)) links.push_back(n);
  });
  for (html::Node* a : links) removeWithEmptyContainers(doc, a, root);

  const std::unordered_set<const html::Node*> small = smallElements(root);
  std::vector<html::Node*> buttons;
  html::walk(root, [&](html::Node* n) {
    if (n == root || !small.contains(n)) return html::Visit::kContinue;
    if (n->is(html::Tag::kImg)) {
      if (isShareText(html::attr(n, "alt")) && standsApart(n)) buttons.push_back(n);
      return html::Visit::kContinue;
    }
    if (!mayBeButton(n) || (isInline(n) && !standsApart(n))) return html::Visit::kContinue;
    std::string text = spacedText(n);
    if (!isShareText(text) || (isHeading(n) && words(text).size() < 2)) return html::Visit::kContinue;
    buttons.push_back(n);
    return html::Visit::kSkipChildren;
  });
  for (html::Node* n : buttons) removeWithEmptyContainers(doc, n, root);
}

}  // namespace inkfold::clean
