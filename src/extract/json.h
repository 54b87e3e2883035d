// JSON reading for structured data in pages (JSON-LD): a parse that never
// throws and refuses documents nested deeper than any real page needs, so
// that nothing that later copies or walks the value can run out of stack.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace inkfold::extract {

// Arrays and objects nested deeper than this make a document unusable.
inline constexpr int kMaxJsonDepth = 128;

// The parsed value of text, which must be exactly one JSON document (white
// space around it is fine); nullopt for bad syntax, comments, trailing
// characters or nesting deeper than kMaxJsonDepth.
std::optional<nlohmann::json> parseJson(std::string_view text);

// The member key of obj, or nullptr when obj is not an object or lacks it.
const nlohmann::json* member(const nlohmann::json& obj, const char* key);

// The typed objects (those with "@type") of one JSON-LD document: the top
// value, array elements and "@graph" members, in document order, without
// recursion. The pointers live as long as doc.
std::vector<const nlohmann::json*> typedObjects(const nlohmann::json& doc);

}  // namespace inkfold::extract
