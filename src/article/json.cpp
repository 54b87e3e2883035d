/*
 * Turns JSON text into a value, giving nothing for text that is malformed or too deep, and lists
 * the typed objects in such a value. The listed pointers lead into the value itself, so it must
 * outlive them unchanged.
 */
#include "article/json.h"

#include <algorithm>
#include <exception>

namespace inkfold::article {
namespace {

// The deepest nesting of arrays and objects in text, counted outside strings.
// Stops counting once the limit is passed.
int nestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so the quote in \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kMaxJsonDepth) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::optional<nlohmann::json> parseJson(std::string_view text) {
  if (nestingDepth(text) > kMaxJsonDepth) return std::nullopt;
  try {
    // With exceptions off, a syntax error yields a discarded value instead of a throw.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::vector<const nlohmann::json*> typedObjects(const nlohmann::json& doc) {
  std::vector<const nlohmann::json*> out;
  std::vector<const nlohmann::json*> todo{&doc};
  while (!todo.empty()) {
    const nlohmann::json* v = todo.back();
    todo.pop_back();
    if (v->is_array()) {
      // Pushed backwards because the stack pops the last first: [a, b] pushes b, then a, and a is
      // visited first.
      for (auto it = v->rbegin(); it != v->rend(); ++it) todo.push_back(&*it);
    } else if (v->is_object()) {
      if (member(*v, "@type") != nullptr) out.push_back(v);
      // Other keys are not followed, so a typed "author" inside an article is not listed.
      if (const nlohmann::json* g = member(*v, "@graph")) todo.push_back(g);
    }
  }
  return out;
}

}  // namespace inkfold::article
