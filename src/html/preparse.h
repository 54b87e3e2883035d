// Internal to the html module: everything done to markup before the HTML5
// parser sees it. A tokenizer-aware scan estimates the parser's worst-case
// cost and refuses hostile pages, and rewrites what the parser would get
// wrong: noscript content (kept raw), overflowing numeric character references,
// and, for XHTML input, start tags written in self-closing form. It also sets
// long script and style content aside, which the parser would otherwise step
// through a character at a time (half the bytes of a typical page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "html/parse.h"

namespace inkfold::html::detail {

// What the scan saw, in its own model of the parser's stack of open elements
// and list of active formatting elements (an approximation that leans high).
struct MarkupStats {
  std::size_t maxDepth = 0;       // deepest stack of open elements
  std::size_t maxFormatting = 0;  // longest list of open formatting elements
  std::size_t maxAttributes = 0;  // most attributes on one tag
  std::uint64_t rebuilt = 0;      // formatting elements the parser re-creates
  std::uint64_t work = 0;         // estimated superlinear parser work, about 1 ns a unit
};

// The limits a page must stay within; far beyond any real page.
struct MarkupLimits {
  std::size_t maxDepth = 0;
  std::size_t maxFormatting = 0;
  std::size_t maxAttributes = 0;
  std::uint64_t maxRebuilt = 0;
  // Work allowed: a fixed part and a part that grows with the input, so the
  // superlinear work stays within a few times the parser's linear work.
  std::uint64_t maxWork = 0;
  std::uint64_t maxWorkPerByte = 0;
};
const MarkupLimits& defaultLimits();

// The text to hand to the parser and what to put back into its tree.
struct PreparedSource {
  std::string_view input;     // the original text (view owned by the caller)
  std::string rewritten;      // the rewritten text, when rewrittenUsed
  bool rewrittenUsed = false;
  // Raw text set aside, as the tree holds it, indexed by the number that
  // follows marker in its placeholder: a comment in place of noscript content,
  // a text in place of long script and style content.
  std::vector<std::string> rawTexts;
  std::string marker;
  // Offset in text() of the first doctype token (gumbo does not say where the
  // doctype was, and comments may come before it); npos when there is none.
  std::size_t doctypeOffset = std::string_view::npos;
  MarkupStats stats;

  std::string_view text() const { return rewrittenUsed ? std::string_view(rewritten) : input; }
};

// Scans utf8 (valid UTF-8, BOM removed) and fills out. Fails with
// ErrTooComplex, saying which limit was passed, when the page exceeds limits.
core::Result<void> prepareSource(std::string_view utf8, ParseMode mode, const MarkupLimits& limits,
                                 PreparedSource& out);

// s with every invalid sequence replaced by U+FFFD: a lead byte with the
// continuation bytes that follow it (up to its length) counts as one.
std::string repairUtf8(std::string_view s);

}  // namespace inkfold::html::detail
