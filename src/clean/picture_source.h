// Internal to the clean module: choosing an image's best source (srcset
// candidates, picture sources, lazy-loading attributes, src), reading the
// size a picture declares, spotting tracking pixels, and the placeholder
// address that carries a chosen source through article extraction untouched.
#pragma once

#include <cstdint>
#include <optional>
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

// The source an img element's lazy loading would put in place: the pick
// among its picture's usable sources, its own srcset and lazy srcsets; else
// the first lazy-loading source attribute (data-src, data-original,
// data-lazy, data-normal, ...) that holds an address other than a data: URL.
// Trimmed; "" when it has none.
std::string lazySource(const html::Node* img);

// The best source of an img element: its lazySource, else its src. Trimmed;
// "" when it has none.
std::string bestSource(const html::Node* img);

// A length in CSS pixels as a width or height attribute writes it: a
// positive number, optionally followed by "px", rounded to whole pixels and
// at most kMaxDeclaredPixels; nullopt for anything else (percentages, other
// units, zero).
std::optional<std::int64_t> pixelLength(std::string_view value);
inline constexpr std::int64_t kMaxDeclaredPixels = 100000;

// The size an element declares for itself in CSS pixels; 0 for a side it
// does not declare. A width or height in px in its inline style wins over
// the attribute of that name, as in a browser.
struct DeclaredSize {
  std::int64_t width = 0;
  std::int64_t height = 0;

  friend bool operator==(const DeclaredSize&, const DeclaredSize&) = default;
};
DeclaredSize declaredSize(const html::Node* el);

// The value of the last declaration of property (lower case) in an inline
// style such as "width: 150px; height: 50px", trimmed; "" when there is none.
std::string_view styleValue(std::string_view style, std::string_view property);

// True when the img declares a width or height of 2 pixels or less.
bool isTrackingPixel(const html::Node* img);

// The placeholder address that carries source: kPlaceholderPrefix, the
// URL-safe Base64 of source without padding, ".png".
std::string protectSrc(std::string_view source);

// The source a placeholder address carries; any other text unchanged; ""
// for a placeholder whose payload is not URL-safe Base64.
std::string restoreSrc(std::string_view src);

}  // namespace inkfold::clean
