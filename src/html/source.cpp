// The markup scan. It tokenizes the way the HTML tokenizer does (tags with
// quoted attribute values, comments, raw text and script data) and keeps a
// cheap model of the tree builder: a stack of open elements with the implied
// end tags and scopes that matter, and the list of active formatting elements
// with its markers and reconstruction. From that it estimates the parser's
// superlinear work: its scope checks walk the stack, every character of text
// searches the stack for the last formatting element, and each reconstruction
// re-creates formatting elements. The model errs towards higher counts.
#include "html/source.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/format.h"

namespace inkfold::html::detail {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when s[pos..] starts with lit (lower case), compared without case.
bool startsCi(std::string_view s, std::size_t pos, std::string_view lit) {
  if (pos > s.size() || s.size() - pos < lit.size()) return false;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    if (lower(s[pos + i]) != lit[i]) return false;
  }
  return true;
}

// Element ids: known tags keep their atom; other names get ids from 256 on;
// past kMaxNames all share kOtherId, which no end tag ever matches.
constexpr std::uint32_t kFirstNameId = 256;
constexpr std::uint32_t kMaxNames = 4096;
constexpr std::uint32_t kOtherId = kFirstNameId + kMaxNames;
constexpr std::uint32_t kIdCount = kOtherId + 1;
constexpr std::size_t kMaxNameLength = 64;

std::uint32_t id(Tag t) { return static_cast<std::uint32_t>(t); }
Tag tagOf(std::uint32_t i) { return i < kFirstNameId ? static_cast<Tag>(i) : Tag::Unknown; }

bool oneOf(Tag t, std::initializer_list<Tag> set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

// Elements the tree builder never puts on the stack.
bool parsedVoid(Tag t) {
  return isVoid(t) || oneOf(t, {Tag::Basefont, Tag::Bgsound, Tag::Image, Tag::Isindex, Tag::Frame});
}

bool formatting(Tag t) {
  return oneOf(t, {Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::Nobr,
                   Tag::S, Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U});
}

// Start tags that close an open p element first.
bool closesP(Tag t) {
  return oneOf(t, {Tag::Address, Tag::Article, Tag::Aside, Tag::Blockquote, Tag::Center,
                   Tag::Details, Tag::Dialog, Tag::Dir, Tag::Div, Tag::Dl, Tag::Fieldset,
                   Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Header, Tag::Hgroup, Tag::Main,
                   Tag::Menu, Tag::Nav, Tag::Ol, Tag::P, Tag::Search, Tag::Section, Tag::Summary,
                   Tag::Ul, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Pre,
                   Tag::Listing, Tag::Form, Tag::Plaintext, Tag::Table, Tag::Hr, Tag::Xmp,
                   Tag::Li, Tag::Dd, Tag::Dt});
}

// The parser's "special" elements, which stop its searches down the stack.
bool special(Tag t) {
  return closesP(t) ||
         oneOf(t, {Tag::Applet, Tag::Area, Tag::Base, Tag::Basefont, Tag::Bgsound, Tag::Body,
                   Tag::Br, Tag::Button, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Embed,
                   Tag::Frame, Tag::Frameset, Tag::Head, Tag::Html, Tag::Iframe, Tag::Img,
                   Tag::Input, Tag::Keygen, Tag::Link, Tag::Marquee, Tag::Meta, Tag::Noembed,
                   Tag::Noframes, Tag::Noscript, Tag::Object, Tag::Param, Tag::Script,
                   Tag::Select, Tag::Source, Tag::Style, Tag::Tbody, Tag::Td, Tag::Template,
                   Tag::Textarea, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Title, Tag::Tr,
                   Tag::Track, Tag::Wbr});
}

// The default scope's boundaries (and markers of the formatting list, but html).
bool boundary(Tag t) {
  return oneOf(t, {Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th,
                   Tag::Marquee, Tag::Object, Tag::Template});
}
bool marker(Tag t) { return t != Tag::Html && t != Tag::Table && boundary(t); }

// Start tags before which the parser does not reconstruct formatting elements.
bool noReconstruct(Tag t) {
  return closesP(t) ||
         oneOf(t, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Thead, Tag::Tfoot,
                   Tag::Tr, Tag::Td, Tag::Th, Tag::Base, Tag::Link, Tag::Meta, Tag::Noframes,
                   Tag::Script, Tag::Style, Tag::Template, Tag::Title, Tag::Frameset,
                   Tag::Iframe, Tag::Noembed, Tag::Noscript, Tag::Textarea});
}

// Start tags that leave SVG or MathML content.
bool breakout(Tag t) {
  return oneOf(t, {Tag::B, Tag::Big, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Center,
                   Tag::Code, Tag::Dd, Tag::Div, Tag::Dl, Tag::Dt, Tag::Em, Tag::Embed, Tag::H1,
                   Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Hr, Tag::I,
                   Tag::Img, Tag::Li, Tag::Listing, Tag::Menu, Tag::Meta, Tag::Nobr, Tag::Ol,
                   Tag::P, Tag::Pre, Tag::Ruby, Tag::S, Tag::Small, Tag::Span, Tag::Strong,
                   Tag::Strike, Tag::Sub, Tag::Sup, Tag::Table, Tag::Tt, Tag::U, Tag::Ul,
                   Tag::Var});
}

enum class Content { Normal, RawText, Rcdata, Script, Plaintext };

Content contentOf(Tag t) {
  switch (t) {
    case Tag::Style: case Tag::Xmp: case Tag::Iframe: case Tag::Noembed: case Tag::Noframes:
    case Tag::Noscript:
      return Content::RawText;
    case Tag::Title: case Tag::Textarea:
      return Content::Rcdata;
    case Tag::Script:
      return Content::Script;
    case Tag::Plaintext:
      return Content::Plaintext;
    default:
      return Content::Normal;
  }
}

// One tag as the tokenizer reads it.
struct TagToken {
  std::size_t nameBegin = 0;
  std::size_t nameEnd = 0;
  std::size_t end = 0;  // just past '>'
  std::size_t attributes = 0;
  bool selfClosing = false;
  bool complete = false;
};

class Scanner {
 public:
  Scanner(std::string_view src, ParseMode mode, const MarkupLimits& limits, PreparedSource& out)
      : src_(src), mode_(mode), limits_(limits), out_(out), last_(kIdCount, -1) {}

  core::Result<void> run();

 private:
  struct Open {
    std::uint32_t id;
    std::int32_t prevSame;      // stack index of the previous element with this id
    std::int32_t prevBoundary;  // previous default-scope boundary, for boundaries
    std::int32_t fmt;           // index in fmts_, or -1
    bool foreign;               // an SVG or MathML element
    bool integration;           // where HTML content resumes inside foreign content
  };
  struct Fmt {
    std::uint32_t id;
    std::int32_t pos;  // stack index, -1 when popped and waiting to be re-created
    bool marker;
    bool alive;
    std::uint64_t attrs;  // hash of the start tag's attribute text
  };

  // Tokens.
  void textRun(std::size_t from, std::size_t to);
  void readTag(std::size_t from, bool decodeValues, TagToken& t);
  std::uint32_t nameId(const TagToken& t);
  std::uint64_t attributeHash(const TagToken& t) const;
  void startTag(std::size_t lt);
  void endTag(std::size_t lt);
  void skipRawContent(Tag t, const TagToken& tok);
  std::size_t rawEnd(std::size_t from, std::string_view name) const;
  std::size_t scriptEnd(std::size_t from) const;
  std::size_t commentEnd(std::size_t from) const;
  std::size_t bogusEnd(std::size_t from) const;

  // Rewriting.
  void replace(std::size_t from, std::size_t to, std::string_view with);
  void fixCharRefs(std::size_t from, std::size_t to);
  void keepNoscript(std::size_t from, std::size_t to);

  // The tree-builder model.
  bool inForeign() const { return !stack_.empty() && stack_.back().foreign && !stack_.back().integration; }
  void push(std::uint32_t id, bool foreign);
  void popOne();
  void popTo(std::int32_t pos) {
    while (static_cast<std::int32_t>(stack_.size()) > pos) popOne();
  }
  std::int32_t lastOf(Tag t) const { return last_[id(t)]; }
  bool inScope(std::uint32_t id, std::initializer_list<Tag> extra) const;
  std::int32_t openBelowInline(std::uint32_t id, std::initializer_list<Tag> pass) const;
  void closeImplied(Tag t);
  void addFmt(std::uint32_t id, bool isMarker, std::uint64_t attrs = 0);
  void killFmt(std::size_t i);
  void compactFmts();
  void clearToMarker();
  std::int32_t findFmt(std::uint32_t id) const;
  void reconstruct();
  void handleFormattingStart(Tag t, std::uint32_t id);
  bool handleFormattingEnd(std::uint32_t id);
  void closeFormatting(std::size_t i);

  core::Result<void> checkLimits() const;

  std::string_view src_;
  ParseMode mode_;
  const MarkupLimits& limits_;
  PreparedSource& out_;
  std::size_t pos_ = 0;
  std::size_t copied_ = 0;
  std::string name_;
  std::unordered_map<std::string, std::uint32_t> names_;

  std::vector<Open> stack_;
  std::vector<std::int32_t> last_;
  std::int32_t lastBoundary_ = -1;
  std::vector<Fmt> fmts_;
  std::size_t aliveFmts_ = 0;
  std::size_t deadFmts_ = 0;
  std::uint64_t bodyAttributes_ = 0;
  MarkupStats& stats() { return out_.stats; }
};

core::Result<void> Scanner::run() {
  const std::size_t n = src_.size();
  while (pos_ < n) {
    std::size_t lt = src_.find('<', pos_);
    if (lt == std::string_view::npos) {
      textRun(pos_, n);
      break;
    }
    if (lt > pos_) textRun(pos_, lt);
    pos_ = lt;
    char c = lt + 1 < n ? src_[lt + 1] : '\0';
    if (isAlpha(c)) {
      startTag(lt);
    } else if (c == '/' && lt + 2 < n && isAlpha(src_[lt + 2])) {
      endTag(lt);
    } else if (c == '/' && lt + 2 < n && src_[lt + 2] == '>') {
      pos_ = lt + 3;
    } else if (c == '!' && src_.compare(lt, 4, "<!--") == 0) {
      pos_ = commentEnd(lt + 4);
    } else if (c == '!' && inForeign() && src_.compare(lt, 9, "<![CDATA[") == 0) {
      std::size_t e = src_.find("]]>", lt + 9);
      pos_ = e == std::string_view::npos ? n : e + 3;
    } else if (c == '!' || c == '?' || c == '/') {
      if (c == '!' && out_.doctypeOffset == std::string_view::npos && startsCi(src_, lt + 2, "doctype")) {
        out_.doctypeOffset = out_.rewritten.size() + (lt - copied_);  // where the parser sees it
      }
      pos_ = bogusEnd(lt + 2);
    } else {
      textRun(lt, lt + 1);
      pos_ = lt + 1;
    }
    INKFOLD_TRY_VOID(checkLimits());
  }
  if (out_.rewrittenUsed) out_.rewritten.append(src_.substr(copied_));
  return checkLimits();
}

core::Result<void> Scanner::checkLimits() const {
  const MarkupStats& s = out_.stats;
  auto refuse = [](std::string_view what, std::uint64_t limit) {
    return core::fail(core::errorf("%w: %s (more than %d)", {ErrTooComplex, what, limit}));
  };
  if (s.maxDepth > limits_.maxDepth) return refuse("elements nested too deeply", limits_.maxDepth);
  if (s.maxFormatting > limits_.maxFormatting) {
    return refuse("too many unclosed formatting tags", limits_.maxFormatting);
  }
  if (s.maxAttributes > limits_.maxAttributes) {
    return refuse("too many attributes on one tag", limits_.maxAttributes);
  }
  if (s.rebuilt > limits_.maxRebuilt) {
    return refuse("too many formatting elements to re-create", limits_.maxRebuilt);
  }
  std::uint64_t maxWork = limits_.maxWork + limits_.maxWorkPerByte * src_.size();
  if (s.work > maxWork) return refuse("tree-building work units", maxWork);
  return core::ok();
}

// ---- Tokens ----

void Scanner::textRun(std::size_t from, std::size_t to) {
  fixCharRefs(from, to);
  if (inForeign()) return;
  reconstruct();
  // Each character makes the parser look for the last formatting element on
  // the stack, scanning it from the bottom.
  std::uint64_t scan = 0;
  if (!fmts_.empty() && fmts_.back().alive && fmts_.back().pos >= 0) scan = fmts_.back().pos + 2;
  stats().work += (to - from) * scan;
}

void Scanner::readTag(std::size_t from, bool decodeValues, TagToken& t) {
  const std::size_t n = src_.size();
  std::size_t p = from;
  t.nameBegin = p;
  while (p < n && !isSpace(src_[p]) && src_[p] != '/' && src_[p] != '>') ++p;
  t.nameEnd = p;
  while (true) {
    while (p < n && isSpace(src_[p])) ++p;
    if (p >= n) return;
    if (src_[p] == '>') break;
    if (src_[p] == '/') {
      if (p + 1 < n && src_[p + 1] == '>') {
        t.selfClosing = true;
        ++p;
        break;
      }
      ++p;
      continue;
    }
    ++p;  // the first character always belongs to the name, even '='
    while (p < n && !isSpace(src_[p]) && src_[p] != '/' && src_[p] != '>' && src_[p] != '=') ++p;
    ++t.attributes;
    while (p < n && isSpace(src_[p])) ++p;
    if (p >= n || src_[p] != '=') continue;
    ++p;
    while (p < n && isSpace(src_[p])) ++p;
    if (p >= n) return;
    if (src_[p] == '"' || src_[p] == '\'') {
      std::size_t q = src_.find(src_[p], p + 1);
      if (q == std::string_view::npos) return;
      if (decodeValues) fixCharRefs(p + 1, q);
      p = q + 1;
    } else if (src_[p] != '>') {
      std::size_t v = p;
      while (p < n && !isSpace(src_[p]) && src_[p] != '>') ++p;
      if (decodeValues) fixCharRefs(v, p);
    }
  }
  t.end = p + 1;
  t.complete = true;
}

// FNV-1a of a start tag's attribute text, blanks at either end left out.
// Equal attributes written differently hash differently, which only makes the
// model keep more formatting entries than the parser.
std::uint64_t Scanner::attributeHash(const TagToken& t) const {
  std::size_t b = t.nameEnd;
  std::size_t e = t.end - 1 - (t.selfClosing ? 1 : 0);
  while (b < e && isSpace(src_[b])) ++b;
  while (e > b && isSpace(src_[e - 1])) --e;
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = b; i < e; ++i) h = (h ^ static_cast<unsigned char>(src_[i])) * 1099511628211ull;
  return h;
}

std::uint32_t Scanner::nameId(const TagToken& t) {
  std::size_t len = t.nameEnd - t.nameBegin;
  name_.resize(len);
  for (std::size_t i = 0; i < len; ++i) name_[i] = lower(src_[t.nameBegin + i]);
  if (len > kMaxNameLength) return kOtherId;
  Tag tag = tagFromName(name_);
  if (tag != Tag::Unknown) return id(tag);
  auto it = names_.find(name_);
  if (it != names_.end()) return it->second;
  if (names_.size() >= kMaxNames) return kOtherId;
  auto next = static_cast<std::uint32_t>(kFirstNameId + names_.size());
  names_.emplace(name_, next);
  return next;
}

void Scanner::startTag(std::size_t lt) {
  TagToken tok;
  readTag(lt + 1, true, tok);
  if (!tok.complete) {
    pos_ = src_.size();  // the tokenizer drops a tag cut off by the end
    return;
  }
  pos_ = tok.end;
  std::uint32_t nid = nameId(tok);
  Tag t = tagOf(nid);
  stats().maxAttributes = std::max(stats().maxAttributes, tok.attributes);
  // Duplicate attributes are found by comparing each name with those before it.
  stats().work += 6 * tok.attributes * tok.attributes;

  if (inForeign() && (t == Tag::Unknown || !breakout(t))) {
    stats().work += stack_.size();
    if (!tok.selfClosing) push(nid, true);
    return;
  }
  while (inForeign()) popOne();
  if (t == Tag::Html || t == Tag::Body || t == Tag::Head) {
    // Repeated html and body tags merge their attributes into the first.
    stats().work += 8 * tok.attributes * bodyAttributes_;
    bodyAttributes_ += tok.attributes;
    return;
  }
  closeImplied(t);
  if (formatting(t)) handleFormattingStart(t, nid);
  if (t == Tag::Unknown || !noReconstruct(t)) reconstruct();
  stats().work += 2 * stack_.size() + aliveFmts_;
  if (t == Tag::Svg || t == Tag::Math) {
    if (!tok.selfClosing) push(nid, true);
    return;
  }
  if (parsedVoid(t)) return;
  if (tok.selfClosing && mode_ == ParseMode::Xhtml) {
    // XHTML's <div/>: close the element at once with an explicit end tag.
    std::string end = "</" + name_ + ">";
    replace(tok.end, tok.end, end);
    return;
  }
  push(nid, false);
  if (formatting(t)) addFmt(nid, false, attributeHash(tok));
  if (marker(t)) addFmt(nid, true);
  if (contentOf(t) != Content::Normal) skipRawContent(t, tok);
}

void Scanner::endTag(std::size_t lt) {
  TagToken tok;
  readTag(lt + 2, false, tok);
  if (!tok.complete) {
    pos_ = src_.size();
    return;
  }
  pos_ = tok.end;
  std::uint32_t nid = nameId(tok);
  Tag t = tagOf(nid);
  stats().work += 3 * stack_.size();  // scope checks walk the stack, some of them twice
  if (nid == kOtherId || t == Tag::Html || t == Tag::Body || t == Tag::Head) return;
  if (inForeign()) {
    if (inScope(nid, {})) popTo(last_[nid]);
    return;
  }
  if (formatting(t) && handleFormattingEnd(nid)) return;
  std::int32_t target = -1;
  switch (t) {
    case Tag::P:
      if (inScope(nid, {Tag::Button})) target = last_[nid];
      break;
    case Tag::Li:
      if (inScope(nid, {Tag::Ol, Tag::Ul})) target = last_[nid];
      break;
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
      target = std::max({lastOf(Tag::H1), lastOf(Tag::H2), lastOf(Tag::H3), lastOf(Tag::H4),
                         lastOf(Tag::H5), lastOf(Tag::H6)});
      if (target <= lastBoundary_) target = -1;
      break;
    case Tag::Td: case Tag::Th: case Tag::Tr: case Tag::Tbody: case Tag::Thead: case Tag::Tfoot:
    case Tag::Table: case Tag::Caption: case Tag::Colgroup:
      if (last_[nid] >= std::max(lastOf(Tag::Table), lastOf(Tag::Template))) target = last_[nid];
      break;
    default:
      if (t != Tag::Unknown && (closesP(t) || special(t))) {
        if (inScope(nid, {})) target = last_[nid];
      } else {
        target = openBelowInline(nid, {});
      }
      break;
  }
  if (target >= 0) popTo(target);
}

// The stack index of the nearest open element with this id when only
// ordinary (non-special) elements, or those in `pass`, lie above it; -1 when
// a special element comes first. The search gives up (-1) after a few steps,
// which keeps the scan linear and only overstates the depth.
std::int32_t Scanner::openBelowInline(std::uint32_t nid, std::initializer_list<Tag> pass) const {
  constexpr int kMaxSteps = 32;
  int steps = 0;
  for (auto k = static_cast<std::int32_t>(stack_.size()) - 1; k >= 0 && steps < kMaxSteps;
       --k, ++steps) {
    const Open& e = stack_[k];
    if (e.id == nid) return k;
    Tag t = tagOf(e.id);
    if (!e.foreign && special(t) && !oneOf(t, pass)) return -1;
  }
  return -1;
}

void Scanner::skipRawContent(Tag t, const TagToken& tok) {
  const std::size_t from = tok.end;
  std::size_t end = src_.size();
  switch (contentOf(t)) {
    case Content::Script: end = scriptEnd(from); break;
    case Content::Plaintext: break;
    default: end = rawEnd(from, tagName(t)); break;
  }
  if (contentOf(t) == Content::Rcdata) fixCharRefs(from, end);
  if (t == Tag::Noscript) keepNoscript(from, end);
  pos_ = end;
}

// Where raw text ends: at "</name" followed by white space, '/' or '>'.
std::size_t Scanner::rawEnd(std::size_t from, std::string_view name) const {
  std::size_t p = from;
  while ((p = src_.find("</", p)) != std::string_view::npos) {
    std::size_t after = p + 2 + name.size();
    if (startsCi(src_, p + 2, name) && after < src_.size() &&
        (isSpace(src_[after]) || src_[after] == '/' || src_[after] == '>')) {
      return p;
    }
    p += 2;
  }
  return src_.size();
}

// Script data with its escaped ("<!--") and double-escaped ("<script") states,
// where "</script" ends the script only outside the double-escaped state.
std::size_t Scanner::scriptEnd(std::size_t from) const {
  enum class State { Data, Escaped, DoubleEscaped } state = State::Data;
  auto tagAt = [this](std::size_t p, std::string_view lit) {
    std::size_t after = p + lit.size();
    return startsCi(src_, p, lit) && after < src_.size() &&
           (isSpace(src_[after]) || src_[after] == '/' || src_[after] == '>');
  };
  std::size_t p = from;
  while ((p = src_.find_first_of("<-", p)) != std::string_view::npos) {
    if (src_[p] == '-') {
      if (state != State::Data && src_.compare(p, 3, "-->") == 0) {
        state = State::Data;
        p += 3;
      } else {
        ++p;
      }
    } else if (state == State::Data && src_.compare(p, 4, "<!--") == 0) {
      state = State::Escaped;
      p += 4;
      if (p < src_.size() && src_[p] == '>') state = State::Data;  // "<!-->"
    } else if (tagAt(p, "</script")) {
      if (state != State::DoubleEscaped) return p;
      state = State::Escaped;
      p += 8;
    } else if (state == State::Escaped && tagAt(p, "<script")) {
      state = State::DoubleEscaped;
      p += 7;
    } else {
      ++p;
    }
  }
  return src_.size();
}

// Just past a comment whose "<!--" ends at from: "-->", "--!>", or the
// abrupt "<!-->" and "<!--->"; the end of the text when unclosed.
std::size_t Scanner::commentEnd(std::size_t from) const {
  if (src_.compare(from, 1, ">") == 0) return from + 1;
  if (src_.compare(from, 2, "->") == 0) return from + 2;
  std::size_t p = from;
  while ((p = src_.find("--", p)) != std::string_view::npos) {
    if (src_.compare(p + 2, 1, ">") == 0) return p + 3;
    if (src_.compare(p + 2, 2, "!>") == 0) return p + 4;
    ++p;
  }
  return src_.size();
}

std::size_t Scanner::bogusEnd(std::size_t from) const {
  std::size_t e = src_.find('>', std::min(from, src_.size()));
  return e == std::string_view::npos ? src_.size() : e + 1;
}

// ---- Rewriting ----

void Scanner::replace(std::size_t from, std::size_t to, std::string_view with) {
  out_.rewrittenUsed = true;
  out_.rewritten.append(src_.substr(copied_, from - copied_));
  out_.rewritten.append(with);
  copied_ = to;
}

// The parser mishandles numeric references past U+10FFFF (its code point
// overflows: text is cut short or decodes to the wrong character). The
// standard turns them into U+FFFD, so write that reference instead.
void Scanner::fixCharRefs(std::size_t from, std::size_t to) {
  std::size_t p = from;
  while (p < to) {
    const void* amp = std::memchr(src_.data() + p, '&', to - p);
    if (amp == nullptr) return;
    p = static_cast<const char*>(amp) - src_.data();
    if (p + 1 >= to || src_[p + 1] != '#') {
      ++p;
      continue;
    }
    std::size_t q = p + 2;
    bool hex = q < to && (src_[q] == 'x' || src_[q] == 'X');
    if (hex) ++q;
    std::size_t digits = q;
    std::uint32_t value = 0;
    for (; q < to; ++q) {
      char c = lower(src_[q]);
      int d = (c >= '0' && c <= '9') ? c - '0' : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) break;
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
    }
    if (q > digits && value > 0x10ffff) {
      std::size_t end = (q < to && src_[q] == ';') ? q + 1 : q;
      replace(p, end, "&#xFFFD;");
    }
    p = q;
  }
}

// With scripting on, noscript content is raw text, but the parser reads it as
// markup. Keep the raw text and leave a placeholder comment in its place.
void Scanner::keepNoscript(std::size_t from, std::size_t to) {
  if (from == to) return;
  std::string raw;
  raw.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    char c = src_[i];
    if (c == '\r') {
      raw += '\n';
      if (i + 1 < to && src_[i + 1] == '\n') ++i;
    } else if (c == '\0') {
      raw += "\xEF\xBF\xBD";
    } else {
      raw += c;
    }
  }
  std::string placeholder = "<!--" + out_.marker + std::to_string(out_.noscripts.size()) + "-->";
  out_.noscripts.push_back(std::move(raw));
  replace(from, to, placeholder);
}

// ---- The tree-builder model ----

void Scanner::push(std::uint32_t nid, bool foreign) {
  Open e{};
  e.id = nid;
  e.prevSame = last_[nid];
  e.prevBoundary = lastBoundary_;
  e.fmt = -1;
  e.foreign = foreign;
  if (foreign) {
    static const std::string_view kIntegration[] = {"foreignobject", "desc", "title", "mi", "mo",
                                                    "mn", "ms", "mtext", "annotation-xml"};
    e.integration = std::find(std::begin(kIntegration), std::end(kIntegration), name_) !=
                    std::end(kIntegration);
  }
  auto pos = static_cast<std::int32_t>(stack_.size());
  last_[nid] = pos;
  if (!foreign && boundary(tagOf(nid))) lastBoundary_ = pos;
  stack_.push_back(e);
  stats().maxDepth = std::max(stats().maxDepth, stack_.size());
}

void Scanner::popOne() {
  const Open e = stack_.back();
  auto pos = static_cast<std::int32_t>(stack_.size() - 1);
  last_[e.id] = e.prevSame;
  if (lastBoundary_ == pos) lastBoundary_ = e.prevBoundary;
  stack_.pop_back();
  if (e.fmt >= 0 && static_cast<std::size_t>(e.fmt) < fmts_.size() && fmts_[e.fmt].pos == pos) {
    fmts_[e.fmt].pos = -1;  // stays active: the parser will re-create it
  }
  // Popping a formatting element makes the parser look it up in the list.
  if (formatting(tagOf(e.id))) stats().work += 2 * fmts_.size();
  if (!e.foreign && marker(tagOf(e.id))) clearToMarker();
}

bool Scanner::inScope(std::uint32_t nid, std::initializer_list<Tag> extra) const {
  std::int32_t limit = lastBoundary_;
  for (Tag t : extra) limit = std::max(limit, lastOf(t));
  return last_[nid] >= 0 && last_[nid] > limit;
}

// The end tags a start tag implies.
void Scanner::closeImplied(Tag t) {
  if (t == Tag::Unknown) return;
  if (closesP(t) && inScope(id(Tag::P), {Tag::Button})) popTo(lastOf(Tag::P));
  // A new list item closes the open one unless a special element other than
  // address, div or p is in between.
  if (t == Tag::Li) {
    std::int32_t p = openBelowInline(id(Tag::Li), {Tag::Address, Tag::Div, Tag::P});
    if (p >= 0) popTo(p);
  }
  if (t == Tag::Dd || t == Tag::Dt) {
    std::int32_t p = std::max(openBelowInline(id(Tag::Dd), {Tag::Address, Tag::Div, Tag::P}),
                              openBelowInline(id(Tag::Dt), {Tag::Address, Tag::Div, Tag::P}));
    if (p >= 0) popTo(p);
  }
  if (t == Tag::Button && inScope(id(Tag::Button), {})) popTo(lastOf(Tag::Button));
  bool heading = oneOf(t, {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6});
  if (heading && !stack_.empty() &&
      oneOf(tagOf(stack_.back().id), {Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6})) {
    popOne();
  }
  if ((t == Tag::Option || t == Tag::Optgroup) && !stack_.empty() &&
      stack_.back().id == id(Tag::Option)) {
    popOne();
  }
  std::int32_t table = std::max(lastOf(Tag::Table), lastOf(Tag::Template));
  auto closeInTable = [&](std::initializer_list<Tag> which) {
    std::int32_t p = -1;
    for (Tag w : which) p = std::max(p, lastOf(w));
    if (p > table) popTo(p);
  };
  if (t == Tag::Td || t == Tag::Th) closeInTable({Tag::Td, Tag::Th});
  if (t == Tag::Tr) closeInTable({Tag::Tr});
  if (t == Tag::Tbody || t == Tag::Thead || t == Tag::Tfoot) {
    closeInTable({Tag::Tbody, Tag::Thead, Tag::Tfoot});
  }
}

void Scanner::addFmt(std::uint32_t nid, bool isMarker, std::uint64_t attrs) {
  Fmt f{nid, isMarker ? -1 : static_cast<std::int32_t>(stack_.size() - 1), isMarker, !isMarker,
        attrs};
  if (!isMarker) {
    // At most three identical entries after the last marker: the earliest goes
    // from the list (not from the stack).
    int same = 0;
    std::size_t earliest = 0;
    for (std::size_t i = fmts_.size(); i-- > 0 && !fmts_[i].marker;) {
      if (fmts_[i].alive && fmts_[i].id == nid && fmts_[i].attrs == attrs) {
        ++same;
        earliest = i;
      }
    }
    if (same >= 3) killFmt(earliest);
    stack_.back().fmt = static_cast<std::int32_t>(fmts_.size());
    ++aliveFmts_;
    stats().maxFormatting = std::max(stats().maxFormatting, aliveFmts_);
  }
  fmts_.push_back(f);
}

void Scanner::killFmt(std::size_t i) {
  Fmt& f = fmts_[i];
  if (f.pos >= 0) stack_[f.pos].fmt = -1;
  f.alive = false;
  f.pos = -1;
  --aliveFmts_;
  ++deadFmts_;
  while (!fmts_.empty() && !fmts_.back().marker && !fmts_.back().alive) {
    fmts_.pop_back();
    --deadFmts_;
  }
  if (deadFmts_ > aliveFmts_ + 64) compactFmts();
}

void Scanner::compactFmts() {
  std::size_t w = 0;
  for (std::size_t r = 0; r < fmts_.size(); ++r) {
    if (!fmts_[r].marker && !fmts_[r].alive) continue;
    fmts_[w] = fmts_[r];
    if (fmts_[w].pos >= 0) stack_[fmts_[w].pos].fmt = static_cast<std::int32_t>(w);
    ++w;
  }
  fmts_.resize(w);
  deadFmts_ = 0;
}

void Scanner::clearToMarker() {
  while (!fmts_.empty()) {
    Fmt f = fmts_.back();
    fmts_.pop_back();
    if (f.marker) break;
    if (f.alive) {
      if (f.pos >= 0) stack_[f.pos].fmt = -1;
      --aliveFmts_;
    } else {
      --deadFmts_;
    }
  }
}

// The last active formatting element with this id after the last marker.
std::int32_t Scanner::findFmt(std::uint32_t nid) const {
  for (std::size_t i = fmts_.size(); i-- > 0;) {
    if (fmts_[i].marker) return -1;
    if (fmts_[i].alive && fmts_[i].id == nid) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Re-creates the active formatting elements after the last one still open.
void Scanner::reconstruct() {
  std::size_t j = fmts_.size();
  while (j > 0) {
    const Fmt& f = fmts_[j - 1];
    if (f.marker || (f.alive && f.pos >= 0)) break;
    --j;
  }
  for (; j < fmts_.size(); ++j) {
    if (!fmts_[j].alive) continue;
    stats().work += 2 * stack_.size();
    ++stats().rebuilt;
    push(fmts_[j].id, false);
    fmts_[j].pos = static_cast<std::int32_t>(stack_.size() - 1);
    stack_.back().fmt = static_cast<std::int32_t>(j);
  }
}

// A new a or nobr first closes the open one; every formatting start tag is
// compared with the list (the "Noah's Ark" check).
void Scanner::handleFormattingStart(Tag t, std::uint32_t nid) {
  stats().work += aliveFmts_;
  if (t != Tag::A && t != Tag::Nobr) return;
  std::int32_t i = findFmt(nid);
  if (i >= 0) closeFormatting(static_cast<std::size_t>(i));
}

bool Scanner::handleFormattingEnd(std::uint32_t nid) {
  std::int32_t i = findFmt(nid);
  if (i < 0) return false;
  closeFormatting(static_cast<std::size_t>(i));
  return true;
}

// Ends an active formatting element. With only formatting elements above it
// the parser pops them all; with a block in between it takes the element out
// and keeps the blocks, so the model keeps the stack as it is.
void Scanner::closeFormatting(std::size_t i) {
  std::int32_t pos = fmts_[i].pos;
  killFmt(i);
  if (pos < 0) return;
  for (auto k = static_cast<std::int32_t>(stack_.size()) - 1; k > pos; --k) {
    if (!formatting(tagOf(stack_[k].id))) return;
  }
  popTo(pos);
}

}  // namespace

const MarkupLimits& defaultLimits() {
  static const MarkupLimits kLimits{
      .maxDepth = 5000,
      .maxFormatting = 1000,
      .maxAttributes = 1000,
      .maxRebuilt = 50000,
      .maxWork = 100'000'000,
      .maxWorkPerByte = 16,
  };
  return kLimits;
}

core::Result<void> prepareSource(std::string_view utf8, ParseMode mode, const MarkupLimits& limits,
                                 PreparedSource& out) {
  out.input = utf8;
  out.marker = "inkfold-noscript-";
  while (utf8.find(out.marker) != std::string_view::npos) out.marker += 'x';
  Scanner scanner(utf8, mode, limits, out);
  return scanner.run();
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    if (core::decodeUtf8(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

std::string repairUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    if (core::decodeUtf8(s, i, len) >= 0) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    // One replacement for a lead byte and the continuation bytes it claims.
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t claim = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
    ++i;
    while (claim-- > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    out += "\xEF\xBF\xBD";
  }
  return out;
}

}  // namespace inkfold::html::detail
