// The markup scan. It tokenizes the way the HTML tokenizer does (tags with
// quoted attribute values, comments, raw text and script data) and feeds a
// model of the tree builder (tree_model.h), which estimates the parser's
// superlinear work: its scope checks walk the stack, every character of text
// searches the stack for the last formatting element, and each reconstruction
// re-creates formatting elements.
#include "html/preparse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/format.h"
#include "html/tree_model.h"
#include "text/ascii.h"

namespace inkfold::html::detail {
namespace {

using text::isAsciiLetter;
using text::isAsciiSpace;
using text::lowerAscii;

// True when s[pos..] starts with lit, compared without case.
bool startsCi(std::string_view s, std::size_t pos, std::string_view lit) {
  return pos <= s.size() && text::startsWithNoCase(s.substr(pos), lit);
}

// Script and style content at least this long is set aside; shorter content
// costs the parser less than the placeholder costs.
constexpr std::size_t kSetAsideBytes = 64;

// Longer tag names all share one id (kOtherId).
constexpr std::size_t kMaxNameLength = 64;

enum class Content { kNormal, kRawText, kRcdata, kScript, kPlaintext };

Content contentOf(Tag t) {
  switch (t) {
    case Tag::kStyle: case Tag::kXmp: case Tag::kIframe: case Tag::kNoembed: case Tag::kNoframes:
    case Tag::kNoscript:
      return Content::kRawText;
    case Tag::kTitle: case Tag::kTextarea:
      return Content::kRcdata;
    case Tag::kScript:
      return Content::kScript;
    case Tag::kPlaintext:
      return Content::kPlaintext;
    default:
      return Content::kNormal;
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
      : src_(src), mode_(mode), limits_(limits), out_(out), model_(out.stats) {}

  core::Result<void> run();

 private:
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
  std::string rawText(std::size_t from, std::size_t to) const;
  void keepNoscript(std::size_t from, std::size_t to);
  void setAside(std::size_t from, std::size_t to);

  core::Result<void> checkLimits() const;

  std::string_view src_;
  ParseMode mode_;
  const MarkupLimits& limits_;
  PreparedSource& out_;
  std::size_t pos_ = 0;
  std::size_t copied_ = 0;
  std::string name_;
  std::unordered_map<std::string, std::uint32_t> names_;

  TreeModel model_;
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
    if (isAsciiLetter(c)) {
      startTag(lt);
    } else if (c == '/' && lt + 2 < n && isAsciiLetter(src_[lt + 2])) {
      endTag(lt);
    } else if (c == '/' && lt + 2 < n && src_[lt + 2] == '>') {
      pos_ = lt + 3;
    } else if (c == '!' && src_.compare(lt, 4, "<!--") == 0) {
      pos_ = commentEnd(lt + 4);
    } else if (c == '!' && model_.inForeign() && src_.compare(lt, 9, "<![CDATA[") == 0) {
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
  model_.text(to - from);
}

void Scanner::readTag(std::size_t from, bool decodeValues, TagToken& t) {
  const std::size_t n = src_.size();
  std::size_t p = from;
  t.nameBegin = p;
  while (p < n && !isAsciiSpace(src_[p]) && src_[p] != '/' && src_[p] != '>') ++p;
  t.nameEnd = p;
  while (true) {
    while (p < n && isAsciiSpace(src_[p])) ++p;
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
    while (p < n && !isAsciiSpace(src_[p]) && src_[p] != '/' && src_[p] != '>' && src_[p] != '=') ++p;
    ++t.attributes;
    while (p < n && isAsciiSpace(src_[p])) ++p;
    if (p >= n || src_[p] != '=') continue;
    ++p;
    while (p < n && isAsciiSpace(src_[p])) ++p;
    if (p >= n) return;
    if (src_[p] == '"' || src_[p] == '\'') {
      std::size_t q = src_.find(src_[p], p + 1);
      if (q == std::string_view::npos) return;
      if (decodeValues) fixCharRefs(p + 1, q);
      p = q + 1;
    } else if (src_[p] != '>') {
      std::size_t v = p;
      while (p < n && !isAsciiSpace(src_[p]) && src_[p] != '>') ++p;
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
  std::string_view attrs = b < e ? text::trimAsciiSpace(src_.substr(b, e - b)) : std::string_view();
  std::uint64_t h = 14695981039346656037ull;
  for (char c : attrs) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::uint32_t Scanner::nameId(const TagToken& t) {
  std::size_t len = t.nameEnd - t.nameBegin;
  name_.resize(len);
  for (std::size_t i = 0; i < len; ++i) name_[i] = lowerAscii(src_[t.nameBegin + i]);
  if (len > kMaxNameLength) return kOtherId;
  Tag tag = tagFromName(name_);
  if (tag != Tag::kUnknown) return idOf(tag);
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
  bool closeAtOnce = tok.selfClosing && mode_ == ParseMode::kXhtml;
  std::uint64_t hash = isFormatting(t) ? attributeHash(tok) : 0;
  switch (model_.startTag(nid, name_, tok.attributes, hash, tok.selfClosing, closeAtOnce)) {
    case TreeModel::Start::kClosedAtOnce:
      // XHTML's <div/>: close the element at once with an explicit end tag.
      replace(tok.end, tok.end, "</" + name_ + ">");
      break;
    case TreeModel::Start::kOpened:
      if (contentOf(t) != Content::kNormal) skipRawContent(t, tok);
      break;
    default:
      break;
  }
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
  model_.endTag(nid);
}

void Scanner::skipRawContent(Tag t, const TagToken& tok) {
  const std::size_t from = tok.end;
  std::size_t end = src_.size();
  switch (contentOf(t)) {
    case Content::kScript: end = scriptEnd(from); break;
    case Content::kPlaintext: break;
    default: end = rawEnd(from, tagName(t)); break;
  }
  if (contentOf(t) == Content::kRcdata) fixCharRefs(from, end);
  if (t == Tag::kNoscript) {
    keepNoscript(from, end);
  } else if ((t == Tag::kScript || t == Tag::kStyle) && end - from >= kSetAsideBytes) {
    setAside(from, end);
  }
  pos_ = end;
}

// Where raw text ends: at "</name" followed by white space, '/' or '>'.
std::size_t Scanner::rawEnd(std::size_t from, std::string_view name) const {
  std::size_t p = from;
  while ((p = src_.find("</", p)) != std::string_view::npos) {
    std::size_t after = p + 2 + name.size();
    if (startsCi(src_, p + 2, name) && after < src_.size() &&
        (isAsciiSpace(src_[after]) || src_[after] == '/' || src_[after] == '>')) {
      return p;
    }
    p += 2;
  }
  return src_.size();
}

// Script data with its escaped ("<!--") and double-escaped ("<script") states,
// where "</script" ends the script only outside the double-escaped state.
std::size_t Scanner::scriptEnd(std::size_t from) const {
  enum class State { kData, kEscaped, kDoubleEscaped } state = State::kData;
  auto tagAt = [this](std::size_t p, std::string_view lit) {
    std::size_t after = p + lit.size();
    return startsCi(src_, p, lit) && after < src_.size() &&
           (isAsciiSpace(src_[after]) || src_[after] == '/' || src_[after] == '>');
  };
  std::size_t p = from;
  while ((p = src_.find_first_of("<-", p)) != std::string_view::npos) {
    if (src_[p] == '-') {
      if (state != State::kData && src_.compare(p, 3, "-->") == 0) {
        state = State::kData;
        p += 3;
      } else {
        ++p;
      }
    } else if (state == State::kData && src_.compare(p, 4, "<!--") == 0) {
      state = State::kEscaped;
      p += 4;
      if (p < src_.size() && src_[p] == '>') state = State::kData;  // "<!-->"
    } else if (tagAt(p, "</script")) {
      if (state != State::kDoubleEscaped) return p;
      state = State::kEscaped;
      p += 8;
    } else if (state == State::kEscaped && tagAt(p, "<script")) {
      state = State::kDoubleEscaped;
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
      int d = hex ? text::hexDigitValue(src_[q]) : text::isAsciiDigit(src_[q]) ? src_[q] - '0' : -1;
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

// Raw text as the tokenizer hands it on: newlines normalized, NUL replaced.
std::string Scanner::rawText(std::size_t from, std::size_t to) const {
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
  return raw;
}

// With scripting on, noscript content is raw text, but the parser reads it as
// markup. Keep the raw text and leave a placeholder comment in its place.
void Scanner::keepNoscript(std::size_t from, std::size_t to) {
  if (from == to) return;
  std::string placeholder = "<!--" + out_.marker + std::to_string(out_.rawTexts.size()) + "-->";
  out_.rawTexts.push_back(rawText(from, to));
  replace(from, to, placeholder);
}

// Script and style content becomes a placeholder text, which the parser reads
// as the element's one text child.
void Scanner::setAside(std::size_t from, std::size_t to) {
  std::string placeholder = out_.marker + std::to_string(out_.rawTexts.size());
  out_.rawTexts.push_back(rawText(from, to));
  replace(from, to, placeholder);
}

// ---- The tree-builder model ----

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
  out.marker = "inkfold-raw-";
  while (utf8.find(out.marker) != std::string_view::npos) out.marker += 'x';
  Scanner scanner(utf8, mode, limits, out);
  return scanner.run();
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
