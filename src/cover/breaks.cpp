// ICU works on UTF-16: the text is converted once and each boundary ICU
// reports is mapped back to a character offset.
#include "cover/breaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "text/unicode.h"

namespace inkfold::cover {

namespace {

enum class Unit { kLine, kGrapheme };

std::unique_ptr<icu::BreakIterator> breaker(Unit unit, std::string_view language) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(language, status);
  if (U_FAILURE(status) || locale.isBogus()) {
    status = U_ZERO_ERROR;
    locale = icu::Locale::getRoot();
  }
  std::unique_ptr<icu::BreakIterator> it(unit == Unit::kLine ? icu::BreakIterator::createLineInstance(locale, status)
                                                            : icu::BreakIterator::createCharacterInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  return it;
}

// The boundaries ICU finds after the start, as character offsets; empty when
// it cannot make its breaker.
std::vector<std::size_t> boundaries(Unit unit, std::u32string_view text, std::string_view language) {
  std::unique_ptr<icu::BreakIterator> it = breaker(unit, language);
  if (!it) return {};
  icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                                       static_cast<int32_t>(text.size()));
  std::vector<std::size_t> charAt(static_cast<std::size_t>(u.length()) + 1, 0);  // UTF-16 offset → character offset
  std::size_t n = 0;
  for (int32_t i = 0; i < u.length(); ++n) {
    for (int32_t next = u.moveIndex32(i, 1); i < next; ++i) charAt[static_cast<std::size_t>(i)] = n;
  }
  charAt.back() = text.size();
  it->setText(u);
  std::vector<std::size_t> out;
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    out.push_back(charAt[static_cast<std::size_t>(b)]);
  }
  return out;
}

bool isKorean(std::string_view language) { return language == "ko" || language.starts_with("ko-"); }

bool isLetterOrDigit(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }

}  // namespace

std::vector<std::size_t> lineBreaks(std::u32string_view text, std::string_view language) {
  std::vector<std::size_t> out = boundaries(Unit::kLine, text, language);
  if (!out.empty() && isKorean(language)) {
    // Korean is set with spaces between words and broken there: ICU's rules
    // also allow a break between any two syllables, which splits words.
    std::erase_if(out, [&](std::size_t b) {
      return b > 0 && b < text.size() && isLetterOrDigit(text[b - 1]) && isLetterOrDigit(text[b]);
    });
  }
  if (!out.empty() || text.empty()) return out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text::isUnicodeSpace(text[i - 1]) && !text::isUnicodeSpace(text[i])) {
      out.push_back(i);
    }
  }
  out.push_back(text.size());
  return out;
}

std::vector<std::size_t> graphemeBreaks(std::u32string_view text) {
  std::vector<std::size_t> out{0};
  std::vector<std::size_t> found = boundaries(Unit::kGrapheme, text, "");
  if (found.empty()) {
    for (std::size_t i = 1; i <= text.size(); ++i) out.push_back(i);
  } else {
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace inkfold::cover
