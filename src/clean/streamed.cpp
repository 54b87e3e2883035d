#include "clean/streamed.h"

#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/html.h"

namespace inkfold::clean {

namespace {

// Far beyond any real page; they keep the work linear on hostile markup. A
// page with more parts is left as it is; a fallback whose end is not found
// within so many nodes is left in place.
constexpr std::size_t kMaxParts = 2000;
constexpr int kMaxFallbackNodes = 10000;

// A streamed id: its kind letter ('S', 'P' or 'B') and its number.
struct StreamId {
  char kind = 0;
  unsigned long number = 0;
};

// "S:1f" and the like; no other id is one.
std::optional<StreamId> streamId(std::string_view id) {
  if (id.size() < 3 || id[1] != ':' || (id[0] != 'S' && id[0] != 'P' && id[0] != 'B')) return std::nullopt;
  StreamId out{id[0], 0};
  const char* end = id.data() + id.size();
  auto [at, ec] = std::from_chars(id.data() + 2, end, out.number, 16);
  if (ec != std::errc() || at != end) return std::nullopt;
  return out;
}

struct Found {
  std::map<unsigned long, html::Node*> parts;         // hidden containers S:n
  std::map<unsigned long, html::Node*> placeholders;  // templates P:n
  std::map<unsigned long, html::Node*> boundaries;    // templates B:n
  std::vector<const html::Node*> scripts;             // inline scripts, read only when parts are found
};

Found find(html::Node* root) {
  Found f;
  html::walk(root, [&f](html::Node* n) {
    if (!n->isElement()) return;
    if (n->is(html::Tag::kScript)) {
      if (!html::hasAttr(n, "src")) f.scripts.push_back(n);
      return;
    }
    auto id = streamId(html::attr(n, "id"));
    if (!id) return;
    if (id->kind == 'S' && html::hasAttr(n, "hidden")) f.parts.emplace(id->number, n);
    if (id->kind == 'P' && n->is(html::Tag::kTemplate)) f.placeholders.emplace(id->number, n);
    if (id->kind == 'B' && n->is(html::Tag::kTemplate)) f.boundaries.emplace(id->number, n);
  });
  return f;
}

void moveChildrenBefore(html::Node* from, html::Node* ref) {
  while (html::Node* c = from->firstChild()) {
    from->removeChild(c);
    ref->parent()->insertBefore(c, ref);
  }
}

bool isComment(const html::Node* n, std::string_view data) {
  return n != nullptr && n->type() == html::NodeType::kComment && n->data() == data;
}

bool inside(const html::Node* n, const html::Node* ancestor) {
  for (const html::Node* p = n; p != nullptr; p = p->parent()) {
    if (p == ancestor) return true;
  }
  return false;
}

// The part's content in place of the placeholder. A placeholder inside the
// part itself, or already taken out, leaves the part as it is.
void placePart(html::Node* part, html::Node* placeholder) {
  if (placeholder->parent() == nullptr || inside(placeholder, part)) return;
  moveChildrenBefore(part, placeholder);
  placeholder->detach();
  part->detach();
}

// The part's content in place of the boundary's fallback: from the boundary's
// template to its closing "/$" comment (boundaries nest), when an opening
// "$?" comment stands before the template; else in place of the template.
void completeBoundary(html::Node* part, html::Node* boundary) {
  if (boundary->parent() == nullptr || inside(boundary, part)) return;
  html::Node* open = boundary->prevSibling();
  if (!isComment(open, "$?") && !isComment(open, "$!")) {
    placePart(part, boundary);
    return;
  }
  // Find the closing comment before removing anything: a part among the
  // fallback's nodes changes nothing, and with no closing comment the part
  // takes the template's place alone.
  html::Node* close = nullptr;
  int depth = 0, seen = 0;
  for (html::Node* n = boundary; n != nullptr && ++seen <= kMaxFallbackNodes; n = n->nextSibling()) {
    if (n == part) return;
    if (n->type() != html::NodeType::kComment) continue;
    const std::string& d = n->data();
    if (d == "/$") {
      if (depth == 0) {
        close = n;
        break;
      }
      --depth;
    } else if (d == "$" || d == "$?" || d == "$!") {
      ++depth;
    }
  }
  if (close == nullptr) {
    placePart(part, boundary);
    return;
  }
  for (html::Node* n = boundary; n != close;) {
    html::Node* next = n->nextSibling();
    n->detach();
    n = next;
  }
  moveChildrenBefore(part, close);
  part->detach();
  open->data() = "$";
}

// A quoted string at code[at...] after blanks, moving at past it.
std::optional<std::string> quoted(std::string_view code, std::size_t& at) {
  while (at < code.size() && (code[at] == ' ' || code[at] == '\n' || code[at] == '\t')) ++at;
  if (at >= code.size() || code[at] != '"') return std::nullopt;
  std::size_t end = code.find('"', at + 1);
  if (end == std::string_view::npos || end - at - 1 > 64) return std::nullopt;
  std::string out(code.substr(at + 1, end - at - 1));
  at = end + 1;
  return out;
}

struct Call {
  char kind;  // 'S': a part over a placeholder; 'C': a part over a boundary
  std::string first, second;
};

// The calls $RS("S:n","P:n") and $RC("B:n","S:m") of the page's scripts, in
// order; $RR("B:n","S:m", stylesheets) completes a boundary as $RC does, once
// its style sheets have loaded.
std::vector<Call> calls(const std::vector<const html::Node*>& scripts) {
  std::vector<Call> out;
  for (const html::Node* script : scripts) {
    const std::string text = html::text(script);
    std::string_view code(text);
    for (std::size_t at = code.find("$R"); at != std::string_view::npos; at = code.find("$R", at)) {
      at += 2;
      if (at + 1 >= code.size() || (code[at] != 'S' && code[at] != 'C' && code[at] != 'R') || code[at + 1] != '(') {
        continue;
      }
      const char kind = code[at] == 'S' ? 'S' : 'C';
      at += 2;
      auto first = quoted(code, at);
      if (!first) continue;
      while (at < code.size() && code[at] == ' ') ++at;
      if (at >= code.size() || code[at] != ',') continue;
      ++at;
      auto second = quoted(code, at);
      if (second) out.push_back(Call{kind, std::move(*first), std::move(*second)});
    }
  }
  return out;
}

html::Node* take(std::map<unsigned long, html::Node*>& from, const std::string& id, char kind) {
  auto parsed = streamId(id);
  if (!parsed || parsed->kind != kind) return nullptr;
  auto it = from.find(parsed->number);
  if (it == from.end()) return nullptr;
  html::Node* n = it->second;
  from.erase(it);
  return n;
}

void followScripts(Found& f, const std::vector<Call>& todo) {
  for (const auto& [kind, first, second] : todo) {
    if (kind == 'S') {
      html::Node* part = take(f.parts, first, 'S');
      html::Node* placeholder = part != nullptr ? take(f.placeholders, second, 'P') : nullptr;
      if (placeholder != nullptr) placePart(part, placeholder);
    } else {
      html::Node* boundary = take(f.boundaries, first, 'B');
      html::Node* part = boundary != nullptr ? take(f.parts, second, 'S') : nullptr;
      if (part != nullptr) completeBoundary(part, boundary);
    }
  }
}

// A page saved without its scripts: placeholders and parts share their
// numbers; boundaries take the other parts in order.
void pairByNumbers(Found& f) {
  for (auto it = f.placeholders.begin(); it != f.placeholders.end();) {
    auto part = f.parts.find(it->first);
    if (part == f.parts.end()) {
      ++it;
      continue;
    }
    placePart(part->second, it->second);
    f.parts.erase(part);
    it = f.placeholders.erase(it);
  }
  if (f.boundaries.size() == f.parts.size()) {
    auto part = f.parts.begin();
    for (auto& [number, boundary] : f.boundaries) completeBoundary((part++)->second, boundary);
    return;
  }
  for (auto& [number, boundary] : f.boundaries) {
    auto part = f.parts.find(number);
    if (part != f.parts.end()) completeBoundary(part->second, boundary);
  }
}

}  // namespace

void placeStreamedParts(html::Node* root) {
  Found f = find(root);
  if (f.parts.empty() || f.parts.size() > kMaxParts) return;
  auto todo = calls(f.scripts);
  if (!todo.empty()) {
    followScripts(f, todo);
  } else {
    pairByNumbers(f);
  }
}

}  // namespace inkfold::clean
