// Repair of UTF-8 text that was decoded as Latin-1 or windows-1252 and
// encoded as UTF-8 again before it was served ("letâ€™s" for "let’s").
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/format.h"
#include "text/charset.h"
#include "text/unicode.h"

namespace inkfold::text {

namespace {

// The characters windows-1252 gives bytes 0x80-0x9F (0 where it gives none).
constexpr std::array<char32_t, 32> kHigh1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte a character was read from by Latin-1 or windows-1252, if any.
std::optional<std::uint8_t> byteOf(char32_t cp) {
  if (cp >= 0x80 && cp <= 0xFF) return static_cast<std::uint8_t>(cp);
  for (std::size_t i = 0; i < kHigh1252.size(); ++i) {
    if (kHigh1252[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// The bytes of one UTF-8 character misread as the characters that start at
// s[i]: the repaired character's bytes and the length of text they replace.
// sure is set when a byte of 0x80-0x9F took part: those read as C1 controls
// or windows-1252 punctuation, never as letters of real text.
struct Misread {
  std::string bytes;
  std::size_t textLen = 0;
  bool sure = false;
};

std::optional<Misread> misreadAt(std::string_view s, std::size_t i) {
  CodePoint lead = codePointAt(s, i);
  if (lead.cp < 0xC2 || lead.cp > 0xF4) return std::nullopt;
  int follow = lead.cp < 0xE0 ? 1 : lead.cp < 0xF0 ? 2 : 3;
  Misread m;
  m.bytes.push_back(static_cast<char>(lead.cp));
  std::size_t at = i + lead.size;
  for (int k = 0; k < follow; ++k) {
    if (at >= s.size()) return std::nullopt;
    CodePoint c = codePointAt(s, at);
    std::optional<std::uint8_t> b = byteOf(c.cp);
    if (!b || *b < 0x80 || *b > 0xBF) return std::nullopt;
    m.sure = m.sure || *b <= 0x9F;
    m.bytes.push_back(static_cast<char>(*b));
    at += c.size;
  }
  // Overlong forms, surrogates and values past U+10FFFF are no character.
  std::size_t len = 0;
  if (core::decodeUtf8(m.bytes, 0, len) < 0 || len != m.bytes.size()) return std::nullopt;
  m.textLen = at - i;
  return m;
}

// True when some misread character in s is sure.
bool anySure(std::string_view s) {
  for (std::size_t i = s.find('\xC3'); i != std::string_view::npos; i = s.find('\xC3', i + 1)) {
    if (std::optional<Misread> m = misreadAt(s, i); m && m->sure) return true;
  }
  return false;
}

}  // namespace

bool repairMisreadUtf8(std::string& utf8) {
  // A sure misreading shows the whole text went through the wrong decoder:
  // then the rest ("Ã©" for "é", "Â" before a no-break space) is misread too.
  if (!anySure(utf8)) return false;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // Every misread lead is U+00C2-U+00F4, whose UTF-8 starts with 0xC3.
    if (utf8[i] == '\xC3') {
      if (std::optional<Misread> m = misreadAt(utf8, i)) {
        out += m->bytes;
        i += m->textLen;
        continue;
      }
    }
    out.push_back(utf8[i++]);
  }
  utf8 = std::move(out);
  return true;
}

}  // namespace inkfold::text
