// Internal to the kepub module: the rewrite of one content document (spans,
// wrapper divisions, styles, polyglot XHTML) and the sentence splitter it uses.
// Pure functions of their input; safe to run on several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace inkfold::kepub {

// A style element added to every content document's head.
struct ExtraStyle {
  std::string className;
  std::string text;
};

struct ContentSettings {
  std::vector<ExtraStyle> extraStyles;  // appended in this order
};

// The class name and text of the forced-hyphenation style.
extern const std::string_view kHyphenateClass;
extern const std::string_view kHyphenateStyle;

// The KEPUB form of the XHTML document doc. Fails with "parse html: %w" when
// doc cannot be parsed and "render html: %w" when the tree cannot be written.
core::Result<std::string> transformContent(std::string_view doc, const ContentSettings& settings);

// text cut into sentences: each ends after the white space that follows its
// terminal punctuation (and closing quotes), or right after a full-width
// 。！？ (and the closing quotes and brackets after it) when no space
// follows. The pieces cover text exactly;
// an empty text gives one empty sentence. Views into text.
std::vector<std::string_view> splitSentences(std::string_view text);

}  // namespace inkfold::kepub
