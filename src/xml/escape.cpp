#include "xml/escape.h"

#include "core/format.h"
#include "text/unicode.h"

namespace inkfold::xml {
namespace {

// The escape for an ASCII character in the given style, or empty to copy it.
std::string_view escapeFor(char c, Escaping style) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return style == Escaping::kNumeric ? "&#34;" : "&quot;";
    case '\'': return style == Escaping::kNumeric ? "&#39;" : "&apos;";
    case '\t': return style == Escaping::kNumeric ? "&#x9;" : "";
    case '\n': return style == Escaping::kNumeric ? "&#xA;" : "";
    case '\r': return style == Escaping::kNumeric ? "&#xD;" : "";
    default: return "";
  }
}

}  // namespace

bool IsXmlChar(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

void AppendEscaped(std::string& out, std::string_view text, Escaping style) {
  // Bytes that are not UTF-8 read as U+FFFD, which is what every character
  // XML forbids becomes too.
  text::forEachCodePoint(text, [&out, style](char32_t cp) {
    if (std::string_view esc = cp < 0x80 ? escapeFor(static_cast<char>(cp), style) : ""; !esc.empty()) {
      out += esc;
    } else {
      core::appendUtf8(out, IsXmlChar(cp) ? cp : text::kReplacementChar);
    }
  });
}

std::string Escape(std::string_view text, Escaping style) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, style);
  return out;
}

}  // namespace inkfold::xml
