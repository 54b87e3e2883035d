// Internal to the fetch module: the pieces of Fetch and Explain that its
// tests check one by one.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "fetch/fetch.h"

namespace inkfold::fetch {

// Whole seconds (zero or more) of a Retry-After value; 0 for anything else
// (a date, a negative number, junk, empty). Huge numbers saturate.
Pause parseRetryAfter(std::string_view value);

// The first error in err's chain that can tell says it is a time-out.
bool isTimeout(const core::Error& err);
// err's chain holds the operating system's connection-refused error.
bool isRefused(const core::Error& err);
// host, or "the server" when it is empty.
std::string orServer(std::string_view host);

}  // namespace inkfold::fetch
