// Escaping of text and attribute values for the XML documents the program
// writes. Two styles: numeric (the book's package, navigation and NCX
// documents) and named (the KEPUB package document).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inkfold::xml {

enum class Escaping {
  // " ' & < > as &#34; &#39; &amp; &lt; &gt;; tab, line feed, carriage return
  // as &#x9; &#xA; &#xD;.
  kNumeric,
  // & < > " ' as &amp; &lt; &gt; &quot; &apos;; tab, line feed and carriage
  // return written as they are.
  kNamed,
};

// Appends text to out escaped in the given style. In both styles a character
// outside the XML character range, and every byte that is not part of valid
// UTF-8, becomes U+FFFD; everything else is copied.
void AppendEscaped(std::string& out, std::string_view text, Escaping style = Escaping::kNumeric);

// text escaped in the given style (see AppendEscaped).
std::string Escape(std::string_view text, Escaping style = Escaping::kNumeric);

// True for the code points XML 1.0 allows in a document.
bool IsXmlChar(std::uint32_t cp);

}  // namespace inkfold::xml
