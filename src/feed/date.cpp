// Dates as feeds write them, and the choice of entries. The date forms pages
// use are read by the extract module; RSS adds named US zones and two-digit
// years, which are rewritten into forms that reader knows.
#include <algorithm>
#include <array>

#include "extract/date.h"
#include "feed/feed.h"
#include "text/ascii.h"

namespace inkfold::feed {
namespace {

struct NamedZone {
  std::string_view name;
  int minutes;  // east of UTC
};

// The zone names of RFC 822 besides GMT and Z, which the extract reader knows.
constexpr std::array<NamedZone, 9> kZones{{{"UT", 0},
                                           {"EST", -5 * 60},
                                           {"EDT", -4 * 60},
                                           {"CST", -6 * 60},
                                           {"CDT", -5 * 60},
                                           {"MST", -7 * 60},
                                           {"MDT", -6 * 60},
                                           {"PST", -8 * 60},
                                           {"PDT", -7 * 60}}};

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text::isAsciiWhiteSpace(text[i])) ++i;
    std::size_t b = i;
    while (i < text.size() && !text::isAsciiWhiteSpace(text[i])) ++i;
    if (i > b) out.emplace_back(text.substr(b, i - b));
  }
  return out;
}

std::string numericZone(int minutes) {
  int m = std::abs(minutes);
  std::string out(1, minutes < 0 ? '-' : '+');
  for (int v : {m / 60, m % 60}) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
  }
  return out;
}

bool allDigits(std::string_view w, std::size_t n) {
  return w.size() == n && std::all_of(w.begin(), w.end(), [](char c) { return text::isAsciiDigit(c); });
}

bool isMonthName(std::string_view w) {
  constexpr std::string_view kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";
  if (w.size() < 3) return false;
  std::string m = text::lowerAscii(w.substr(0, 3));
  std::size_t at = kMonths.find(m);
  return at != std::string_view::npos && at % 3 == 0;
}

// "Tue, 19 Nov 19 10:00 EST" as "Tue, 19 Nov 2019 10:00 -0500".
std::string rfc822Normalized(std::string_view text) {
  std::vector<std::string> w = words(text);
  if (!w.empty()) {
    for (const NamedZone& z : kZones) {
      if (text::equalNoCase(w.back(), z.name)) w.back() = numericZone(z.minutes);
    }
  }
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    bool day = allDigits(w[i], 1) || allDigits(w[i], 2);
    if (day && isMonthName(w[i + 1]) && allDigits(w[i + 2], 2)) {
      int yy = (w[i + 2][0] - '0') * 10 + (w[i + 2][1] - '0');
      w[i + 2] = (yy < 50 ? "20" : "19") + w[i + 2];
    }
  }
  std::string out;
  for (const std::string& s : w) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace

std::optional<extract::Timestamp> ParseDate(std::string_view text) {
  return extract::parseLooseDate(rfc822Normalized(text));
}

std::vector<Entry> Select(std::vector<Entry> entries, std::size_t max) {
  bool dated = std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.published.has_value(); });
  if (dated) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.published->utc > b.published->utc; });
  }
  if (entries.size() > max) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(max), entries.end());
  return entries;
}

}  // namespace inkfold::feed
