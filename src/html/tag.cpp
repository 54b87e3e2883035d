#include "html/tag.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace inkfold::html {
namespace {

constexpr std::string_view kNames[] = {
    "",
#define INKFOLD_HTML_TAG_NAME(e, s) s,
    INKFOLD_HTML_TAGS(INKFOLD_HTML_TAG_NAME)
#undef INKFOLD_HTML_TAG_NAME
};

constexpr bool namesSorted() {
  for (std::size_t i = 2; i < std::size(kNames); ++i) {
    if (!(kNames[i - 1] < kNames[i])) return false;
  }
  return true;
}
// The lookup is a binary search over the names; keep the list sorted.
static_assert(namesSorted(), "INKFOLD_HTML_TAGS must be sorted by name");

}  // namespace

Tag tagFromName(std::string_view name) {
  auto first = std::begin(kNames) + 1;
  auto it = std::lower_bound(first, std::end(kNames), name);
  if (it == std::end(kNames) || *it != name) return Tag::Unknown;
  return static_cast<Tag>(it - std::begin(kNames));
}

std::string_view tagName(Tag tag) {
  auto i = static_cast<std::size_t>(tag);
  return i < std::size(kNames) ? kNames[i] : std::string_view();
}

bool isVoid(Tag tag) {
  switch (tag) {
    case Tag::Area: case Tag::Base: case Tag::Br: case Tag::Col: case Tag::Embed:
    case Tag::Hr: case Tag::Img: case Tag::Input: case Tag::Keygen: case Tag::Link:
    case Tag::Meta: case Tag::Param: case Tag::Source: case Tag::Track: case Tag::Wbr:
      return true;
    default:
      return false;
  }
}

bool isRawText(Tag tag) {
  switch (tag) {
    case Tag::Iframe: case Tag::Noembed: case Tag::Noframes: case Tag::Noscript:
    case Tag::Plaintext: case Tag::Script: case Tag::Style: case Tag::Xmp:
      return true;
    default:
      return false;
  }
}

}  // namespace inkfold::html
