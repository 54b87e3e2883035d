// One fontconfig configuration, loaded on the first search, and per weight and
// language the installed fonts in fontconfig's order of preference (untrimmed,
// so a face that has all of a run's characters is found even when earlier
// faces together cover them). Colour and bitmap-only faces are passed over:
// the cover draws grey outlines. libfontconfig itself is opened on the first
// search too: most covers need no font beyond the built-in ones.
#include "cover/fallback.h"

#include <fontconfig/fontconfig.h>

#include "core/library.h"

namespace inkfold::cover {

namespace {

// The functions of libfontconfig we call, each named as in fontconfig.h
// without its "Fc" prefix.
#define INKFOLD_FC_FUNCTIONS(X)                                                                                  \
  X(ConfigDestroy) X(PatternDestroy) X(FontSetDestroy) X(CharSetHasChar) X(PatternGetBool) X(PatternCreate)       \
  X(PatternAddString) X(PatternAddInteger) X(InitLoadConfigAndFonts) X(ConfigSubstitute) X(DefaultSubstitute)    \
  X(FontSort) X(PatternGetCharSet) X(PatternGetString) X(PatternGetInteger)

struct FcApi {
#define INKFOLD_FC_MEMBER(name) decltype(&::Fc##name) name = nullptr;
  INKFOLD_FC_FUNCTIONS(INKFOLD_FC_MEMBER)
#undef INKFOLD_FC_MEMBER
};

core::Result<FcApi> openFc() {
  INKFOLD_TRY(core::Library lib, core::Library::Open("libfontconfig.so.1"));
  FcApi api;
#define INKFOLD_FC_LOAD(name) INKFOLD_LIBRARY_FUNCTION(lib, api, name, Fc##name);
  INKFOLD_FC_FUNCTIONS(INKFOLD_FC_LOAD)
#undef INKFOLD_FC_LOAD
  return api;
}

// The library, or null when it cannot be opened (then no font is found).
const FcApi* fc() {
  static const core::Result<FcApi> api = openFc();
  return api ? &*api : nullptr;
}

struct FcConfigFree {
  void operator()(FcConfig* p) const noexcept { fc()->ConfigDestroy(p); }
};
struct FcPatternFree {
  void operator()(FcPattern* p) const noexcept { fc()->PatternDestroy(p); }
};
struct FcFontSetFree {
  void operator()(FcFontSet* p) const noexcept { fc()->FontSetDestroy(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternFree>;

bool hasAll(const FcCharSet* set, std::u32string_view chars) {
  for (char32_t c : chars)
    if (fc()->CharSetHasChar(set, c) == FcFalse) return false;
  return true;
}

bool drawable(const FcPattern* font) {
  FcBool outline = FcFalse, color = FcFalse;
  if (fc()->PatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || outline == FcFalse) return false;
  return fc()->PatternGetBool(font, FC_COLOR, 0, &color) != FcResultMatch || color == FcFalse;
}

FcPatternPtr request(Weight weight, std::string_view lang) {
  FcPatternPtr p(fc()->PatternCreate());
  if (!p) return p;
  fc()->PatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  fc()->PatternAddInteger(p.get(), FC_WEIGHT, weight == Weight::kBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  fc()->PatternAddInteger(p.get(), FC_SLANT, FC_SLANT_ROMAN);
  std::string tag(lang);
  if (!tag.empty()) fc()->PatternAddString(p.get(), FC_LANG, reinterpret_cast<const FcChar8*>(tag.c_str()));
  return p;
}

}  // namespace

struct FallbackFonts::Config {
  std::unique_ptr<FcConfig, FcConfigFree> fc;
};

struct FallbackFonts::Candidates {
  std::unique_ptr<FcFontSet, FcFontSetFree> fonts;  // null: fontconfig found none
};

FallbackFonts::FallbackFonts() = default;
FallbackFonts::~FallbackFonts() = default;

const FallbackFonts& FallbackFonts::installed() {
  static const FallbackFonts fonts;
  return fonts;
}

const FallbackFonts::Candidates& FallbackFonts::candidates(Weight weight, std::string_view lang) const {
  auto key = std::make_tuple(weight, std::string(lang));
  auto it = candidates_.find(key);
  if (it != candidates_.end()) return *it->second;
  if (!config_) {
    config_ = std::make_unique<Config>();
    if (fc() != nullptr) config_->fc.reset(fc()->InitLoadConfigAndFonts());
  }
  auto found = std::make_unique<Candidates>();
  FcPatternPtr pattern = config_->fc ? request(weight, lang) : nullptr;
  if (pattern) {
    fc()->ConfigSubstitute(config_->fc.get(), pattern.get(), FcMatchPattern);
    fc()->DefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    found->fonts.reset(fc()->FontSort(config_->fc.get(), pattern.get(), FcFalse, nullptr, &result));
  }
  return *candidates_.emplace(std::move(key), std::move(found)).first->second;
}

const Font* FallbackFonts::load(const std::string& file, unsigned index) const {
  auto key = std::make_tuple(file, index);
  auto it = fonts_.find(key);
  if (it == fonts_.end()) it = fonts_.emplace(std::move(key), Font::open(file, index)).first;
  return it->second.get();
}

const Font* FallbackFonts::find(Weight weight, std::string_view lang, std::u32string_view chars) const {
  std::lock_guard lock(mu_);
  const FcFontSet* set = candidates(weight, lang).fonts.get();
  if (set == nullptr || chars.empty()) return nullptr;
  for (int i = 0; i < set->nfont; ++i) {
    const FcPattern* p = set->fonts[i];
    FcCharSet* charset = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (fc()->PatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch || !hasAll(charset, chars)) continue;
    if (fc()->PatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !drawable(p)) continue;
    if (fc()->PatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch || index < 0) index = 0;
    const Font* font = load(reinterpret_cast<const char*>(file), static_cast<unsigned>(index));
    if (font == nullptr) continue;
    bool all = true;
    for (char32_t c : chars) all = all && font->has(c);
    if (all) return font;
  }
  return nullptr;
}

}  // namespace inkfold::cover
