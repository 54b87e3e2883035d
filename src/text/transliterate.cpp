#include "text/transliterate.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "text/unicode.h"

namespace inkfold::text {

namespace {

constexpr std::string_view kLatinAscii = "Any-Latin; Latin-ASCII";

// Making the compound transliterator loads and compiles the rules of every
// script, which takes far longer than using it: it is made once. ICU does not
// promise that one transliterator may run on several threads at once, so
// calls take turns.
class Shared {
 public:
  static Shared& instance() {
    static Shared shared;
    return shared;
  }

  std::optional<std::string> run(std::string_view utf8) {
    if (!transliterator_) return std::nullopt;
    icu::UnicodeString text;
    forEachCodePoint(utf8, [&text](char32_t cp) { text.append(static_cast<UChar32>(cp)); });
    {
      std::lock_guard<std::mutex> lock(mu_);
      transliterator_->transliterate(text);
    }
    std::string out;
    return text.toUTF8String(out);
  }

 private:
  Shared() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(icu::StringPiece(kLatinAscii.data(), static_cast<int32_t>(kLatinAscii.size()))),
        UTRANS_FORWARD, status));
    if (U_SUCCESS(status)) transliterator_ = std::move(made);
  }

  std::unique_ptr<icu::Transliterator> transliterator_;  // null when ICU could not make it
  std::mutex mu_;
};

}  // namespace

std::optional<std::string> toLatinAscii(std::string_view utf8) { return Shared::instance().run(utf8); }

}  // namespace inkfold::text
