/*
 * Links and unlinks nodes in place and hands out their storage from a growing list of arrays.
 * Changes to the tree's links all end in insertBefore or removeChild; appendChild and detach
 * forward to them, and clone builds its copy through appendChild. New nodes all come from newNode,
 * which stamps them with the address of their pool, and insertBefore compares that stamp to refuse
 * nodes of another document. The deep copy and the text collection climb back through parent links
 * instead of recursing, so they rely on those links being right.
 */
#include "html/node.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace inkfold::html {
namespace {

// Never returns, so the code after a failed check can rely on the condition it tested.
[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "inkfold: html tree misuse: %s\n", what);
  std::abort();
}

}  // namespace

// Name and atom are set together here; changing only one would make is() disagree with name().
void Node::rename(std::string_view name) {
  name_.assign(name);
  tag_ = tagFromName(name);
}

void Node::appendChild(Node* child) { insertBefore(child, nullptr); }

void Node::insertBefore(Node* child, Node* ref) {
  if (child == nullptr || child->owner_ != owner_) misuse("node from another document");
  if (ref != nullptr && ref->parent_ != this) misuse("reference node is not a child");
  // Already in place. Going on would detach ref itself and then link the node to itself.
  if (child == ref) return;
  // A node without children can only be an ancestor of this node by being it,
  // so the walk up is needed only when a whole subtree moves.
  if (child == this) misuse("node inserted into itself");
  if (child->firstChild_ != nullptr) {
    for (const Node* p = parent_; p != nullptr; p = p->parent_) {
      if (p == child) misuse("node inserted into its own descendant");
    }
  }
  child->detach();
  // Read only after the detach, which may change it: with children a, b, moving a before b finds a
  // as b's previous sibling beforehand and nullptr afterwards.
  Node* prev = ref != nullptr ? ref->prevSibling_ : lastChild_;
  child->parent_ = this;
  child->prevSibling_ = prev;
  child->nextSibling_ = ref;
  if (prev != nullptr) {
    prev->nextSibling_ = child;
  } else {
    firstChild_ = child;
  }
  if (ref != nullptr) {
    ref->prevSibling_ = child;
  } else {
    lastChild_ = child;
  }
}

void Node::removeChild(Node* child) {
  if (child == nullptr || child->parent_ != this) misuse("removed node is not a child");
  // A missing neighbour means child was at that end of the list, so the parent's end pointer moves
  // instead.
  if (child->prevSibling_ != nullptr) {
    child->prevSibling_->nextSibling_ = child->nextSibling_;
  } else {
    firstChild_ = child->nextSibling_;
  }
  if (child->nextSibling_ != nullptr) {
    child->nextSibling_->prevSibling_ = child->prevSibling_;
  } else {
    lastChild_ = child->prevSibling_;
  }
  // Cleared so that a later detach does nothing and insertBefore can link the node afresh; the
  // links to its own children stay.
  child->parent_ = nullptr;
  child->prevSibling_ = nullptr;
  child->nextSibling_ = nullptr;
}

void Node::detach() {
  if (parent_ != nullptr) parent_->removeChild(this);
}

// Nodes live in chunks that only grow; nothing is freed before the Document.
struct Document::Pool {
  std::vector<std::unique_ptr<Node[]>> chunks;
  std::size_t used = 0;
  std::size_t capacity = 0;
};

Document::Document() : pool_(std::make_unique<Pool>()) { root_ = newNode(NodeType::kDocument); }

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Pool
// type.
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Node* Document::newNode(NodeType type) {
  Pool& p = *pool_;
  // used and capacity describe the newest chunk only. Chunk sizes run 16, 32, 64 and so on up to
  // 4096, and older chunks are never moved, so node pointers stay valid.
  if (p.used == p.capacity) {
    // Small documents (fragments, new chapters) stay small; big ones get big chunks.
    std::size_t size = std::clamp<std::size_t>(p.capacity * 2, 16, 4096);
    // Plain new, because Node's constructor is private and open to Document as a friend but not to
    // std::make_unique.
    p.chunks.emplace_back(new Node[size]);
    p.used = 0;
    p.capacity = size;
  }
  Node* n = &p.chunks.back()[p.used++];
  n->type_ = type;
  // The pool's address, not the Document's, so the stamp still matches after the Document is
  // moved.
  n->owner_ = pool_.get();
  return n;
}

Node* Document::createElement(std::string_view name, Namespace ns) {
  Node* n = newNode(NodeType::kElement);
  n->rename(name);
  n->ns_ = ns;
  return n;
}

Node* Document::createElement(Tag tag) { return createElement(tagName(tag)); }

Node* Document::createText(std::string_view data) {
  Node* n = newNode(NodeType::kText);
  n->data_.assign(data);
  return n;
}

Node* Document::createComment(std::string_view data) {
  Node* n = newNode(NodeType::kComment);
  n->data_.assign(data);
  return n;
}

Node* Document::createDoctype(std::string_view name, std::string_view publicId,
                              std::string_view systemId) {
  Node* n = newNode(NodeType::kDoctype);
  n->name_.assign(name);
  n->data_.assign(publicId);
  n->systemId_.assign(systemId);
  return n;
}

Node* Document::clone(const Node* src, CloneDepth depth) {
  if (src == nullptr || src->type_ == NodeType::kDocument) misuse("cloning a document node");
  // Copies content only; owner and links come from newNode, so the copy starts unattached.
  auto copyOne = [this](const Node* s) {
    Node* n = newNode(s->type_);
    n->tag_ = s->tag_;
    n->ns_ = s->ns_;
    n->name_ = s->name_;
    n->data_ = s->data_;
    n->systemId_ = s->systemId_;
    n->attrs_ = s->attrs_;
    return n;
  };
  Node* top = copyOne(src);
  if (depth == CloneDepth::kShallow) return top;
  // Walk the source in document order, keeping the copy of the current node.
  const Node* s = src;
  Node* copy = top;
  while (true) {
    if (s->firstChild_ != nullptr) {
      s = s->firstChild_;
      Node* c = copyOne(s);
      copy->appendChild(c);
      copy = c;
      continue;
    }
    // s and copy climb in step, so copy always matches s. For div(p(text), hr) both go from text
    // up to p, and hr is then added to the parent of p's copy.
    while (s != src && s->nextSibling_ == nullptr) {
      s = s->parent_;
      copy = copy->parent_;
    }
    // Tested before moving sideways, so src's own siblings are never copied.
    if (s == src) return top;
    s = s->nextSibling_;
    Node* c = copyOne(s);
    copy->parent_->appendChild(c);
    copy = c;
  }
}

namespace {
// The first element child of root when it is html; N is Node or const Node.
template <class N>
N* htmlElement(N* root) {
  for (N* c = root->firstChild(); c != nullptr; c = c->nextSibling()) {
    // Doctypes, comments and text are passed over, but the first element decides: if it is not
    // html, the result is nullptr.
    if (c->isElement()) return c->is(Tag::kHtml) ? c : nullptr;
  }
  return nullptr;
}

template <class N>
N* childWithTag(N* parent, Tag tag) {
  // Lets head() and body() pass on a missing html element as nullptr.
  if (parent == nullptr) return nullptr;
  for (N* c = parent->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->is(tag)) return c;
  }
  return nullptr;
}
}  // namespace

Node* Document::html() { return htmlElement(root()); }
const Node* Document::html() const { return htmlElement(root()); }
Node* Document::head() { return childWithTag(html(), Tag::kHead); }
const Node* Document::head() const { return childWithTag(html(), Tag::kHead); }
Node* Document::body() { return childWithTag(html(), Tag::kBody); }
const Node* Document::body() const { return childWithTag(html(), Tag::kBody); }

std::vector<Node*> elements(Node* root) {
  std::vector<Node*> out;
  walk(root, [&out](Node* n) { out.push_back(n); });
  return out;
}

std::string_view attr(const Node* n, std::string_view key) {
  if (n == nullptr) return {};
  for (const Attribute& a : n->attrs()) {
    if (a.key == key) return a.value;
  }
  // A missing attribute looks the same as an empty one here; hasAttr tells them apart.
  return {};
}

bool hasAttr(const Node* n, std::string_view key) {
  if (n == nullptr) return false;
  return std::any_of(n->attrs().begin(), n->attrs().end(),
                     [key](const Attribute& a) { return a.key == key; });
}

void setAttr(Node* n, std::string_view key, std::string_view value) {
  for (Attribute& a : n->attrs()) {
    // Later duplicates keep their old values, which attr does not see because it also stops at the
    // first match.
    if (a.key == key) {
      a.value.assign(value);
      return;
    }
  }
  n->attrs().push_back(Attribute{"", std::string(key), std::string(value)});
}

void removeAttr(Node* n, std::string_view key) {
  std::erase_if(n->attrs(), [key](const Attribute& a) { return a.key == key; });
}

std::string text(const Node* n) {
  std::string out;
  if (n == nullptr) return out;
  const Node* c = n;
  while (true) {
    if (c->isText()) out += c->data();
    if (c->firstChild() != nullptr) {
      c = c->firstChild();
      continue;
    }
    while (c != n && c->nextSibling() == nullptr) c = c->parent();
    // Reached at once for a node without children, and otherwise after climbing back to n, so n's
    // siblings add nothing.
    if (c == n) return out;
    c = c->nextSibling();
  }
}

}  // namespace inkfold::html
