// Internal to the clean module: the allowlist sanitizer for article markup.
// Only plain text structure survives: a fixed list of elements, a few
// attributes with checked values, and addresses with safe schemes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "html/node.h"

namespace inkfold::clean {

// The sanitised form of markup, an HTML fragment in a body context: comments
// and the elements that only hide or run things (script, style, iframe,
// object, noscript, title, ...) are dropped with their content; any other
// element outside the list loses its tags but keeps its content (a footer
// that is a blockquote's child stays: it names the quotation's source);
// attributes not allowed on their element, or whose value fails its rule, are
// removed; an a or img left without attributes loses its tags. An id stays
// when isChapterId accepts it; an element that loses its tags hands its id to
// its first element child that has none. Parsing first also repairs nesting
// (a p inside a p). Fails only when the fragment parser refuses the markup
// (html::ErrTooComplex).
core::Result<std::string> sanitize(std::string_view markup);

// The same rules applied in place to the nodes below root (root itself is
// kept as it is).
void sanitizeTree(html::Node* root);

// What an address is for: a link's href or a picture's src.
enum class AddressUse { kLink, kPicture };

// The canonical form of an href or src value that the address rules allow:
// http, https and mailto addresses that parse, relative references, and, for
// a Picture only, data: images (GIF, JPEG, PNG, SVG, WebP) in valid standard
// Base64 (a data: link would open its content, script included, in the
// reader); nullopt for every other value.
std::optional<std::string> cleanAddress(std::string_view value, AddressUse use);

}  // namespace inkfold::clean
