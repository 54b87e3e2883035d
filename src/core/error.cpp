/*
 * Implements error handles and the search through their causes. An empty handle answers with
 * shared static values, so message and causes can return references in every case. Wrapping builds
 * a new node above the old one, and both is and as<T> rely on findNode to walk the resulting tree.
 */
#include "core/error.h"

namespace inkfold::core {

namespace {
const std::string& nilText() {
  static const std::string text = "<nil>";
  return text;
}
const std::vector<Error>& noCauses() {
  static const std::vector<Error> none;
  return none;
}
}  // namespace

const std::string& Error::message() const { return node_ ? node_->message() : nilText(); }

const std::vector<Error>& Error::causes() const { return node_ ? node_->causes() : noCauses(); }

Error newError(std::string message) { return Error(std::make_shared<const ErrorNode>(std::move(message))); }

Error wrap(std::string_view prefix, const Error& cause) {
  std::string message(prefix);
  message += cause.message();
  return Error(std::make_shared<const ErrorNode>(std::move(message), std::vector<Error>{cause}));
}

namespace detail {
// Iterative pre-order walk: cause chains can be long and must not overflow the stack.
const ErrorNode* findNode(const Error& err, bool (*fn)(const ErrorNode*, const void*), const void* arg) {
  // Raw pointers suffice: err holds the root, and each immutable node holds its causes during the
  // walk.
  std::vector<const ErrorNode*> stack;
  if (err.node() != nullptr) stack.push_back(err.node());
  while (!stack.empty()) {
    const ErrorNode* node = stack.back();
    stack.pop_back();
    if (fn(node, arg)) return node;
    const auto& causes = node->causes();
    // Pushed in reverse so the first cause is popped first: for causes A and B, A's whole subtree
    // is visited before B.
    for (auto it = causes.rbegin(); it != causes.rend(); ++it) {
      if (it->node() != nullptr) stack.push_back(it->node());
    }
  }
  return nullptr;
}
}  // namespace detail

bool is(const Error& err, const Error& target) {
  // An empty target matches only an empty err; the search below skips empty causes.
  if (target.node() == nullptr) return err.node() == nullptr;
  return detail::findNode(
             err, [](const ErrorNode* n, const void* t) { return n == t; }, target.node()) != nullptr;
}

}  // namespace inkfold::core
