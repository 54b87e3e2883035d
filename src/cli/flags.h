// The command-line grammar: single- or double-dash options, "=" values,
// "--" and the first non-option ending the options, Go-style switch values.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace inkfold::cli {

struct Flags {
  std::string url;   // -URL
  std::string save;  // -SAVE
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
