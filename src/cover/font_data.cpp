// The two font files are copied into the object file by the assembler at
// build time (the paths come from the build); they are not read at run time.
#include "cover/font_data.h"

#define INKFOLD_FONT_BLOB(name, path)        \
  ".pushsection .rodata\n"                   \
  ".balign 16\n"                             \
  ".hidden " #name "_start\n"                \
  ".hidden " #name "_end\n"                  \
  #name "_start:\n"                          \
  ".incbin \"" path "\"\n"                   \
  #name "_end:\n"                            \
  ".popsection\n"

asm(INKFOLD_FONT_BLOB(inkfold_font_regular, INKFOLD_FONT_REGULAR_PATH)
        INKFOLD_FONT_BLOB(inkfold_font_bold, INKFOLD_FONT_BOLD_PATH));

extern "C" {
[[gnu::visibility("hidden")]] extern const char inkfold_font_regular_start[];
[[gnu::visibility("hidden")]] extern const char inkfold_font_regular_end[];
[[gnu::visibility("hidden")]] extern const char inkfold_font_bold_start[];
[[gnu::visibility("hidden")]] extern const char inkfold_font_bold_end[];
}

namespace inkfold::cover {

std::string_view regularFontData() {
  return {inkfold_font_regular_start, static_cast<std::size_t>(inkfold_font_regular_end - inkfold_font_regular_start)};
}

std::string_view boldFontData() {
  return {inkfold_font_bold_start, static_cast<std::size_t>(inkfold_font_bold_end - inkfold_font_bold_start)};
}

}  // namespace inkfold::cover
