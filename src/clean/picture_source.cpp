/*
 * Picks a picture's address from what an img and its picture element offer, reads declared sizes,
 * and packs an address into a placeholder and back. bestSource asks lazySource first, which pools
 * the candidates parseSrcset finds, lets pickCandidate choose, and then tries the single-address
 * lazy attributes; src is the last resort. declaredSize combines styleValue and pixelLength, a
 * usable style length winning over the attribute. protectSrc and restoreSrc must agree on prefix,
 * suffix and base64 form. Nothing is kept between calls.
 */
#include "clean/picture_source.h"

#include <array>
#include <charconv>
#include <optional>

#include "clean/tree.h"
#include "codec/base64.h"
#include "text/ascii.h"
#include "text/space.h"

namespace inkfold::clean {

namespace {

constexpr std::array<std::string_view, 2> kLazySrcsetAttrs = {"data-srcset", "data-lazy-srcset"};
// Tried in this order, and the first usable value wins.
constexpr std::array<std::string_view, 7> kLazySrcAttrs = {"data-src",   "data-original", "data-lazy-src",
                                                           "data-lazy",  "data-normal",   "data-url",
                                                           "data-hi-res-src"};
// Compared with a lowercased type, so entries must be lower case. A source of a type not listed,
// such as image/avif, is passed over.
constexpr std::array<std::string_view, 7> kUsableTypes = {
    "", "image/gif", "image/jpg", "image/png", "image/jpeg", "image/webp", "image/svg+xml"};

// A tracking pixel is at most this many pixels wide or high.
constexpr std::int64_t kPixelLimit = 2;

// A decimal integer with an optional sign and nothing else; nullopt when it
// does not parse or does not fit.
std::optional<std::int64_t> parseInt(std::string_view s) {
  // from_chars takes no leading plus, so it is removed here. Without the check for a minus after
  // it, "+-5" would read as -5.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end must be reached, so "12abc" is refused instead of read as 12.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// A decimal number (sign, fraction and exponent allowed); 0 when it does not parse.
double parseNumber(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return 0;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
  return v;
}

// A length in px in a style declaration ("150px", "50.5px !important").
std::optional<std::int64_t> stylePixels(std::string_view value) {
  constexpr std::string_view kImportant = "!important";
  // Removed before the unit is checked: "50.5px !important" becomes "50.5px", which rounds to 51.
  if (value.size() >= kImportant.size() &&
      text::lowerAscii(value.substr(value.size() - kImportant.size())) == kImportant) {
    value = text::trimSpace(value.substr(0, value.size() - kImportant.size()));
  }
  // The unit is required here, unlike in pixelLength, because CSS takes no bare number as a
  // length. "50%" gives nullopt and lets the caller try the attribute.
  if (value.size() < 2 || text::lowerAscii(value.substr(value.size() - 2)) != "px") return std::nullopt;
  return pixelLength(value);
}

// "640w" sets width 640 and "2x" sets density 2. Any other descriptor leaves both at 0, which
// pickCandidate reads as not stated.
Candidate makeCandidate(std::string_view address, std::string_view descriptor) {
  Candidate c{std::string(address), 0, 0};
  if (descriptor.ends_with('w')) {
    c.width = parseInt(descriptor.substr(0, descriptor.size() - 1)).value_or(0);
  } else if (descriptor.ends_with('x')) {
    c.density = parseNumber(descriptor.substr(0, descriptor.size() - 1));
  }
  return c;
}

}  // namespace

std::vector<Candidate> parseSrcset(std::string_view srcset) {
  std::vector<Candidate> out;
  std::string_view s = text::trimSpace(srcset);
  std::size_t i = 0;
  while (i < s.size()) {
    // An address runs to the next blank, not the next comma, so commas inside it are kept.
    std::size_t end = i;
    while (end < s.size() && !text::isAsciiSpace(s[end])) ++end;
    std::string_view address = s.substr(i, end - i);
    std::string_view descriptor;
    // A comma at the end of the address closes the candidate without a descriptor: "a.jpg, b.jpg
    // 2x" gives a.jpg with density 0, then b.jpg with density 2.
    if (address.ends_with(',')) {
      while (address.ends_with(',')) address.remove_suffix(1);
      i = end;
    } else {
      std::size_t comma = s.find(',', end);
      if (comma == std::string_view::npos) comma = s.size();
      descriptor = text::trimSpace(s.substr(end, comma - end));
      i = comma;
    }
    if (!address.empty() && !address.starts_with("data:")) out.push_back(makeCandidate(address, descriptor));
    while (i < s.size() && (text::isAsciiSpace(s[i]) || s[i] == ',')) ++i;
  }
  return out;
}

// Prefers the narrowest candidate that reaches kTargetWidth, else the widest. If the target were
// 1000, widths 400, 2000 and 1200 would move the choice from 400 to 2000 and then down to 1200.
std::string pickCandidate(const std::vector<Candidate>& candidates) {
  const Candidate* best = nullptr;
  for (const Candidate& c : candidates) {
    if (c.width == 0) continue;
    if (best == nullptr) {
      best = &c;
    } else if (best->width < kTargetWidth) {
      if (c.width > best->width) best = &c;
    } else if (c.width >= kTargetWidth && c.width < best->width) {
      best = &c;
    }
  }
  // One stated width is enough to ignore every candidate that gives only a density.
  if (best != nullptr) return best->url;
  if (candidates.empty()) return "";
  best = &candidates.front();
  for (const Candidate& c : candidates) {
    // Strictly greater, so the earliest candidate wins a tie, including when none states a
    // density.
    if (c.density > best->density) best = &c;
  }
  return best->url;
}

bool usableType(std::string_view type) {
  std::string lower = text::lowerAscii(text::trimSpace(type));
  for (std::string_view t : kUsableTypes) {
    if (lower == t) return true;
  }
  return false;
}

// Candidates of the picture's sources and of the img compete in one pool, so width decides between
// them, not their order in the page. Only a direct picture parent is looked at. Empty when nothing
// lazy or responsive is found.
std::string lazySource(const html::Node* img) {
  std::vector<Candidate> all;
  auto gather = [&all](std::string_view srcset) {
    for (Candidate& c : parseSrcset(srcset)) all.push_back(std::move(c));
  };
  const html::Node* parent = img->parent();
  if (parent != nullptr && parent->is(html::Tag::kPicture)) {
    for (const html::Node* c = parent->firstChild(); c != nullptr; c = c->nextSibling()) {
      if (!c->is(html::Tag::kSource) || !usableType(html::attr(c, "type"))) continue;
      gather(html::attr(c, "srcset"));
      gather(html::attr(c, "data-srcset"));
    }
  }
  gather(html::attr(img, "srcset"));
  for (std::string_view name : kLazySrcsetAttrs) gather(html::attr(img, name));
  if (std::string picked = pickCandidate(all); !picked.empty()) return picked;
  // A lazy attribute may hold the placeholder itself.
  for (std::string_view name : kLazySrcAttrs) {
    std::string_view v = text::trimSpace(html::attr(img, name));
    if (!v.empty() && text::lowerAscii(v.substr(0, 5)) != "data:") return std::string(v);
  }
  return "";
}

std::string bestSource(const html::Node* img) {
  // src comes last because on a lazily loaded page it may hold only a placeholder.
  if (std::string lazy = lazySource(img); !lazy.empty()) return lazy;
  return std::string(text::trimSpace(html::attr(img, "src")));
}

// property must be given in lower case. The last matching declaration wins, as in CSS: "width:
// 10px; WIDTH: 20px" gives "20px". The result is a view into style and must not outlive it.
std::string_view styleValue(std::string_view style, std::string_view property) {
  std::string_view found;
  while (!style.empty()) {
    std::size_t end = style.find(';');
    std::string_view declaration = style.substr(0, end);
    style.remove_prefix(end == std::string_view::npos ? style.size() : end + 1);
    std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    if (text::lowerAscii(text::trimSpace(declaration.substr(0, colon))) == property) {
      found = text::trimSpace(declaration.substr(colon + 1));
    }
  }
  return found;
}

std::optional<std::int64_t> pixelLength(std::string_view value) {
  std::string_view v = text::trimSpace(value);
  if (v.size() >= 2 && text::lowerAscii(v.substr(v.size() - 2)) == "px") v = text::trimSpace(v.substr(0, v.size() - 2));
  double n = parseNumber(v);
  // Written as a negation so that NaN, which from_chars can read from "nan", is refused too;
  // infinity fails the upper bound. The bound also keeps the cast below in range.
  if (!(n >= 0.5) || n > static_cast<double>(kMaxDeclaredPixels)) return std::nullopt;
  return static_cast<std::int64_t>(n + 0.5);
}

DeclaredSize declaredSize(const html::Node* el) {
  std::string_view style = html::attr(el, "style");
  auto side = [&](std::string_view name) -> std::int64_t {
    // With style "width: 50%" and the attribute width="300" the side is 300, since a percentage
    // gives no pixels.
    if (auto fromStyle = stylePixels(styleValue(style, name))) return *fromStyle;
    return pixelLength(html::attr(el, name)).value_or(0);
  };
  return DeclaredSize{side("width"), side("height")};
}

// One small side is enough, so 1 by 200 counts, and so do 0 and negative numbers. That is why it
// uses parseInt and not pixelLength, which refuses 0. A missing attribute does not count.
bool isTrackingPixel(const html::Node* img) {
  for (std::string_view name : {"width", "height"}) {
    std::string_view v = text::trimSpace(html::attr(img, name));
    if (v.size() >= 2 && v.ends_with("px")) v.remove_suffix(2);
    if (auto n = parseInt(v); n && *n <= kPixelLimit) return true;
  }
  return false;
}

std::string protectSrc(std::string_view source) {
  std::string out(kPlaceholderPrefix);
  // The URL-safe alphabet without padding has no slash, plus or equals sign, so any address
  // becomes a single plain name.
  out += codec::EncodeBase64(source, codec::Alphabet::kUrlSafe, codec::Padding::kWithout);
  out += ".png";
  return out;
}

std::string restoreSrc(std::string_view src) {
  if (!src.starts_with(kPlaceholderPrefix)) return std::string(src);
  std::string_view rest = src.substr(kPlaceholderPrefix.size());
  // The dot is outside the base64 alphabet, so the suffix must go before decoding.
  if (rest.size() >= 4 && rest.ends_with(".png")) rest.remove_suffix(4);
  auto decoded = codec::DecodeBase64(rest, codec::Alphabet::kUrlSafe, codec::Padding::kWithout);
  // A placeholder that does not decode gives an empty string, not the placeholder itself.
  return decoded ? std::move(*decoded) : std::string();
}

}  // namespace inkfold::clean
