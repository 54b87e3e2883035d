/*
 * Reads dates by trying one fixed form after another over a small cursor. Each form takes its
 * Cursor by value, so a failed attempt leaves the caller's position alone and the next form starts
 * at the same place. The forms pick out numbers, and build hands them to makeTimestamp.
 * parseLooseDate reads at the start of its text, while findDate, findMonthYear and dateFromPath
 * try many positions and keep only results that pass plausible.
 */
#include "extract/date.h"

#include <array>
#include <chrono>

#include "text/ascii.h"
#include "text/space.h"

namespace inkfold::extract {
namespace {

constexpr std::array<std::string_view, 12> kMonths{"january", "february", "march",     "april",
                                                    "may",     "june",     "july",      "august",
                                                    "september", "october", "november", "december"};

// A cursor over a text with the few reads the date forms need.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i >= s.size(); }
  // Gives '\0' past the end, which is neither digit nor letter, so number and word stop there
  // without bounds checks of their own.
  char peek(std::size_t k = 0) const { return i + k < s.size() ? s[i + k] : '\0'; }

  // Exactly n digits (not followed by another digit when exact).
  bool number(int n, int& out, bool exact = true) {
    // Digits are read ahead with peek, and i and out change only on success, so small can try one
    // digit after two have failed.
    int v = 0;
    for (int k = 0; k < n; ++k) {
      if (!text::isAsciiDigit(peek(static_cast<std::size_t>(k)))) return false;
      v = v * 10 + (peek(static_cast<std::size_t>(k)) - '0');
    }
    if (exact && text::isAsciiDigit(peek(static_cast<std::size_t>(n)))) return false;
    i += static_cast<std::size_t>(n);
    out = v;
    return true;
  }
  // One or two digits.
  bool small(int& out) { return number(2, out) || number(1, out); }
  bool lit(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  void spaces() {
    while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i;
  }
  std::string_view word() {
    std::size_t b = i;
    while (text::isAsciiLetter(peek())) ++i;
    return s.substr(b, i - b);
  }
};

// A month name or its three-letter (or "Sept") abbreviation, with an optional dot.
int monthOf(std::string_view w) {
  // Zero means no month. This also turns away the empty word that Cursor::word returns at a digit
  // or at the end.
  if (w.size() < 3) return 0;
  std::string lw = text::lowerAscii(w);
  for (std::size_t k = 0; k < kMonths.size(); ++k) {
    if (lw == kMonths[k] || lw == kMonths[k].substr(0, 3) || (k == 8 && lw == "sept")) return static_cast<int>(k) + 1;
  }
  return 0;
}

// A zone after a time: Z, UTC, GMT, +hh, +hhmm, +hh:mm. Absent means UTC.
bool zone(Cursor& c, int& offset) {
  offset = 0;
  std::size_t save = c.i;
  c.spaces();
  if (c.lit('Z') || c.lit('z')) return true;
  std::size_t w = c.i;
  std::string_view name = c.word();
  if (text::equalNoCase(name, "UTC") || text::equalNoCase(name, "GMT")) {
    if (c.peek() != '+' && c.peek() != '-') return true;
  } else {
    c.i = w;
  }
  char sign = c.peek();
  if (sign != '+' && sign != '-') {
    c.i = save;
    return true;
  }
  ++c.i;
  int h = 0, m = 0;
  // Not exact, because in "+0530" the minutes follow directly.
  if (!c.number(2, h, false)) return false;
  c.lit(':');
  if (!c.number(2, m)) m = 0;
  if (h > 23 || m > 59) return false;
  // Minutes east of UTC: "+0530" gives 5 * 60 + 30 = 330, and "-05:00" gives -300.
  offset = (sign == '-' ? -1 : 1) * (h * 60 + m);
  return true;
}

// hh:mm[:ss[.fff]] and a zone; all optional. False on a malformed time.
bool timeOfDay(Cursor& c, int& h, int& mi, int& s, int& offset) {
  h = mi = s = offset = 0;
  std::size_t save = c.i;
  if (!c.small(h) || !c.lit(':') || !c.number(2, mi)) {
    c.i = save;
    h = mi = 0;  // "May 2, 2024 8 min read" has no time of day
    return true;
  }
  if (c.lit(':')) {
    if (!c.number(2, s)) return false;
    if ((c.peek() == '.' || c.peek() == ',') && text::isAsciiDigit(c.peek(1))) {
      ++c.i;
      while (text::isAsciiDigit(c.peek())) ++c.i;
    }
  }
  c.spaces();
  // The word is consumed even when it is neither am nor pm. After "Z", "UTC" or "GMT" zone no
  // longer sees the name, but still gives offset 0 or reads a sign that follows.
  std::string_view ampm = c.word();
  // Hour 12 is the special case: "12:30 pm" stays 12:30 and "12:30 am" becomes 0:30, while "9:00
  // pm" becomes 21:00.
  if (text::equalNoCase(ampm, "pm") && h < 12) h += 12;
  if (text::equalNoCase(ampm, "am") && h == 12) h = 0;
  return zone(c, offset);
}

// The forms do not check the range of the numbers they read, so a month of 13 can arrive here. off
// is in minutes, as zone gives it.
std::optional<Timestamp> build(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int off = 0) {
  return makeTimestamp(y, mo, d, h, mi, s, off);
}

// 2019-11-19[T10:00[:00[.000]]][zone], also with "/" or "." between the parts.
std::optional<Timestamp> isoForm(Cursor c) {
  int y = 0, mo = 0, d = 0;
  if (!c.number(4, y, false)) return std::nullopt;
  char sep = c.peek();
  if (text::isAsciiDigit(sep)) {
    // 20191119
    if (!c.number(2, mo, false) || !c.number(2, d)) return std::nullopt;
    return build(y, mo, d);
  }
  if (sep != '-' && sep != '/' && sep != '.') return std::nullopt;
  ++c.i;
  // Both separators must be the same, so "2019-11/19" is refused.
  if (!c.small(mo) || !c.lit(sep) || !c.small(d)) return std::nullopt;
  int h = 0, mi = 0, s = 0, off = 0;
  if (c.peek() == 'T' || c.peek() == 't' || c.peek() == ' ') {
    ++c.i;
    // A space with no time after it still succeeds, with midnight. A malformed time rejects the
    // whole date here, whereas monthForm keeps the date.
    if (!timeOfDay(c, h, mi, s, off)) return std::nullopt;
  }
  return build(y, mo, d, h, mi, s, off);
}

// [Weekday,] 19 Nov[.] 2019 [10:00[:00]] [zone]   or   Nov[.] 19[th][,] 2019 ...
std::optional<Timestamp> monthForm(Cursor c) {
  std::size_t save = c.i;
  std::string_view first = c.word();
  if (!first.empty() && monthOf(first) == 0) {
    // A weekday or another word before the date.
    c.lit(',');
    c.spaces();
  } else {
    c.i = save;
  }
  int y = 0, mo = 0, d = 0;
  if (text::isAsciiDigit(c.peek())) {
    if (!c.small(d)) return std::nullopt;
    c.lit('.');
    c.spaces();
    c.lit('-');
    mo = monthOf(c.word());
    if (mo == 0) return std::nullopt;
    c.lit('.');
    c.lit(',');
    c.spaces();
    c.lit('-');
  } else {
    mo = monthOf(c.word());
    if (mo == 0) return std::nullopt;
    c.lit('.');
    c.spaces();
    // Fails on "November 2019", because small refuses a number of more than two digits; the year
    // is never split to make a day.
    if (!c.small(d)) return std::nullopt;
    std::size_t w = c.i;
    std::string_view suffix = c.word();
    if (!(suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th")) c.i = w;
    c.lit(',');
    c.spaces();
  }
  if (!c.number(4, y)) return std::nullopt;
  int h = 0, mi = 0, s = 0, off = 0;
  std::size_t beforeTime = c.i;
  c.lit(',');
  c.spaces();
  std::size_t w = c.i;
  std::string_view at = c.word();
  if (!text::equalNoCase(at, "at")) c.i = w;
  c.spaces();
  if (!timeOfDay(c, h, mi, s, off)) {
    c.i = beforeTime;
    // timeOfDay may fill fields before it fails: in "Nov 19, 2019 10:00 - 5 min read" h is 10 when
    // zone finds no digits after the "-". Clearing them leaves the plain date.
    h = mi = s = off = 0;
  }
  return build(y, mo, d, h, mi, s, off);
}

// 2019 Nov 19, as library catalogues and citation tags write dates.
std::optional<Timestamp> yearFirstForm(Cursor c) {
  int y = 0, d = 0;
  if (!c.number(4, y)) return std::nullopt;
  c.spaces();
  int mo = monthOf(c.word());
  if (mo == 0) return std::nullopt;
  c.lit('.');
  c.spaces();
  if (!c.small(d)) return std::nullopt;
  return build(y, mo, d);
}

// 19.11.2019, 11/19/2019 (the first number is the day when it cannot be a month).
std::optional<Timestamp> numericForm(Cursor c) {
  int a = 0, b = 0, y = 0;
  if (!c.small(a)) return std::nullopt;
  char sep = c.peek();
  if (sep != '.' && sep != '/') return std::nullopt;
  ++c.i;
  if (!c.small(b) || !c.lit(sep) || !c.number(4, y)) return std::nullopt;
  // Dots put the day first. With slashes the month comes first if it can: "03/04/2019" is March 4,
  // but "25/12/2019" is December 25.
  if (sep == '.') return build(y, b, a);
  return a > 12 ? build(y, b, a) : build(y, a, b);
}

}  // namespace

std::optional<Timestamp> parseLooseDate(std::string_view text) {
  Cursor c{text::trimSpace(text)};
  if (auto t = isoForm(c)) return t;
  if (auto t = monthForm(c)) return t;
  if (auto t = yearFirstForm(c)) return t;
  return numericForm(c);
}

std::optional<Timestamp> findDate(std::string_view text) {
  std::string_view s = text.substr(0, 300);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A start inside a number would let its tail pass as a date: "119.11.2019" would give 19
    // November 2019.
    bool start = i == 0 || !(text::isAsciiLetter(s[i - 1]) || text::isAsciiDigit(s[i - 1]));
    if (!start || !(text::isAsciiLetter(s[i]) || text::isAsciiDigit(s[i]))) continue;
    Cursor c{s, i};
    std::optional<Timestamp> t;
    if (text::isAsciiDigit(s[i])) {
      t = isoForm(c);
      if (!t) t = numericForm(c);
    }
    if (!t && (text::isAsciiDigit(s[i]) || monthOf(Cursor{s, i}.word()) != 0)) t = monthForm(c);
    // An implausible date does not end the search: in "Founded Nov 19, 1889. Posted Nov 20, 2019"
    // the second date is returned.
    if (t && plausible(*t)) return t;
  }
  return std::nullopt;
}

std::optional<Timestamp> findMonthYear(std::string_view text) {
  std::string_view s = text.substr(0, 300);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((i > 0 && text::isAsciiLetter(s[i - 1])) || !text::isAsciiLetter(s[i])) continue;
    Cursor c{s, i};
    int mo = monthOf(c.word()), y = 0;
    if (mo == 0) continue;
    c.lit('.');
    c.lit(',');
    c.spaces();
    // A day after the month stops the match: in "May 2, 2024" the "2" is not a four-digit year.
    if (!c.number(4, y)) continue;
    auto t = build(y, mo, 1);
    if (t && plausible(*t)) return t;
  }
  return std::nullopt;
}

std::optional<Timestamp> dateFromPath(const url::URL& u) {
  const std::vector<std::string>& segs = u.path;
  for (std::size_t k = 0; k < segs.size(); ++k) {
    Cursor c{segs[k]};
    int y = 0, mo = 0, d = 0;
    // /2019/11/19/
    if (c.number(4, y) && c.done() && k + 2 < segs.size()) {
      // The month and the day must each fill a whole segment, so "/2019/11/19-news/" does not
      // match here.
      Cursor cm{segs[k + 1]}, cd{segs[k + 2]};
      if (cm.small(mo) && cm.done() && cd.small(d) && cd.done()) {
        auto t = build(y, mo, d);
        if (t && plausible(*t)) return t;
      }
    }
    // 2019-11-19 or 20191119 at the start of a segment or after a "-" or "_".
    std::string_view seg = segs[k];
    for (std::size_t i = 0; i + 8 <= seg.size(); ++i) {
      if (i > 0 && seg[i - 1] != '-' && seg[i - 1] != '_') continue;
      Cursor ci{seg, i};
      if (!ci.number(4, y, false)) continue;
      bool dashed = ci.lit('-');
      // With dashes the month must end after two digits; without them the day's digits follow at
      // once.
      if (!ci.number(2, mo, dashed)) continue;
      if (dashed && !ci.lit('-')) continue;
      if (!ci.number(2, d)) continue;
      // The day must end the segment or meet one of these marks: "20191119.html" counts,
      // "20191119a" does not.
      if (!ci.done() && ci.peek() != '-' && ci.peek() != '_' && ci.peek() != '.' && ci.peek() != '+') continue;
      auto t = build(y, mo, d);
      if (t && plausible(*t)) return t;
    }
  }
  return std::nullopt;
}

bool plausible(const Timestamp& t) {
  using namespace std::chrono;
  if (t.zero()) return false;
  auto now = system_clock::now();
  year_month_day ymd{floor<days>(t.utc)};
  year_month_day today{floor<days>(now)};
  // Only calendar years are compared, in UTC: with the clock anywhere in 2024, dates up to 31
  // December 2025 pass.
  return ymd.year() >= year{1990} && ymd.year() <= today.year() + years{1};
}

}  // namespace inkfold::extract
