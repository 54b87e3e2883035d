// Internal to the clean module: choosing an image's best source (srcset
// candidates, picture sources, lazy-loading attributes, src), spotting
// tracking pixels, and the placeholder address that carries a chosen source
// through article extraction untouched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/node.h"

namespace inkfold::clean {

// The width pickCandidate aims for, in pixels.
inline constexpr std::int64_t kTargetWidth = 1404;

// The start of every placeholder address; a fixed host under ".invalid".
inline constexpr std::string_view kPlaceholderPrefix = "https://source.inkfold.invalid/img/";

// One entry of a srcset list. width and density are 0 when the descriptor is
// missing, of the other kind or not a number.
struct Candidate {
  std::string url;
  std::int64_t width = 0;
  double density = 0;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// The candidates of a srcset text, in order; inline data: addresses are left
// out. Linear in the length of the text.
std::vector<Candidate> parseSrcset(std::string_view srcset);

// The address of the narrowest candidate at least kTargetWidth wide, else of
// the widest; without widths, of the densest (the first among equals); ""
// for an empty list.
std::string pickCandidate(const std::vector<Candidate>& candidates);

// True for the picture media types a source element may offer (an empty
// type included); case and surrounding white space do not matter.
bool usableType(std::string_view type);

// The best source of an img element: the pick among its picture's usable
// sources, its own srcset and lazy srcsets; else the first lazy-loading
// source attribute; else its src. Trimmed; "" when it has none.
std::string bestSource(const html::Node* img);

// True when the img declares a width or height of 2 pixels or less.
bool isTrackingPixel(const html::Node* img);

// The placeholder address that carries source: kPlaceholderPrefix, the
// URL-safe Base64 of source without padding, ".png".
std::string protectSrc(std::string_view source);

// The source a placeholder address carries; any other text unchanged; ""
// for a placeholder whose payload is not URL-safe Base64.
std::string restoreSrc(std::string_view src);

}  // namespace inkfold::clean
