// What the command reads besides its arguments: the lines of an address list
// and the text of a file named by an option (-LIST, -COOKIES).
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace inkfold::cli {

// One address line of a list and its line number, counted from 1.
struct ListLine {
  int number = 0;
  std::string text;
};

// The lines of a list, white space around each trimmed, without blank lines
// and lines starting with "#". Line ends may be LF or CRLF; a UTF-8 byte
// order mark at the start is skipped.
std::vector<ListLine> listLines(std::string_view text);

// The most a list or cookie file may hold (16 MiB).
inline constexpr std::size_t kMaxInput = std::size_t{16} << 20;

// The whole of in; fails with "input/output error" when it breaks off and
// with "larger than 16 MB" past kMaxInput.
core::Result<std::string> readAll(std::istream& in);

// The whole file at path; fails with the system's reason ("No such file or
// directory", "Is a directory", ...) and with "larger than 16 MB".
core::Result<std::string> readFile(const std::string& path);

}  // namespace inkfold::cli
