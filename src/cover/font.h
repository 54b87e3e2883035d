// The cover's two built-in faces (a regular and a bold sans-serif, compiled
// into the program) and text measured and drawn with them. Sizes are pixels
// per em; metrics and advances are whole pixels, outlines are not hinted.
// Fonts are parsed once, on first use, and are safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "assets/picture.h"

namespace inkfold::cover {

class Font {
 public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The parsed font, or nullptr when data is not a font FreeType can read.
  // data must outlive the font.
  static std::unique_ptr<Font> parse(std::string_view data);

  // Glyph index of a character (0, the missing glyph, when absent).
  unsigned glyphIndex(char32_t c) const;
  // Advance and kerning in font units; kerning is 0 without a 'kern' table.
  int advanceUnits(unsigned glyph) const;
  int kernUnits(unsigned left, unsigned right) const;

  int unitsPerEm() const { return unitsPerEm_; }
  int ascender() const { return ascender_; }    // hhea, font units
  int descender() const { return descender_; }  // hhea, font units, negative

  // Draws one glyph anti-aliased at size pixels per em with its origin at
  // (x, baseline), blending ink over the canvas; clipped to the canvas.
  void drawGlyph(assets::Gray& canvas, unsigned glyph, int size, int x, int baseline, std::uint8_t ink) const;

 private:
  struct Handles;
  explicit Font(std::unique_ptr<Handles> h);
  std::unique_ptr<Handles> h_;
  mutable std::mutex mu_;  // a FreeType face is not safe for concurrent use
  int unitsPerEm_ = 0, ascender_ = 0, descender_ = 0;
};

// A font at a size: A and D are the ascender and descender scaled and
// rounded up to whole pixels.
struct Face {
  const Font* font = nullptr;
  int size = 0;
  int ascent = 0;   // A
  int descent = 0;  // D, positive
};

Face faceFor(const Font& font, int size);

// The sum of the rounded glyph advances plus rounded kerning, in pixels.
int textWidth(const Face& face, std::u32string_view text);

// Draws text from its left edge x on the baseline in the ink's grey.
void drawText(assets::Gray& canvas, const Face& face, std::u32string_view text, int x, int baseline, std::uint8_t ink);

// The parsed font; stops the program when the built-in data does not parse.
std::unique_ptr<Font> mustParse(std::string_view data);

// The bold face (title) and the regular face (site name, subtitle, date).
const Font& titleFont();
const Font& textFont();

}  // namespace inkfold::cover
