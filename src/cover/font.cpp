// FreeType behind a mutex per font. Measurements use unscaled font units
// scaled the way a fully hinted face rounds them: 26.6 fixed point, rounded
// half away from zero, then to the nearest whole pixel (advances, kerning) or
// up to the next one (ascent, descent). Outlines are rendered unhinted.
#include "cover/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cover/font_data.h"

namespace inkfold::cover {

struct Font::Handles {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Handles() {
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

Font::Font(std::unique_ptr<Handles> h) : h_(std::move(h)) {
  unitsPerEm_ = h_->face->units_per_EM;
  ascender_ = h_->face->ascender;
  descender_ = h_->face->descender;
}

Font::~Font() = default;

std::unique_ptr<Font> Font::parse(std::string_view data) {
  auto h = std::make_unique<Handles>();
  if (FT_Init_FreeType(&h->lib) != 0) return nullptr;
  if (FT_New_Memory_Face(h->lib, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()), 0,
                         &h->face) != 0) {
    return nullptr;
  }
  if (!FT_IS_SCALABLE(h->face) || h->face->units_per_EM == 0) return nullptr;
  return std::unique_ptr<Font>(new Font(std::move(h)));
}

unsigned Font::glyphIndex(char32_t c) const {
  std::lock_guard lock(mu_);
  return FT_Get_Char_Index(h_->face, c);
}

int Font::advanceUnits(unsigned glyph) const {
  std::lock_guard lock(mu_);
  FT_Fixed adv = 0;
  if (FT_Get_Advance(h_->face, glyph, FT_LOAD_NO_SCALE, &adv) != 0) return 0;
  return static_cast<int>(adv);
}

int Font::kernUnits(unsigned left, unsigned right) const {
  std::lock_guard lock(mu_);
  if (!FT_HAS_KERNING(h_->face)) return 0;
  FT_Vector k{};
  if (FT_Get_Kerning(h_->face, left, right, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return static_cast<int>(k.x);
}

void Font::drawGlyph(assets::Gray& canvas, unsigned glyph, int size, int x, int baseline, std::uint8_t ink) const {
  std::lock_guard lock(mu_);
  FT_Face f = h_->face;
  if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size)) != 0) return;
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = f->glyph->bitmap;
  int left = x + f->glyph->bitmap_left, top = baseline - f->glyph->bitmap_top;
  for (int r = 0; r < static_cast<int>(bm.rows); ++r) {
    int y = top + r;
    if (y < 0 || y >= canvas.height) continue;
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    std::uint8_t* dst = canvas.pix.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width);
    for (int c = 0; c < static_cast<int>(bm.width); ++c) {
      int cx = left + c;
      unsigned a = src[c];
      if (cx < 0 || cx >= canvas.width || a == 0) continue;
      dst[cx] = static_cast<std::uint8_t>((dst[cx] * (255 - a) + ink * a + 127) / 255);
    }
  }
}

namespace {

// x font units at size pixels per em, in 26.6 fixed point.
long scaled26(long units, const Font& font, int size) {
  long x = units * size * 64;
  long half = font.unitsPerEm() / 2;
  return (x >= 0 ? x + half : x - half) / font.unitsPerEm();
}

int roundPixels(long v26) { return static_cast<int>((v26 + 32) >> 6); }
int ceilPixels(long v26) { return static_cast<int>((v26 + 63) >> 6); }

}  // namespace

Face faceFor(const Font& font, int size) {
  return Face{&font, size, ceilPixels(scaled26(font.ascender(), font, size)),
              ceilPixels(scaled26(-font.descender(), font, size))};
}

int textWidth(const Face& face, std::u32string_view text) {
  int width = 0;
  unsigned prev = 0;
  bool first = true;
  for (char32_t c : text) {
    unsigned g = face.font->glyphIndex(c);
    if (!first) width += roundPixels(scaled26(face.font->kernUnits(prev, g), *face.font, face.size));
    width += roundPixels(scaled26(face.font->advanceUnits(g), *face.font, face.size));
    prev = g;
    first = false;
  }
  return width;
}

void drawText(assets::Gray& canvas, const Face& face, std::u32string_view text, int x, int baseline, std::uint8_t ink) {
  unsigned prev = 0;
  bool first = true;
  for (char32_t c : text) {
    unsigned g = face.font->glyphIndex(c);
    if (!first) x += roundPixels(scaled26(face.font->kernUnits(prev, g), *face.font, face.size));
    face.font->drawGlyph(canvas, g, face.size, x, baseline, ink);
    x += roundPixels(scaled26(face.font->advanceUnits(g), *face.font, face.size));
    prev = g;
    first = false;
  }
}

std::unique_ptr<Font> mustParse(std::string_view data) {
  std::unique_ptr<Font> font = Font::parse(data);
  if (!font) {
    std::fputs("inkfold: a built-in cover font does not parse; the program is broken\n", stderr);
    std::abort();
  }
  return font;
}

const Font& titleFont() {
  static const std::unique_ptr<Font> font = mustParse(boldFontData());
  return *font;
}

const Font& textFont() {
  static const std::unique_ptr<Font> font = mustParse(regularFontData());
  return *font;
}

}  // namespace inkfold::cover
