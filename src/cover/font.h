// The cover's fonts: two built-in faces (a regular and a bold sans-serif,
// compiled into the program) and the installed faces that fallback.h finds
// for characters those lack. Sizes are pixels per em; metrics and advances
// are whole pixels, outlines are not hinted. Shaping and measuring text is
// shape.h's. Fonts are parsed once and are safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "assets/picture.h"

struct hb_font_t;

namespace inkfold::cover {

enum class Weight { kRegular, kBold };

class Font {
 public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The parsed font, or nullptr when data is not a scalable font FreeType and
  // the shaper can read. data must outlive the font.
  static std::unique_ptr<Font> parse(std::string_view data);
  // Face number index of the font file at path, mapped into memory; nullptr
  // when the file cannot be read or holds no such scalable face.
  static std::unique_ptr<Font> open(const std::string& path, unsigned index);

  // Glyph index of a character (0, the missing glyph, when absent).
  unsigned glyphIndex(char32_t c) const;
  bool has(char32_t c) const { return glyphIndex(c) != 0; }
  // Advance in font units, as the font's metrics give it.
  int advanceUnits(unsigned glyph) const;

  int unitsPerEm() const { return unitsPerEm_; }
  int ascender() const { return ascender_; }    // hhea, font units
  int descender() const { return descender_; }  // hhea, font units, negative
  Weight weight() const { return weight_; }

  // The shaper's view of the font, at a scale of one unit per font unit.
  // Immutable: shaping with it needs no lock.
  hb_font_t* shaper() const;

  // Draws one glyph anti-aliased at size pixels per em with its origin at
  // (x, baseline), blending ink over the canvas; clipped to the canvas.
  void drawGlyph(assets::Gray& canvas, unsigned glyph, int size, int x, int baseline, std::uint8_t ink) const;

 private:
  struct Handles;
  explicit Font(std::unique_ptr<Handles> h);
  static std::unique_ptr<Font> make(std::unique_ptr<Handles> h, unsigned index);
  std::unique_ptr<Handles> h_;
  mutable std::mutex mu_;  // a FreeType face is not safe for concurrent use
  int unitsPerEm_ = 0, ascender_ = 0, descender_ = 0;
  Weight weight_ = Weight::kRegular;
};

class FallbackFonts;

// A font at a size: A and D are the ascender and descender scaled and
// rounded up to whole pixels. Characters the font lacks come from fallback
// (nullptr: none, they draw as the font's missing glyph).
struct Face {
  const Font* font = nullptr;
  int size = 0;
  int ascent = 0;   // A
  int descent = 0;  // D, positive
  const FallbackFonts* fallback = nullptr;
};

// The font at size, with the installed fonts as its fallback.
Face faceFor(const Font& font, int size);

// x font units of font at size pixels per em, rounded to whole pixels the
// way a fully hinted face rounds advances and kerning.
int unitsToPixels(const Font& font, int size, long units);

// The parsed font; stops the program when the built-in data does not parse.
std::unique_ptr<Font> mustParse(std::string_view data);

// The bold face (title) and the regular face (site name, subtitle, date).
const Font& titleFont();
const Font& textFont();

}  // namespace inkfold::cover
