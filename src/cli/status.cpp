/*
 * Writes messages and a redrawable progress line to one stream; Line, Progress and Clear take the
 * lock, and shown_ records whether a progress line must be erased first.
 */
#include "cli/status.h"

#include "core/format.h"

namespace inkfold::cli {

void StatusLine::Line(std::string_view line) {
  std::lock_guard lock(mu_);
  clearLocked();
  err_ << line << "\n" << std::flush;
}

void StatusLine::Progress(std::size_t done, std::size_t total, std::string_view title) {
  if (!terminal_) return;
  std::lock_guard lock(mu_);
  err_ << kClearLine << "[" << done << "/" << total << "] " << shortTitle(title, kProgressTitle) << std::flush;
  shown_ = true;
}

void StatusLine::Clear() {
  std::lock_guard lock(mu_);
  clearLocked();
}

// Needs mu_ held by the caller: std::mutex is not recursive, so locking here would deadlock Line
// and Clear.
void StatusLine::clearLocked() {
  if (!shown_) return;
  err_ << kClearLine << std::flush;
  shown_ = false;
}

std::string shortTitle(std::string_view text, std::size_t max) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    std::int32_t cp = core::decodeUtf8(text, i, len);
    if (++count > max) {
      // Drop the last character kept for the mark.
      std::size_t cut = out.size();
      while (cut > 0 && (static_cast<unsigned char>(out[cut - 1]) & 0xC0) == 0x80) --cut;
      // The loop above stops at a lead byte, so one more byte goes: "abcd" with max 3 becomes
      // "ab…".
      out.resize(cut > 0 ? cut - 1 : 0);
      return out + "\u2026";
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      out += ' ';  // invalid bytes (-1) too
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace inkfold::cli
