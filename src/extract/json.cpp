#include "extract/json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace inkfold::extract {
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

std::optional<nlohmann::json> parseStrict(std::string_view text) {
  try {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Pages often break lines inside JSON-LD strings; JSON forbids raw control
// characters there. The copy has each of them as a space; nullopt when the
// text has none, so there is nothing to retry.
std::optional<std::string> spacedControls(std::string_view text) {
  std::string out(text);
  bool inString = false, changed = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (!inString) {
      inString = c == '"';
    } else if (c == '\\') {
      ++i;
    } else if (c == '"') {
      inString = false;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out[i] = ' ';
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

std::optional<nlohmann::json> parseJson(std::string_view text) {
  if (nestingDepth(text) > kMaxJsonDepth) return std::nullopt;
  if (auto value = parseStrict(text)) return value;
  if (auto spaced = spacedControls(text)) return parseStrict(*spaced);
  return std::nullopt;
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
      for (auto it = v->rbegin(); it != v->rend(); ++it) todo.push_back(&*it);
    } else if (v->is_object()) {
      if (member(*v, "@type") != nullptr) out.push_back(v);
      if (const nlohmann::json* g = member(*v, "@graph")) todo.push_back(g);
    }
  }
  return out;
}

}  // namespace inkfold::extract
