// The TrueType data of the cover's two faces, compiled into the program.
#pragma once

#include <string_view>

namespace inkfold::cover {

std::string_view regularFontData();
std::string_view boldFontData();

}  // namespace inkfold::cover
