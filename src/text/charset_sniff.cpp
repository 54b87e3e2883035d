// The HTML encoding sniffing: byte order mark, transport charset, the prescan
// of the first 1024 bytes for <meta> declarations (and, when it finds none, an
// XML declaration's encoding), the same prescan followed on to the end of the
// head within the first 64 KiB, then a UTF-8 check of the whole body and
// windows-1252.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "text/ascii.h"
#include "text/charset.h"
#include "text/charset_internal.h"
#include "text/mime.h"

namespace inkfold::text {

namespace {

constexpr std::size_t kSampleLen = 1024;
// How far the prescan follows a head that declares nothing in its first
// 1024 bytes: pages put long inline styles and scripts before a late <meta>,
// and the bound keeps the scan of a huge head cheap.
constexpr std::size_t kHeadLimit = 64 * 1024;

struct Bom {
  std::string_view bytes;
  std::string_view encoding;
};

constexpr Bom kBoms[] = {
    {"\xEF\xBB\xBF", "UTF-8"},
    {"\xFE\xFF", "UTF-16BE"},
    {"\xFF\xFE", "UTF-16LE"},
};

std::optional<Bom> bomOf(std::string_view body) {
  for (const Bom& bom : kBoms) {
    if (body.starts_with(bom.bytes)) return bom;
  }
  return std::nullopt;
}

std::optional<std::string_view> transportCharset(std::string_view contentType) {
  core::Result<MediaType> type = parseMediaType(contentType);
  if (!type) return std::nullopt;
  auto it = type->params.find("charset");
  if (it == type->params.end()) return std::nullopt;
  return encodingForLabel(it->second);
}

std::string_view withoutUtf16(std::string_view encoding) {
  return encoding == "UTF-16BE" || encoding == "UTF-16LE" ? "UTF-8" : encoding;
}

// The encoding named by "charset=" in a <meta content> value, or none.
std::optional<std::string_view> charsetFromMetaContent(std::string_view s) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < s.size() && !startsWithNoCase(s.substr(pos), "charset")) ++pos;
    if (pos >= s.size()) return std::nullopt;
    pos += 7;
    while (pos < s.size() && isAsciiSpace(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != '=') continue;  // look for the next "charset"
    ++pos;
    while (pos < s.size() && isAsciiSpace(s[pos])) ++pos;
    if (pos >= s.size()) return std::nullopt;
    char quote = s[pos];
    if (quote == '"' || quote == '\'') {
      std::size_t end = s.find(quote, pos + 1);
      if (end == std::string_view::npos) return std::nullopt;
      return encodingForLabel(s.substr(pos + 1, end - pos - 1));
    }
    std::size_t end = pos;
    while (end < s.size() && !isAsciiSpace(s[end]) && s[end] != ';') ++end;
    return encodingForLabel(s.substr(pos, end - pos));
  }
}

// The encoding of an "<?xml ... encoding='...'" declaration at the very start.
std::optional<std::string_view> xmlEncoding(std::string_view s) {
  if (!s.starts_with("<?xml")) return std::nullopt;
  std::size_t declEnd = s.find('>');
  if (declEnd == std::string_view::npos) return std::nullopt;
  std::size_t pos = s.substr(0, declEnd).find("encoding");
  if (pos == std::string_view::npos) return std::nullopt;
  auto skipControls = [&] {
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) <= 0x20) ++pos;
  };
  pos += 8;
  skipControls();
  if (pos >= s.size() || s[pos] != '=') return std::nullopt;
  ++pos;
  skipControls();
  if (pos >= s.size() || (s[pos] != '"' && s[pos] != '\'')) return std::nullopt;
  std::size_t end = s.find(s[pos], pos + 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view label = s.substr(pos + 1, end - pos - 1);
  for (char c : label) {
    if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
  }
  std::optional<std::string_view> encoding = encodingForLabel(label);
  if (encoding) encoding = withoutUtf16(*encoding);
  return encoding;
}

// Where the prescan ends besides the end of its bytes.
enum class Stop {
  kAtEnd,      // only there
  kAtHeadEnd,  // also at the first </head> end tag or <body> start tag it meets
};

// The HTML standard's prescan of a byte stream for its declared encoding.
// Every walk is bounded by the sample; running out of bytes ends the scan.
class Prescan {
 public:
  Prescan(std::string_view s, Stop stop) : s_(s), stop_(stop) {}

  // The declared encoding; none when the bytes ran out first.
  std::optional<std::string_view> run();

 private:
  enum class Got { kAttribute, kNothing, kOutOfBytes };
  enum class Meta { kFound, kNotFound, kOutOfBytes };
  struct Attribute {
    std::string name;
    std::string value;
  };

  bool more() const { return pos_ < s_.size(); }
  void skipSpaces() {
    while (more() && isAsciiSpace(s_[pos_])) ++pos_;
  }
  // Moves to the first '>' at or after from; false when there is none.
  bool toClosingBracket(std::size_t from);
  // True when a tag opening with lowerOpen ("<body", "</head") starts at pos_.
  bool atTag(std::string_view lowerOpen) const;

  Meta scanMeta(std::string_view& found);
  Got getAttribute(Attribute& attr);
  Got getValue(Attribute& attr);

  std::string_view s_;
  Stop stop_;
  std::size_t pos_ = 0;
};

std::optional<std::string_view> Prescan::run() {
  using namespace std::string_view_literals;
  if (s_.starts_with("<\0?\0x\0"sv)) return "UTF-16LE";
  if (s_.starts_with("\0<\0?\0x"sv)) return "UTF-16BE";
  for (; more(); ++pos_) {
    if (s_.substr(pos_).starts_with("<!--")) {
      // The closing "--" may share its dashes with the opening "<!--".
      std::size_t end = s_.find("-->", pos_ + 2);
      if (end == std::string_view::npos) return std::nullopt;
      pos_ = end + 2;
    } else if (startsWithNoCase(s_.substr(pos_), "<meta") && pos_ + 5 < s_.size() &&
               (isAsciiSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
      pos_ += 5;
      std::string_view found;
      Meta meta = scanMeta(found);
      if (meta == Meta::kFound) return found;
      if (meta == Meta::kOutOfBytes) return std::nullopt;
    } else if (s_[pos_] == '<' && pos_ + 1 < s_.size() &&
               (isAsciiLetter(s_[pos_ + 1]) ||
                (s_[pos_ + 1] == '/' && pos_ + 2 < s_.size() && isAsciiLetter(s_[pos_ + 2])))) {
      if (stop_ == Stop::kAtHeadEnd && (atTag("</head") || atTag("<body"))) return std::nullopt;
      while (more() && !isAsciiSpace(s_[pos_]) && s_[pos_] != '>') ++pos_;
      Attribute attr;
      Got got;
      while ((got = getAttribute(attr)) == Got::kAttribute) {
      }
      if (got == Got::kOutOfBytes) return std::nullopt;
    } else if (s_[pos_] == '<' && pos_ + 1 < s_.size() &&
               (s_[pos_ + 1] == '!' || s_[pos_ + 1] == '/' || s_[pos_ + 1] == '?')) {
      if (!toClosingBracket(pos_ + 1)) return std::nullopt;
    }
  }
  return std::nullopt;
}

bool Prescan::toClosingBracket(std::size_t from) {
  std::size_t end = s_.find('>', from);
  if (end == std::string_view::npos) return false;
  pos_ = end;
  return true;
}

bool Prescan::atTag(std::string_view lowerOpen) const {
  if (!startsWithNoCase(s_.substr(pos_), lowerOpen)) return false;
  std::size_t after = pos_ + lowerOpen.size();
  return after < s_.size() && (isAsciiSpace(s_[after]) || s_[after] == '/' || s_[after] == '>');
}

Prescan::Meta Prescan::scanMeta(std::string_view& found) {
  // Only the first attribute of a name counts. Just the three names that matter
  // are remembered: a list of every name would make a long tag quadratic.
  bool seenHttpEquiv = false;
  bool seenContent = false;
  bool seenCharset = false;
  bool gotPragma = false;
  std::optional<bool> needPragma;
  bool charsetSet = false;                  // false: charset is still null
  std::optional<std::string_view> charset;  // none once set: an unknown label
  Attribute attr;
  for (;;) {
    Got got = getAttribute(attr);
    if (got == Got::kOutOfBytes) return Meta::kOutOfBytes;
    if (got == Got::kNothing) break;
    if (attr.name == "http-equiv" && !std::exchange(seenHttpEquiv, true)) {
      if (attr.value == "content-type") gotPragma = true;
    } else if (attr.name == "content" && !std::exchange(seenContent, true)) {
      std::optional<std::string_view> declared = charsetFromMetaContent(attr.value);
      if (declared && !charsetSet) {
        charsetSet = true;
        charset = declared;
        needPragma = true;
      }
    } else if (attr.name == "charset" && !std::exchange(seenCharset, true)) {
      charsetSet = true;
      charset = encodingForLabel(attr.value);
      needPragma = false;
    }
  }
  if (!needPragma || (*needPragma && !gotPragma) || !charset) return Meta::kNotFound;
  found = withoutUtf16(*charset);
  if (found == "x-user-defined") found = "windows-1252";
  return Meta::kFound;
}

// Reads one attribute at pos_: Nothing at the tag's '>', or OutOfBytes.
Prescan::Got Prescan::getAttribute(Attribute& attr) {
  while (more() && (isAsciiSpace(s_[pos_]) || s_[pos_] == '/')) ++pos_;
  if (!more()) return Got::kOutOfBytes;
  if (s_[pos_] == '>') return Got::kNothing;
  attr.name.clear();
  attr.value.clear();
  for (;; ++pos_) {
    if (!more()) return Got::kOutOfBytes;
    char c = s_[pos_];
    if (c == '=' && !attr.name.empty()) {
      ++pos_;
      return getValue(attr);
    }
    if (isAsciiSpace(c)) break;
    if (c == '/' || c == '>') return Got::kAttribute;
    attr.name += lowerAscii(c);
  }
  skipSpaces();
  if (!more()) return Got::kOutOfBytes;
  if (s_[pos_] != '=') return Got::kAttribute;
  ++pos_;
  return getValue(attr);
}

// Reads an attribute's value after its '='.
Prescan::Got Prescan::getValue(Attribute& attr) {
  skipSpaces();
  if (!more()) return Got::kOutOfBytes;
  char c = s_[pos_];
  if (c == '"' || c == '\'') {
    for (++pos_;; ++pos_) {
      if (!more()) return Got::kOutOfBytes;
      if (s_[pos_] == c) {
        ++pos_;
        return Got::kAttribute;
      }
      attr.value += lowerAscii(s_[pos_]);
    }
  }
  if (c == '>') return Got::kAttribute;
  for (;; ++pos_) {
    if (!more()) return Got::kOutOfBytes;
    c = s_[pos_];
    if (isAsciiSpace(c) || c == '>') return Got::kAttribute;
    attr.value += lowerAscii(c);
  }
}

// The encoding the page declares: the prescan of the first 1024 bytes, else
// an XML declaration there, else the prescan followed on through the head.
// The second prescan starts over from the first byte, so a comment or an
// attribute value still open at byte 1024 hides what it holds.
std::optional<std::string_view> declaredEncoding(std::string_view body) {
  std::string_view sample = body.substr(0, kSampleLen);
  std::optional<std::string_view> declared = Prescan(sample, Stop::kAtEnd).run();
  if (!declared) declared = xmlEncoding(sample);
  if (!declared && body.size() > kSampleLen) {
    declared = Prescan(body.substr(0, kHeadLimit), Stop::kAtHeadEnd).run();
  }
  return declared;
}

// True when body has non-ASCII bytes and is valid UTF-8 to its last byte. One
// pass that skips ASCII eight bytes at a time and stops at the first bad byte.
bool isNonAsciiUtf8(std::string_view body) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  bool nonAscii = false;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, body.data() + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    detail::Utf8Step step = detail::utf8Step(body, i);
    if (!step.valid) return false;
    if (step.len > 1) nonAscii = true;
    i += step.len;
  }
  return nonAscii;
}

struct Sniffed {
  std::string_view encoding;
  std::size_t bomLen = 0;
};

Sniffed sniff(std::string_view body, std::string_view contentType) {
  if (std::optional<Bom> bom = bomOf(body)) return {bom->encoding, bom->bytes.size()};
  if (std::optional<std::string_view> charset = transportCharset(contentType)) return {*charset};
  if (std::optional<std::string_view> declared = declaredEncoding(body)) return {*declared};
  return {isNonAsciiUtf8(body) ? "UTF-8" : "windows-1252"};
}

}  // namespace

std::string sniffHtmlEncoding(std::string_view body, std::string_view contentType) {
  return std::string(sniff(body, contentType).encoding);
}

core::Result<std::string> decodeHtml(std::string_view body, std::string_view contentType) {
  if (body.empty()) return core::fail(ErrEOF);
  Sniffed sniffed = sniff(body, contentType);
  auto text = decode(body.substr(sniffed.bomLen), sniffed.encoding);
  if (text) repairMisreadUtf8(*text);
  return text;
}

}  // namespace inkfold::text
