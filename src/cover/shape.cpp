// Bidi levels and the visual order come from FriBidi, scripts from ICU,
// glyphs and their positions from HarfBuzz. Each run is shaped with the whole
// line as context, so letters join across a change of font. Advances are
// rounded glyph by glyph (see advancePixels), as a hinted face would round
// them, so glyphs stand on whole pixels.
#include "cover/shape.h"

#include <fribidi.h>
#include <hb.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <utility>

#include "cover/fallback.h"

namespace inkfold::cover {

namespace {

struct HbBufferFree {
  void operator()(hb_buffer_t* p) const noexcept { hb_buffer_destroy(p); }
};

// Characters of one level, one script and one font, [start, end) in the line.
struct Run {
  std::size_t start = 0, end = 0;
  FriBidiLevel level = 0;
  UScriptCode script = USCRIPT_COMMON;
  const Font* font = nullptr;
  std::size_t firstSeen = 0;  // the smallest visual position of its characters
};

bool isKana(UScriptCode s) { return s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA; }

bool isCjk(UScriptCode s) { return s == USCRIPT_HAN || s == USCRIPT_HANGUL || s == USCRIPT_BOPOMOFO || isKana(s); }

UScriptCode scriptOf(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_FAILURE(status) ? USCRIPT_COMMON : s;
}

// The language a script's letters suggest on their own.
std::string_view languageOfScript(UScriptCode s) {
  switch (s) {
    case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA: return "ja";
    case USCRIPT_HANGUL: return "ko";
    case USCRIPT_HAN: case USCRIPT_BOPOMOFO: return "zh-cn";
    case USCRIPT_ARABIC: return "ar";
    case USCRIPT_HEBREW: return "he";
    case USCRIPT_DEVANAGARI: return "hi";
    case USCRIPT_THAI: return "th";
    default: return "";
  }
}

// The scripts a language (a BCP 47 tag) is written in; none for an empty or
// unreadable tag. ICU names Japanese as kana and Han, Korean as Hangul and Han.
std::vector<int> scriptsOf(std::string_view language) {
  if (language.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale =
      icu::Locale::forLanguageTag(icu::StringPiece(language.data(), static_cast<int32_t>(language.size())), status);
  if (U_FAILURE(status) || locale.isBogus()) return {};
  std::array<UScriptCode, 8> codes{};
  int32_t n = uscript_getCode(locale.getName(), codes.data(), static_cast<int32_t>(codes.size()), &status);
  if (U_FAILURE(status)) return {};
  return std::vector<int>(codes.begin(), codes.begin() + std::clamp<int32_t>(n, 0, codes.size()));
}

bool writes(const Paragraph& paragraph, UScriptCode s) {
  return std::find(paragraph.scripts.begin(), paragraph.scripts.end(), s) != paragraph.scripts.end();
}

// The CJK language of a paragraph, in the form fontconfig knows: "ja", "ko",
// "zh-tw" or "zh-hk" for traditional Chinese, "zh-cn" for other Chinese;
// empty for any other language.
std::string_view cjkLanguage(std::string_view language) {
  std::string_view primary = language.substr(0, language.find_first_of("-_"));
  if (primary == "ja" || primary == "ko") return primary;
  if (primary != "zh") return "";
  auto has = [&](std::string_view part) { return language.find(part) != std::string_view::npos; };
  if (has("-HK") || has("-MO") || has("-hk") || has("-mo")) return "zh-hk";
  if (has("-Hant") || has("-TW") || has("-tw")) return "zh-tw";
  return "zh-cn";
}

// The language a run of script is shaped in and its fallback face chosen for:
// CJK characters take the paragraph's CJK language (Japanese forms in a
// Japanese title); other scripts the paragraph's language when it is written
// in them, else the language the script suggests.
std::string_view languageFor(UScriptCode s, const Paragraph& paragraph) {
  if (isCjk(s)) {
    std::string_view cjk = cjkLanguage(paragraph.language);
    if (!cjk.empty()) return cjk;
  } else if (writes(paragraph, s)) {
    return paragraph.language;
  }
  return languageOfScript(s);
}

// The first script whose letters suggest a language, and that language: any
// kana suggests Japanese; Common when nothing does.
std::pair<UScriptCode, std::string_view> suggested(std::u32string_view text) {
  for (char32_t c : text) {
    if (isKana(scriptOf(c))) return {scriptOf(c), "ja"};
  }
  for (char32_t c : text) {
    std::string_view language = languageOfScript(scriptOf(c));
    if (!language.empty()) return {scriptOf(c), language};
  }
  return {USCRIPT_COMMON, ""};
}

// The script of each character; Common and Inherited ones (spaces,
// punctuation, digits, marks) take the script before them, or at the start
// the first one after them.
std::vector<UScriptCode> scripts(std::u32string_view text) {
  std::vector<UScriptCode> out(text.size(), USCRIPT_COMMON);
  UScriptCode last = USCRIPT_COMMON;
  std::size_t firstReal = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    UScriptCode s = scriptOf(text[i]);
    if (s != USCRIPT_COMMON && s != USCRIPT_INHERITED) {
      last = s;
      firstReal = std::min(firstReal, i);
    }
    out[i] = last;
  }
  if (firstReal < text.size()) std::fill_n(out.begin(), firstReal, out[firstReal]);
  return out;
}

bool ignorable(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }

bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

// The characters a font must have to draw text: all but the invisible ones.
std::u32string needed(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text)
    if (!ignorable(c)) out.push_back(c);
  return out;
}

// The face's font when it has every character, else the first fallback face
// that has them all; nullptr when none does.
const Font* fontFor(const Face& face, std::string_view language, std::u32string_view chars) {
  if (std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return face.font->has(c); })) return face.font;
  return face.fallback != nullptr ? face.fallback->find(face.font->weight(), language, chars) : nullptr;
}

// The font of each character. A run of one script keeps one font when one
// has all of it (letters stay joined and alike); otherwise each character
// takes the first that has it, invisible ones and marks staying with the
// character before them. A character no font has gets the face's font, which
// draws its missing glyph.
std::vector<const Font*> fonts(const Face& face, const Paragraph& paragraph, std::u32string_view text,
                               const std::vector<UScriptCode>& script) {
  std::vector<const Font*> out(text.size(), face.font);
  for (std::size_t start = 0, end = 0; start < text.size(); start = end) {
    end = start + 1;
    while (end < text.size() && script[end] == script[start]) ++end;
    std::string_view language = languageFor(script[start], paragraph);
    std::u32string_view run = text.substr(start, end - start);
    if (const Font* all = fontFor(face, language, needed(run))) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(end), all);
      continue;
    }
    for (std::size_t i = start; i < end; ++i) {
      char32_t c = text[i];
      if (i > start && (ignorable(c) || (isMark(c) && out[i - 1]->has(c)))) {
        out[i] = out[i - 1];
      } else if (!ignorable(c)) {
        const Font* one = fontFor(face, language, std::u32string(1, c));
        out[i] = one != nullptr ? one : face.font;
      }
    }
  }
  return out;
}

// The resolved level of each character (after the line's trailing spaces are
// reset to the paragraph's), and each character's visual position.
struct Bidi {
  std::vector<FriBidiLevel> levels;
  std::vector<std::size_t> position;
};

Bidi bidi(std::u32string_view text, Direction direction) {
  auto n = static_cast<FriBidiStrIndex>(text.size());
  FriBidiLevel base = direction == Direction::kRightToLeft ? 1 : 0;
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiStrIndex> map(text.size());
  std::iota(map.begin(), map.end(), 0);
  Bidi out{std::vector<FriBidiLevel>(text.size(), base), std::vector<std::size_t>(text.size())};
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  FriBidiParType dir = base == 1 ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, out.levels.data()) == 0 ||
      fribidi_reorder_line(0, types.data(), n, 0, dir, out.levels.data(), nullptr, map.data()) == 0) {
    // Only when FriBidi runs out of memory: the line in the paragraph's direction.
    std::fill(out.levels.begin(), out.levels.end(), base);
    std::iota(map.begin(), map.end(), 0);
    if (base == 1) std::reverse(map.begin(), map.end());
  }
  for (std::size_t v = 0; v < map.size(); ++v) out.position[static_cast<std::size_t>(map[v])] = v;
  return out;
}

// The line's runs in visual order, left to right.
std::vector<Run> runs(const Face& face, const Paragraph& paragraph, std::u32string_view text) {
  Bidi order = bidi(text, paragraph.direction);
  std::vector<UScriptCode> script = scripts(text);
  std::vector<const Font*> font = fonts(face, paragraph, text, script);
  std::vector<Run> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (out.empty() || out.back().level != order.levels[i] || out.back().script != script[i] || out.back().font != font[i]) {
      out.push_back(Run{i, i, order.levels[i], script[i], font[i], order.position[i]});
    }
    out.back().end = i + 1;
    out.back().firstSeen = std::min(out.back().firstSeen, order.position[i]);
  }
  std::sort(out.begin(), out.end(), [](const Run& a, const Run& b) { return a.firstSeen < b.firstSeen; });
  return out;
}

// A glyph's advance in whole pixels: its own advance and the shaper's change
// to it (kerning) each rounded, as the fonts' unshaped metrics were; a glyph
// the shaper gives no advance (a mark, an invisible character) takes none.
int advancePixels(const Font& font, int size, unsigned glyph, hb_position_t shaped) {
  if (shaped == 0) return 0;
  int own = font.advanceUnits(glyph);
  return unitsToPixels(font, size, own) + unitsToPixels(font, size, shaped - own);
}

void shapeRun(const Face& face, const Paragraph& paragraph, std::u32string_view text, const Run& run, ShapedLine& line) {
  std::unique_ptr<hb_buffer_t, HbBufferFree> buf(hb_buffer_create());
  hb_buffer_add_utf32(buf.get(), reinterpret_cast<const std::uint32_t*>(text.data()), static_cast<int>(text.size()),
                      static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
  hb_buffer_set_direction(buf.get(), run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buf.get(), hb_script_from_string(uscript_getShortName(run.script), -1));
  std::string_view language = languageFor(run.script, paragraph);
  hb_buffer_set_language(buf.get(), hb_language_from_string(language.data(), static_cast<int>(language.size())));
  // Latin, Greek and Cyrillic keep each letter its own glyph: their
  // ligatures (fi, fl, ffl) are optional, and a title drawn without them
  // stays as the covers were drawn before shaping.
  hb_feature_t noLigatures{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
  bool plain = run.script == USCRIPT_LATIN || run.script == USCRIPT_GREEK || run.script == USCRIPT_CYRILLIC;
  hb_shape(run.font->shaper(), buf.get(), plain ? &noLigatures : nullptr, plain ? 1 : 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf.get(), &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf.get(), &n);
  const Font& font = *run.font;
  for (unsigned i = 0; i < n; ++i) {
    line.glyphs.push_back(ShapedGlyph{&font, info[i].codepoint, info[i].cluster, line.width,
                                      unitsToPixels(font, face.size, pos[i].x_offset),
                                      unitsToPixels(font, face.size, pos[i].y_offset)});
    line.width += advancePixels(font, face.size, info[i].codepoint, pos[i].x_advance);
  }
}

}  // namespace

Paragraph paragraphOf(std::u32string_view text, std::string_view language) {
  Paragraph p;
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(chars.size()), types.data());
  if (fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size())) == FRIBIDI_PAR_RTL) {
    p.direction = Direction::kRightToLeft;
  }
  auto [script, guess] = suggested(text);
  std::vector<int> scripts = scriptsOf(language);
  bool written = std::find(scripts.begin(), scripts.end(), script) != scripts.end();
  if (!scripts.empty() && (guess.empty() || written)) {
    p.language = language;
    p.scripts = std::move(scripts);
  } else {
    p.language = guess;
    p.scripts = scriptsOf(guess);
  }
  return p;
}

ShapedLine shapeLine(const Face& face, const Paragraph& paragraph, std::u32string_view line) {
  ShapedLine out;
  for (const Run& run : runs(face, paragraph, line)) shapeRun(face, paragraph, line, run, out);
  return out;
}

int textWidth(const Face& face, const Paragraph& paragraph, std::u32string_view text) {
  return shapeLine(face, paragraph, text).width;
}

int textWidth(const Face& face, std::u32string_view text) { return textWidth(face, paragraphOf(text), text); }

void drawShaped(assets::Gray& canvas, const Face& face, const ShapedLine& line, int x, int baseline, std::uint8_t ink) {
  for (const ShapedGlyph& g : line.glyphs) {
    g.font->drawGlyph(canvas, g.glyph, face.size, x + g.x + g.dx, baseline - g.dy, ink);
  }
}

void drawText(assets::Gray& canvas, const Face& face, const Paragraph& paragraph, std::u32string_view text, int x,
              int baseline, std::uint8_t ink) {
  drawShaped(canvas, face, shapeLine(face, paragraph, text), x, baseline, ink);
}

void drawText(assets::Gray& canvas, const Face& face, std::u32string_view text, int x, int baseline, std::uint8_t ink) {
  drawText(canvas, face, paragraphOf(text), text, x, baseline, ink);
}

}  // namespace inkfold::cover
