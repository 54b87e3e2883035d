/*
 * Steps through text by the lengths decodeUtf8 reports, stopping at its first negative result;
 * empty text passes.
 */
#include "check.h"

#include "core/format.h"

namespace inkfold::fuzz {

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    if (core::decodeUtf8(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

}  // namespace inkfold::fuzz
