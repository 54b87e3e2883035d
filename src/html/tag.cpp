/*
 * Converts between element names and their one-byte codes through one table generated from the tag
 * list, and classifies codes with two switches. Both lookups rely on a name's table index being
 * equal to its enumerator's value.
 */
#include "html/tag.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace inkfold::html {
namespace {

// The empty entry takes slot 0 for Tag::kUnknown, so "a" sits at 1 like Tag::kA and "abbr" at 2
// like Tag::kAbbr.
constexpr std::string_view kNames[] = {
    "",
#define INKFOLD_HTML_TAG_NAME(e, s) s,
    INKFOLD_HTML_TAGS(INKFOLD_HTML_TAG_NAME)
#undef INKFOLD_HTML_TAG_NAME
};

// Starts at 2 because slot 0 is no real name; the strict comparison rejects duplicates too.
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
  // lower_bound gives the first name not less than the one sought, so a miss can land on a
  // neighbour: "" lands on "a" and fails the equality test.
  if (it == std::end(kNames) || *it != name) return Tag::kUnknown;
  return static_cast<Tag>(it - std::begin(kNames));
}

std::string_view tagName(Tag tag) {
  auto i = static_cast<std::size_t>(tag);
  return i < std::size(kNames) ? kNames[i] : std::string_view();
}

bool isVoid(Tag tag) {
  switch (tag) {
    case Tag::kArea: case Tag::kBase: case Tag::kBr: case Tag::kCol: case Tag::kEmbed:
    case Tag::kHr: case Tag::kImg: case Tag::kInput: case Tag::kKeygen: case Tag::kLink:
    case Tag::kMeta: case Tag::kParam: case Tag::kSource: case Tag::kTrack: case Tag::kWbr:
      return true;
    default:
      return false;
  }
}

bool isRawText(Tag tag) {
  switch (tag) {
    case Tag::kIframe: case Tag::kNoembed: case Tag::kNoframes: case Tag::kNoscript:
    case Tag::kPlaintext: case Tag::kScript: case Tag::kStyle: case Tag::kXmp:
      return true;
    default:
      return false;
  }
}

}  // namespace inkfold::html
