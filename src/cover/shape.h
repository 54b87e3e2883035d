// Module-internal: text as the cover measures and draws it, a line of shaped
// glyphs in visual order. A line is split into runs of one bidi level, one
// script and one font (the face's own font when it has the whole run, else a
// fallback face); each run is shaped on its own and the runs are put in the
// order they are seen, left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/picture.h"
#include "cover/font.h"

namespace inkfold::cover {

enum class Direction { kLeftToRight, kRightToLeft };

// What all lines of one text share: the base direction, from the text's first
// strong character (left to right when it has none), and the language the text
// is laid out in (line breaks, shaping, fallback fonts).
struct Paragraph {
  Direction direction = Direction::kLeftToRight;
  std::string language;
  std::vector<int> scripts;  // the scripts (UScriptCode) language is written in, from ICU's data
};

// The paragraph of text written in language (a BCP 47 tag, the article's;
// empty when unknown). Its letters may suggest a language: "ja" for any kana,
// else the first of "ko", "zh-cn", "ar", "he", "hi", "th" whose script
// appears. The paragraph's language is the given one when ICU knows the
// scripts it is written in and the suggesting script is one of them, or
// nothing suggests one (an English title in a Japanese article is laid out as
// Japanese; a Japanese title in an English one is not); otherwise the
// suggested one (empty when there is none).
Paragraph paragraphOf(std::u32string_view text, std::string_view language = {});

struct ShapedGlyph {
  const Font* font = nullptr;
  unsigned glyph = 0;        // 0: the font's missing glyph
  std::size_t cluster = 0;   // index in the line of the first character the glyph draws
  int x = 0;                 // pen position, pixels from the line's left edge
  int dx = 0, dy = 0;        // offset from the pen, pixels, dy upwards
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // left to right as drawn
  int width = 0;                    // sum of the advances, whole pixels
};

// The line shaped at the face's size as a line of paragraph.
ShapedLine shapeLine(const Face& face, const Paragraph& paragraph, std::u32string_view line);

// The width of the shaped line in pixels; without a paragraph, the text is
// its own paragraph.
int textWidth(const Face& face, const Paragraph& paragraph, std::u32string_view text);
int textWidth(const Face& face, std::u32string_view text);

// Draws a shaped line of face from its left edge x on the baseline in the ink's grey.
void drawShaped(assets::Gray& canvas, const Face& face, const ShapedLine& line, int x, int baseline, std::uint8_t ink);

// Draws the shaped text from its left edge x on the baseline in the ink's grey.
void drawText(assets::Gray& canvas, const Face& face, const Paragraph& paragraph, std::u32string_view text, int x,
              int baseline, std::uint8_t ink);
void drawText(assets::Gray& canvas, const Face& face, std::u32string_view text, int x, int baseline, std::uint8_t ink);

}  // namespace inkfold::cover
