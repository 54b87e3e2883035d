// The sentence splitter of KEPUB content: the pieces must cover the text
// exactly, in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "kepub/content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pieces = inkfold::kepub::splitSentences(text);
  if (text.empty()) {
    FUZZ_CHECK(pieces.size() == 1 && pieces[0].empty());
    return 0;
  }
  FUZZ_CHECK(!pieces.empty());
  const char* next = text.data();
  std::size_t total = 0;
  for (auto piece : pieces) {
    FUZZ_CHECK(piece.data() == next);
    FUZZ_CHECK(!piece.empty());
    next += piece.size();
    total += piece.size();
  }
  FUZZ_CHECK(total == text.size());
  return 0;
}
