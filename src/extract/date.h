// Reading publication dates as pages write them: ISO and RFC forms in meta
// tags and attributes, English month-name forms in visible text, and date
// paths in addresses. Internal to the article module.
#pragma once

#include <optional>
#include <string_view>

#include "extract/timestamp.h"
#include "url/url.h"

namespace inkfold::extract {

// A date (and time, and zone) at the start of text: "2019-11-19",
// "2019-11-19T10:00:00.000+01:00", "2019-11-19 10:00:00 -0500", "20191119",
// "2019/11/19", "Tue, 19 Nov 2019 10:00:00 GMT", "November 19, 2019",
// "19 November 2019", "2019 Nov 19". Times without a zone are taken as UTC.
// nullopt when nothing there reads as a date that exists.
std::optional<Timestamp> parseLooseDate(std::string_view text);

// The first date anywhere in a short visible text ("Posted on Nov. 19, 2019
// at 9:00"); only the first 300 bytes are looked at.
std::optional<Timestamp> findDate(std::string_view text);

// The first month and year in a short visible text with no day to them
// ("Last updated: June 2022", "November 2015"), as the first of that month;
// only the first 300 bytes are looked at.
std::optional<Timestamp> findMonthYear(std::string_view text);

// A date written into the address's path: /2019/11/19/, /2019-11-19-,
// /20191119/.
std::optional<Timestamp> dateFromPath(const url::URL& u);

// True for dates a web page can plausibly carry: from 1990 to a year ahead
// of the clock.
bool plausible(const Timestamp& t);

}  // namespace inkfold::extract
