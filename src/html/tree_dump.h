// Test helper: a tree in the html5lib tree-construction test format
// ("| <p>", attributes sorted, text quoted, two spaces a level). Iterative.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "html/node.h"

namespace inkfold::html::testing {

// Walks with an explicit stack, so a deep tree can't exhaust the call stack. The root itself gets
// no line; its children start at depth 0.
inline std::string dumpTree(const Node* root) {
  std::string out;
  // (node, depth) pairs in document order; template contents get a "content" level.
  std::vector<std::pair<const Node*, int>> todo;
  // Pushed last to first, so that the first child is popped first and the output keeps document
  // order.
  for (const Node* c = root->lastChild(); c != nullptr; c = c->prevSibling()) todo.emplace_back(c, 0);
  auto line = [&out](int depth) {
    out += "| ";
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  while (!todo.empty()) {
    // Copies the pair, since pop_back destroys the stack's entry and later pushes may reallocate
    // the vector.
    auto [n, depth] = todo.back();
    todo.pop_back();
    switch (n->type()) {
      case NodeType::kElement: {
        line(depth);
        out += '<';
        if (n->ns() == Namespace::kSvg) out += "svg ";
        if (n->ns() == Namespace::kMathMl) out += "math ";
        out += n->name() + ">\n";
        std::vector<std::string> attrs;
        for (const Attribute& a : n->attrs()) {
          // A namespaced attribute gets its prefix and a space: ns "xlink", key "href" and value
          // "x" give xlink href="x".
          attrs.push_back((a.ns.empty() ? "" : a.ns + " ") + a.key + "=\"" + a.value + "\"");
        }
        // Sorts the finished strings, so a prefix takes part in the order and the source order of
        // attributes doesn't show.
        std::sort(attrs.begin(), attrs.end());
        for (const std::string& a : attrs) {
          line(depth + 1);
          out += a + "\n";
        }
        int childDepth = depth + 1;
        if (n->is(Tag::kTemplate)) {
          line(depth + 1);
          out += "content\n";
          // A template at depth 1 has its "content" line at depth 2 and its children at depth 3.
          childDepth = depth + 2;
        }
        for (const Node* c = n->lastChild(); c != nullptr; c = c->prevSibling()) {
          todo.emplace_back(c, childDepth);
        }
        break;
      }
      case NodeType::kText:
        line(depth);
        out += "\"" + n->data() + "\"\n";
        break;
      case NodeType::kComment:
        line(depth);
        out += "<!-- " + n->data() + " -->\n";
        break;
      case NodeType::kDoctype:
        line(depth);
        out += "<!DOCTYPE " + n->name();
        // One non-empty identifier is enough to print both, the other as "", which keeps their
        // positions unambiguous.
        if (!n->publicId().empty() || !n->systemId().empty()) {
          out += " \"" + n->publicId() + "\" \"" + n->systemId() + "\"";
        }
        out += ">\n";
        break;
      case NodeType::kDocument:
        break;
    }
  }
  return out;
}

}  // namespace inkfold::html::testing
