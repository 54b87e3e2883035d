#include "xml/escape.h"

#include "core/format.h"

namespace inkfold::xml {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    std::int32_t cp = core::decodeUtf8(text, i, len);
    if (cp < 0 || !IsXmlChar(static_cast<std::uint32_t>(cp))) {
      out += kReplacement;
    } else if (std::string_view esc = cp < 0x80 ? escapeFor(static_cast<char>(cp), style) : ""; !esc.empty()) {
      out += esc;
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
}

std::string Escape(std::string_view text, Escaping style) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, style);
  return out;
}

}  // namespace inkfold::xml
