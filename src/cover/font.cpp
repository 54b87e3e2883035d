// FreeType draws, the shaper (HarfBuzz) reads the same bytes: a built-in font
// from the program's data, an installed one from its file mapped into memory.
// FreeType is used behind a mutex per font; the shaper's font is immutable.
// Measurements use unscaled font units scaled the way a fully hinted face
// rounds them: 26.6 fixed point, rounded half away from zero, then to the
// nearest whole pixel (advances, kerning) or up to the next one (ascent,
// descent). Outlines are rendered unhinted.
#include "cover/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb.h>

#include <cstdio>
#include <cstdlib>

#include "cover/fallback.h"
#include "cover/font_data.h"

namespace inkfold::cover {

// Released in the reverse order of their making: the shaper's font and face,
// FreeType's face and library, then the bytes both read.
struct Font::Handles {
  hb_blob_t* blob = nullptr;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;
  ~Handles() {
    if (hbFont != nullptr) hb_font_destroy(hbFont);
    if (hbFace != nullptr) hb_face_destroy(hbFace);
    if (face != nullptr) FT_Done_Face(face);
    if (lib != nullptr) FT_Done_FreeType(lib);
    if (blob != nullptr) hb_blob_destroy(blob);
  }
};

Font::Font(std::unique_ptr<Handles> h) : h_(std::move(h)) {
  unitsPerEm_ = h_->face->units_per_EM;
  ascender_ = h_->face->ascender;
  descender_ = h_->face->descender;
  weight_ = (h_->face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? Weight::kBold : Weight::kRegular;
}

Font::~Font() = default;

std::unique_ptr<Font> Font::make(std::unique_ptr<Handles> h, unsigned index) {
  unsigned len = 0;
  const char* bytes = hb_blob_get_data(h->blob, &len);
  if (bytes == nullptr || FT_Init_FreeType(&h->lib) != 0) return nullptr;
  if (FT_New_Memory_Face(h->lib, reinterpret_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(len),
                         static_cast<FT_Long>(index), &h->face) != 0) {
    return nullptr;
  }
  if (!FT_IS_SCALABLE(h->face) || h->face->units_per_EM == 0) return nullptr;
  h->hbFace = hb_face_create(h->blob, index & 0xFFFFu);  // the high half names a variable font's instance
  h->hbFont = hb_font_create(h->hbFace);
  int upem = h->face->units_per_EM;
  hb_font_set_scale(h->hbFont, upem, upem);
  hb_font_make_immutable(h->hbFont);
  return std::unique_ptr<Font>(new Font(std::move(h)));
}

std::unique_ptr<Font> Font::parse(std::string_view data) {
  auto h = std::make_unique<Handles>();
  h->blob = hb_blob_create(data.data(), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  return make(std::move(h), 0);
}

std::unique_ptr<Font> Font::open(const std::string& path, unsigned index) {
  auto h = std::make_unique<Handles>();
  h->blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (h->blob == nullptr) return nullptr;
  return make(std::move(h), index);
}

unsigned Font::glyphIndex(char32_t c) const {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(h_->hbFont, c, &g) ? g : 0;
}

int Font::advanceUnits(unsigned glyph) const { return hb_font_get_glyph_h_advance(h_->hbFont, glyph); }

hb_font_t* Font::shaper() const { return h_->hbFont; }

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

int unitsToPixels(const Font& font, int size, long units) { return roundPixels(scaled26(units, font, size)); }

Face faceFor(const Font& font, int size) {
  return Face{&font, size, ceilPixels(scaled26(font.ascender(), font, size)),
              ceilPixels(scaled26(-font.descender(), font, size)), &FallbackFonts::installed()};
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
