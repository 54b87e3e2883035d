// Internal to the clean module: small tree helpers that several passes share
// (text helpers are the text module's). Every helper here is iterative, so any
// depth is fine.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "core/result.h"
#include "html/node.h"
#include "text/space.h"

namespace inkfold::clean {

// The HTML markup of root's children, in order (not of root itself). Fails
// with the serializer's error, unchanged.
core::Result<std::string> renderChildren(const html::Node* root);

// Calls fn on every node at and below root (elements, text, comments), in
// document order. fn returns true to visit the node's children, false to
// skip them.
template <class N, class F>
void forEachNode(N* root, F&& fn) {
  N* n = root;
  while (n != nullptr) {
    if (fn(n) && n->firstChild() != nullptr) {
      n = n->firstChild();
      continue;
    }
    while (n != root && n->nextSibling() == nullptr) n = n->parent();
    if (n == root) return;
    n = n->nextSibling();
  }
}

// The elements that hold, somewhere below them, at least one of the nodes
// added. Adding marks the ancestors up to the first one already marked, so
// marking every node of a tree costs time linear in its size; passes use it
// to answer "does it contain ..." for many elements after one walk.
class Holders {
 public:
  void add(const html::Node* n);
  bool holds(const html::Node* el) const { return set_.contains(el); }

 private:
  std::unordered_set<const html::Node*> set_;
};

// Replaces el by its children, in order; nothing happens without a parent.
void unwrap(html::Node* el);

// Removes el from the tree. When it stood between two neighbours that would
// then touch (neither is white space where they meet, nor a line break), a
// blank takes its place, so that "word<a>Share</a>word" keeps two words.
void removeApart(html::Document& doc, html::Node* el);

// Moves every child of from, in order, to the end of to.
void moveChildren(html::Node* from, html::Node* to);

// The text of n with a blank before and after the content of every element,
// with runs of white space collapsed to one blank and none at either end.
std::string spacedText(const html::Node* n);

// The next element sibling of n (const when n is), or nullptr. Blank text
// and comments are passed over; text that is not blank ends the search with
// nullptr.
template <class N>
N* nextElement(N* n) {
  for (N* s = n->nextSibling(); s != nullptr; s = s->nextSibling()) {
    if (s->isElement()) return s;
    if (s->isText() && !text::isBlank(s->data())) return nullptr;
  }
  return nullptr;
}

// el's first child that is an element (const when el is), or nullptr.
template <class N>
N* firstElement(N* el) {
  for (N* c = el->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isElement()) return c;
  }
  return nullptr;
}

// True for an HTML element with one of tags.
template <class... Tags>
bool isOneOf(const html::Node* n, Tags... tags) {
  return (n->is(tags) || ...);
}

}  // namespace inkfold::clean
