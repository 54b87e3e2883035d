/*
 * Edits and reads an HTML tree through its parent, child and sibling links, with loops instead of
 * recursion. unwrap and removeApart leave a node without a parent alone. The loops that move
 * children take the first child again each time, since moving a node changes its links.
 */
#include "clean/tree.h"

#include "core/format.h"
#include "html/render.h"
#include "text/space.h"

namespace inkfold::clean {

core::Result<std::string> renderChildren(const html::Node* root) {
  std::string out;
  for (const html::Node* c = root->firstChild(); c != nullptr; c = c->nextSibling()) {
    INKFOLD_TRY_VOID(html::renderHtml(c, out));
  }
  return out;
}

void Holders::add(const html::Node* n) {
  // Stopping at a marked parent is enough: the call that marked it went on to mark its ancestors
  // too. This holds while nodes keep their parents between calls.
  for (const html::Node* p = n->parent(); p != nullptr && set_.insert(p).second;) p = p->parent();
}

void unwrap(html::Node* el) {
  html::Node* parent = el->parent();
  if (parent == nullptr) return;
  while (html::Node* c = el->firstChild()) parent->insertBefore(c, el);
  parent->removeChild(el);
}

void removeApart(html::Document& doc, html::Node* el) {
  html::Node* parent = el->parent();
  if (parent == nullptr) return;
  const html::Node* prev = el->prevSibling();
  html::Node* next = el->nextSibling();
  auto apart = [](const html::Node* n, bool atEnd) {
    if (n->is(html::Tag::kBr)) return true;
    if (!n->isText()) return false;
    std::string_view t = n->data();
    std::string_view words = text::trimSpace(t);
    return words.empty() || (atEnd ? words.end() != t.end() : words.begin() != t.begin());
  };
  // With "a" before and "b" after, neither has a blank at the join, so one is added; "a " before
  // el ends later than its trimmed view, so none is.
  bool touch = prev != nullptr && next != nullptr && !apart(prev, true) && !apart(next, false);
  parent->removeChild(el);
  if (touch) parent->insertBefore(doc.createText(" "), next);
}

void moveChildren(html::Node* from, html::Node* to) {
  while (html::Node* c = from->firstChild()) to->appendChild(c);
}

std::string spacedText(const html::Node* n) {
  std::string raw;
  const html::Node* c = n;
  while (true) {
    if (c->isText()) raw += c->data();
    if (c->isElement()) raw += ' ';
    if (c->firstChild() != nullptr) {
      c = c->firstChild();
      continue;
    }
    // Leaving c and every ancestor whose last child it closes.
    while (true) {
      if (c->isElement()) raw += ' ';
      if (c == n || c->nextSibling() != nullptr) break;
      c = c->parent();
    }
    if (c == n) break;
    c = c->nextSibling();
  }
  return text::collapseSpace(raw);
}

}  // namespace inkfold::clean
