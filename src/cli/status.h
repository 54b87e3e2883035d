// Standard error shared by the threads of a run: each line written whole
// under one lock, and on a terminal a progress line ("[3/10] Title") that
// is overwritten in place and cleared before any other line and at the end.
#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace inkfold::cli {

// Erases the terminal line the cursor is on and goes back to its start.
inline constexpr std::string_view kClearLine = "\r\x1b[K";
// The most characters of a title a progress line shows.
inline constexpr std::size_t kProgressTitle = 60;

class StatusLine {
 public:
  // terminal: err is a terminal, so the progress line is shown; otherwise
  // Progress writes nothing.
  StatusLine(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  ~StatusLine() { Clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Writes line and a line end, after clearing the progress line; flushed.
  void Line(std::string_view line);
  // Shows "[done/total] title" in place of the last progress line, the title
  // cut to kProgressTitle characters ("…" marks the cut).
  void Progress(std::size_t done, std::size_t total, std::string_view title);
  // Clears the progress line, if one is shown.
  void Clear();

 private:
  void clearLocked();

  std::mutex mu_;
  std::ostream& err_;
  const bool terminal_;
  bool shown_ = false;
};

// text cut to at most max characters (code points), the last of them "…"
// when it was longer; control characters become spaces.
std::string shortTitle(std::string_view text, std::size_t max);

}  // namespace inkfold::cli
