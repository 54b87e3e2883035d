#include "extract/names.h"

#include <algorithm>
#include <array>
#include <vector>

#include "extract/extract.h"
#include "extract/model.h"
#include "text/ascii.h"
#include "text/space.h"
#include "text/unicode.h"

namespace inkfold::extract {
namespace {

// A byline of more words than this is a sentence, not names.
constexpr int kMaxBylineWords = 8;

std::vector<std::string> splitWords(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find(' ', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) words.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return words;
}

std::string joinWords(const std::vector<std::string>& words, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// Words that end a byline when they trail the names: a date or its label.
bool isDateWord(std::string_view word) {
  static constexpr std::array<std::string_view, 30> kWords = {
      "january", "february", "march", "april", "june", "july", "august", "september", "october",
      "november", "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep", "sept",
      "oct", "nov", "dec", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  std::string w = text::lowerAscii(word);
  while (!w.empty() && (w.back() == '.' || w.back() == ',' || w.back() == ':')) w.pop_back();
  if (w == "published" || w == "updated" || w == "posted") return true;
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

// Words that make a segment after the names a job title or an organisation.
bool hasRoleWord(std::string_view segment) {
  static constexpr std::string_view kRoles[] = {"writer", "editor", "correspondent", "reporter", "columnist",
                                                "contributor", "producer", "staff", "press", "news", "media",
                                                "wire", "agency", "bureau", "international", "magazine",
                                                "network", "founder", "cofounder", "ceo", "president", "director",
                                                "manager", "officer", "consultant", "specialist", "strategist",
                                                "analyst"};
  for (const std::string& word : splitWords(text::lowerAscii(segment))) {
    std::string_view w = word;
    w = w.substr(0, w.find('-'));  // "editor-at-large"
    auto known = [](std::string_view x) { return std::find(std::begin(kRoles), std::end(kRoles), x) != std::end(kRoles); };
    if (known(w) || (w.ends_with('s') && known(w.substr(0, w.size() - 1)))) return true;
  }
  return false;
}

// "Analysis by A B" and "Words by A B" lose their lead-in.
std::string dropLeadIn(std::string a) {
  std::string lower = text::lowerAscii(a);
  std::size_t by = lower.find(" by ");
  if (by != std::string::npos && by > 0 && wordCount(std::string_view(a).substr(0, by)) <= 2) {
    a = std::string(text::trimSpace(std::string_view(a).substr(by + 4)));
  }
  return a;
}

// Removes trailing date words and trailing words that are the site's name.
std::string dropTrailing(std::string_view segment, std::string_view siteName, const url::URL& u) {
  std::vector<std::string> words = splitWords(segment);
  std::size_t n = words.size();
  while (n > 1 && isDateWord(words[n - 1])) --n;
  std::string site = squeeze(siteName), host = hostLabel(u);
  for (std::size_t k = std::min<std::size_t>(3, n - 1); k >= 1; --k) {
    std::string tail;
    for (std::size_t i = n - k; i < n; ++i) tail += squeeze(words[i]);
    if (tail.size() >= 3 && (tail == site || tail == host)) {
      n -= k;
      break;
    }
  }
  // "Jo Roe Staff Writer", "Jo Roe Founder at" (the employer cut off).
  auto joiner = [](std::string_view w) { return w == "at" || w == "of" || w == "for" || w == "and"; };
  while (n > 2 && (hasRoleWord(words[n - 1]) || joiner(words[n - 1]))) --n;
  return joinWords(words, n);
}

// True when the "." at a[dot] ends an initial ("A. Name") or a title before a
// name ("Dr. Name"), not a sentence.
bool abbreviationAt(std::string_view a, std::size_t dot) {
  static constexpr std::string_view kTitles[] = {"dr", "mr", "mrs", "ms", "prof", "st", "jr", "sr", "rev"};
  std::size_t start = a.rfind(' ', dot);
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string word = text::lowerAscii(a.substr(start, dot - start));
  return word.size() <= 1 || word.find('.') != std::string::npos ||  // "Z.B. Name"
         std::find(std::begin(kTitles), std::end(kTitles), word) != std::end(kTitles);
}

// The author line split into the names and what follows them: at ", ", " | ",
// "; ", " / ", and at ". " after a word of two or more letters ("Name. Site"
// but not "A. B. Name").
std::vector<std::string> segments(std::string_view a) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    std::size_t skip = 0;
    if ((a[i] == ',' || a[i] == ';') && a[i + 1] == ' ') skip = 2;
    if (a[i] == ' ' && (a[i + 1] == '|' || a[i + 1] == '/') && i + 2 < a.size() && a[i + 2] == ' ') skip = 3;
    if (a[i] == '.' && a[i + 1] == ' ' && !abbreviationAt(a, i)) skip = 2;
    if (skip == 0) continue;
    out.emplace_back(text::trimSpace(a.substr(start, i - start)));
    start = i + skip;
    i = start - 1;
  }
  out.emplace_back(text::trimSpace(a.substr(start)));
  return out;
}

// A segment after the first that names a person: two to four words, none of
// them a job title or organisation, and not the site.
bool namesPerson(std::string_view seg, std::string_view siteName, const url::URL& u) {
  if (hasRoleWord(seg) || namesSite(seg, siteName, u)) return false;
  std::vector<std::string> words = splitWords(seg);
  int run = 0;  // words of the current name; "and" and "&" start the next
  for (const std::string& w : words) {
    bool joiner = w == "and" || w == "&";
    if (joiner ? run < 2 : ++run > 4) return false;
    if (joiner) run = 0;
  }
  return run >= 2;
}

bool isAccountName(std::string_view a) { return text::lowerAscii(a).find("admin") != std::string::npos; }

// Words that label a byline or stand in for a name without being one.
bool isLabelWord(std::string_view word) {
  static constexpr std::string_view kLabels[] = {
      "author", "authors", "the", "by", "written", "posted", "view", "more", "posts", "sign", "in", "insights",
      "from", "profile", "about", "bio", "follow", "share", "on", "at", "read", "and", "article",
      // What menus and buttons next to a byline say.
      "learn", "see", "all", "team", "meet", "our", "menu", "home", "search", "subscribe", "login", "use", "case",
      "cases", "industry", "topic", "topics", "role", "resources"};
  std::string w = text::lowerAscii(word);
  while (!w.empty() && (w.back() == ':' || w.back() == '.' || w.back() == ',')) w.pop_back();
  return w.empty() || std::find(std::begin(kLabels), std::end(kLabels), w) != std::end(kLabels);
}

// Where the first ". " ends a sentence.
std::size_t sentenceEnd(std::string_view a) {
  for (std::size_t dot = a.find(". "); dot != std::string_view::npos; dot = a.find(". ", dot + 1)) {
    if (!abbreviationAt(a, dot)) return dot;
  }
  return std::string_view::npos;
}

// The first letters of a name's words, lower-cased, its small joining words
// left out: "Office of Harbour Affairs" gives "oha".
std::string initials(std::string_view name) {
  static constexpr std::string_view kJoiners[] = {"and", "of", "the", "for", "&"};
  std::string out;
  for (const std::string& w : splitWords(text::lowerAscii(name))) {
    if (std::find(std::begin(kJoiners), std::end(kJoiners), w) == std::end(kJoiners)) out += w[0];
  }
  return out;
}

}  // namespace

bool isAuthorName(std::string_view text) {
  if (text.find_first_of("{}<>=") != std::string_view::npos || isAccountName(text)) return false;
  static constexpr std::string_view kDayNames[] = {"may", "mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  std::string lower = text::lowerAscii(text);
  if (std::find(std::begin(kDayNames), std::end(kDayNames), lower) != std::end(kDayNames)) return false;
  bool letter = false, onlyLabels = true;
  text::forEachCodePoint(text, [&letter](char32_t c) { letter = letter || text::isLetter(c); });
  for (const std::string& w : splitWords(text)) {
    if (!isLabelWord(w) && !isDateWord(w) && !hasRoleWord(w)) onlyLabels = false;
  }
  return letter && !onlyLabels;
}

std::string squeeze(std::string_view s) {
  std::string out;
  for (char c : text::lowerAscii(s)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80) out += c;
  }
  return out;
}

std::string hostLabel(const url::URL& u) {
  std::string host = u.Hostname();
  std::string_view h = host;
  std::string best;
  while (!h.empty()) {
    std::size_t dot = h.find('.');
    std::string_view label = h.substr(0, dot);
    if (label != "www" && label.size() > best.size()) best = label;
    h = dot == std::string_view::npos ? "" : h.substr(dot + 1);
  }
  return best;
}

bool namesSite(std::string_view part, std::string_view siteName, const url::URL& u) {
  std::string p = squeeze(part);
  if (p.empty()) return false;
  std::string site = squeeze(siteName), host = hostLabel(u);
  // An agency's address is often its name's initials.
  bool spelled = host.size() >= 3 && wordCount(part) >= 3 && initials(part) == host;
  return (!site.empty() && (p == site || p.find(site) != std::string::npos || site.find(p) != std::string::npos)) ||
         (!host.empty() && (p == host || p.starts_with(host))) || spelled;
}

bool isSiteName(std::string_view part, std::string_view siteName, const url::URL& u) {
  std::string p = squeeze(part);
  std::string site = squeeze(siteName);
  return p.size() >= 2 && (p == site || p == hostLabel(u) || (site.size() > p.size() && site.find(p) != std::string::npos));
}

int wordCount(std::string_view s) {
  int n = 0;
  bool in = false;
  for (char c : s) {
    bool space = c == ' ';
    if (!space && !in) ++n;
    in = !space;
  }
  return n;
}

std::string lineText(const html::Node* n, std::size_t limit) {
  std::string out;
  if (n == nullptr) return out;
  auto boundary = [&out](const html::Node* e) {
    bool block = e->ns() == html::Namespace::kHtml && (e->tag() == html::Tag::kBr || isBlockTag(e->tag()));
    out += block ? " | " : " ";
  };
  const html::Node* c = n;
  // Bounded by the text read and the nodes visited, so that a long or deep
  // element costs no more than a short one.
  bool done = false;
  for (std::size_t steps = 0; !done && out.size() <= 4 * limit && steps <= 4 * limit; ++steps) {
    if (c->isText()) out += c->data();
    if (c != n && c->isElement()) boundary(c);
    if (c->firstChild() != nullptr) {
      c = c->firstChild();
      continue;
    }
    while (c != n && c->nextSibling() == nullptr) {
      c = c->parent();
      if (c != n) boundary(c);
    }
    done = c == n;
    if (!done) c = c->nextSibling();
  }
  if (!done) return "";
  std::string t = text::collapseSpace(out);
  // Separators left at the ends or doubled by nested blocks go.
  std::string tidy;
  for (const std::string& w : splitWords(t)) {
    if (w == "|" && (tidy.empty() || tidy.ends_with("|"))) continue;
    if (!tidy.empty()) tidy += ' ';
    tidy += w;
  }
  while (tidy.ends_with("|")) tidy = std::string(text::trimSpace(std::string_view(tidy).substr(0, tidy.size() - 1)));
  return tidy.size() <= limit ? tidy : "";
}

std::string cleanAuthor(std::string_view raw) {
  std::string a = text::collapseSpace(raw);
  for (bool again = true; again;) {
    again = false;
    for (std::string_view p : {"by:", "by ", "von ", "par ", "por ", "written by", "posted by", "authored by",
                               "words by", "author:", "authors:", "view all posts by", "view all articles by",
                               "all posts by", "more posts by", "about the author:", "about the author ", ":", "& ",
                               "and ", "- ", "| ", "\xC2\xB7 "}) {
      if (text::startsWithNoCase(a, p)) {
        a = std::string(text::trimSpace(std::string_view(a).substr(p.size())));
        again = true;
        break;
      }
    }
  }
  if (std::size_t link = a.find(" http"); link != std::string::npos) a.resize(link);  // "Jo Roe https://jo.example"
  while (!a.empty() && (a.back() == '|' || a.back() == ',' || a.back() == ' ')) a.pop_back();
  // A link's arrow ("View all posts by Jo Roe →").
  for (std::string_view arrow : {"\xE2\x86\x92", "\xC2\xBB", "\xE2\x80\xBA"}) {
    if (a.ends_with(arrow)) a = std::string(text::trimSpace(std::string_view(a).substr(0, a.size() - arrow.size())));
  }
  if (a.starts_with("http") || a.starts_with("@") || a.size() > 120) return "";
  return a;
}

std::string cleanByline(std::string_view raw) {
  std::string a = cleanAuthor(raw);
  std::size_t cut = a.size();
  for (std::string_view stop : {" | ", " - ", "\xE2\x80\xA2", "\xC2\xB7", "@", " on ", " On "}) {
    cut = std::min(cut, a.find(stop));
  }
  cut = std::min(cut, sentenceEnd(a));
  for (std::size_t i = 0; i < cut; ++i) {
    if (a[i] >= '0' && a[i] <= '9') {
      cut = i;
      break;
    }
  }
  a = cleanAuthor(std::string_view(a).substr(0, cut));
  return wordCount(a) <= kMaxBylineWords ? a : "";
}

std::string tidyAuthor(std::string_view author, std::string_view siteName, const url::URL& pageURL) {
  std::string a = dropLeadIn(cleanAuthor(author));
  std::vector<std::string> parts = segments(a);
  std::string out = dropTrailing(parts.front(), siteName, pageURL);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (namesPerson(parts[i], siteName, pageURL)) out += ", " + parts[i];
  }
  return isSiteName(out, siteName, pageURL) || !isAuthorName(out) ? "" : out;
}

}  // namespace inkfold::extract
