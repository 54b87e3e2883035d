// The command-line grammar: single- or double-dash options, "=" values,
// "--" and the first non-option ending the options, Go-style switch values.
// A text option takes the next argument whatever it looks like ("-LIST -");
// -URL may be repeated and keeps every value, any other option repeated keeps
// its last value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace inkfold::cli {

struct Flags {
  std::vector<std::string> urls;  // every -URL, in order
  std::string save;               // -SAVE
  // The options of a book of several articles; nullopt when not given.
  std::optional<std::string> list;     // -LIST: a file of addresses, "-" for standard input
  std::optional<std::string> title;    // -TITLE
  std::optional<std::string> max;      // -MAX, as written (checked by the command)
  std::optional<std::string> cookies;  // -COOKIES: a cookie file
  bool force = false;
  bool kepub = false;
  bool local = false;
  bool version = false;
  bool help = false;               // -h or -help: print usage, succeed
  std::vector<std::string> rest;   // left-over arguments
};

// Scans args (without the program name). Fails with the one line to print
// before the usage text: "bad flag syntax: %s", "flag provided but not
// defined: -%s", "flag needs an argument: -%s" or "invalid boolean value %q
// for -%s: parse error". A help request stops the scan and sets help.
core::Result<Flags> parseFlags(const std::vector<std::string>& args);

}  // namespace inkfold::cli
