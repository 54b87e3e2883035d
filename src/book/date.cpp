// The display date. ICU formats a day given as an instant, in a time zone: the
// day is handed over as its midnight in GMT and formatted in GMT, so no zone
// of the machine's can move it to the day before or after.
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "book/book.h"
#include "core/format.h"
#include "text/ascii.h"

namespace inkfold::book {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// A year as four digits (0476), as the byline and the cover show it.
std::string fourDigits(int year) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", year);
  return buf;
}

// "5 March 2024".
std::string englishDate(std::chrono::year_month_day day) {
  return core::format("%d %s %s", {static_cast<unsigned>(day.day()), kMonths[static_cast<unsigned>(day.month()) - 1],
                                   fourDigits(static_cast<int>(day.year()))});
}

bool isEnglish(std::string_view language) {
  return text::startsWithNoCase(language, "en") &&
         (language.size() == 2 || language[2] == '-' || language[2] == '_');
}

// The formatter's calendar without the switch to the Julian calendar in 1582,
// so that a day before it is the same day as in std::chrono.
void prolepticGregorian(icu::DateFormat& format) {
  std::unique_ptr<icu::Calendar> calendar(format.getCalendar()->clone());
  if (calendar == nullptr) return;
  if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) {
    UErrorCode status = U_ZERO_ERROR;
    gregorian->setGregorianChange(U_DATE_MIN, status);
    if (U_FAILURE(status)) return;
  }
  format.adoptCalendar(calendar.release());
}

// ICU's long date format of language, in GMT; nullptr when the tag does not
// parse or ICU has no data for its language (it would fall back to the
// machine's default locale or the root locale).
std::unique_ptr<icu::DateFormat> longFormat(std::string_view language) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale =
      icu::Locale::forLanguageTag(icu::StringPiece(language.data(), static_cast<int32_t>(language.size())), status);
  if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0') return nullptr;
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
  if (format == nullptr) return nullptr;
  icu::Locale found = format->getLocale(ULOC_VALID_LOCALE, status);
  if (U_FAILURE(status) || std::strcmp(found.getLanguage(), locale.getLanguage()) != 0) return nullptr;
  prolepticGregorian(*format);
  format->setTimeZone(*icu::TimeZone::getGMT());
  return format;
}

}  // namespace

std::string DisplayDate(const article::Timestamp& time, std::string_view language) {
  if (time.zero()) return "";
  auto day = std::chrono::floor<std::chrono::days>(time.local());
  if (isEnglish(language)) return englishDate(std::chrono::year_month_day{day});
  std::unique_ptr<icu::DateFormat> format = longFormat(language);
  if (format == nullptr) return englishDate(std::chrono::year_month_day{day});
  const UDate midnight = static_cast<UDate>(day.time_since_epoch().count()) * U_MILLIS_PER_DAY;
  icu::UnicodeString text;
  format->format(midnight, text);
  std::string out;
  return text.toUTF8String(out);
}

}  // namespace inkfold::book
