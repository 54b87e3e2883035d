// The mutable HTML node tree every stage works on, and its small helpers
// (`walk`, `attr`, `setAttr`, `removeAttr`, `text`). A Document owns all of its
// nodes; a node lives until its Document dies, even after it is removed from
// the tree, so a pass may hold pointers across removals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "html/tag.h"

namespace inkfold::html {

enum class NodeType : std::uint8_t { kDocument, kElement, kText, kComment, kDoctype };

// The namespace of an element: HTML, or the foreign SVG and MathML content.
enum class Namespace : std::uint8_t { kHtml, kSvg, kMathMl };

struct Attribute {
  std::string ns;  // "" or a prefix: "xlink", "xml" or "xmlns" (foreign elements only)
  std::string key;  // lower-case for HTML; SVG's mixed-case names (viewBox) as adjusted
  std::string value;

  friend bool operator==(const Attribute&, const Attribute&) = default;
};

class Document;

class Node {
 public:
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() = default;

  NodeType type() const { return type_; }
  bool isElement() const { return type_ == NodeType::kElement; }
  bool isText() const { return type_ == NodeType::kText; }
  // True for an element with this tag in the HTML namespace.
  bool is(Tag tag) const { return type_ == NodeType::kElement && tag_ == tag && ns_ == Namespace::kHtml; }

  // Elements: the tag atom (Tag::kUnknown for names outside the list), the
  // name as written in output ("picture", "my-widget", "foreignObject") and
  // the namespace. Doctypes: name() is the doctype's name.
  Tag tag() const { return tag_; }
  const std::string& name() const { return name_; }
  Namespace ns() const { return ns_; }
  // Gives an element a new name and the matching atom.
  void rename(std::string_view name);

  // Text and comment content.
  const std::string& data() const { return data_; }
  std::string& data() { return data_; }

  // Element attributes in document order; duplicates are possible.
  const std::vector<Attribute>& attrs() const { return attrs_; }
  std::vector<Attribute>& attrs() { return attrs_; }

  // Doctype identifiers; "" when absent.
  const std::string& publicId() const { return data_; }
  const std::string& systemId() const { return systemId_; }

  // The links of the tree; a const node hands out const nodes.
  Node* parent() { return parent_; }
  const Node* parent() const { return parent_; }
  Node* firstChild() { return firstChild_; }
  const Node* firstChild() const { return firstChild_; }
  Node* lastChild() { return lastChild_; }
  const Node* lastChild() const { return lastChild_; }
  Node* prevSibling() { return prevSibling_; }
  const Node* prevSibling() const { return prevSibling_; }
  Node* nextSibling() { return nextSibling_; }
  const Node* nextSibling() const { return nextSibling_; }

  // Appends child as this node's last child. A child that already has a
  // parent is first removed from it. child must belong to the same Document
  // and must not be this node or one of its ancestors (checked; a violation
  // is a programming error and aborts).
  void appendChild(Node* child);
  // Inserts child just before ref, which must be a child of this node;
  // ref == nullptr appends. Same rules as appendChild.
  void insertBefore(Node* child, Node* ref);
  // Unlinks child, which must be a child of this node. The node and its
  // subtree stay valid (and keep their own links) until the Document dies.
  void removeChild(Node* child);
  // Removes this node from its parent, if it has one.
  void detach();

 private:
  friend class Document;
  Node() = default;

  NodeType type_ = NodeType::kDocument;
  Tag tag_ = Tag::kUnknown;
  Namespace ns_ = Namespace::kHtml;
  const void* owner_ = nullptr;
  std::string name_;
  std::string data_;      // text, comment; a doctype's public identifier
  std::string systemId_;  // a doctype's system identifier
  std::vector<Attribute> attrs_;
  Node* parent_ = nullptr;
  Node* firstChild_ = nullptr;
  Node* lastChild_ = nullptr;
  Node* prevSibling_ = nullptr;
  Node* nextSibling_ = nullptr;
};

// Whether a copy takes a node alone or with everything below it.
enum class CloneDepth { kShallow, kDeep };

// A node tree and the memory of all its nodes. Move-only; moving keeps every
// node pointer valid. Destroying a Document frees every node it ever made,
// attached or not, without recursion.
class Document {
 public:
  // An empty document: a document node without children.
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document node, root of the tree; a const document hands out const nodes.
  Node* root() { return root_; }
  const Node* root() const { return root_; }

  // New unattached nodes owned by this document.
  Node* createElement(std::string_view name, Namespace ns = Namespace::kHtml);
  Node* createElement(Tag tag);
  Node* createText(std::string_view data);
  Node* createComment(std::string_view data);
  Node* createDoctype(std::string_view name, std::string_view publicId = {},
                      std::string_view systemId = {});

  // An unattached copy of src, which may belong to any document, owned by
  // this one. Deep copies everything below src, iteratively. A document node
  // cannot be copied this way (its children can): src must not be one.
  Node* clone(const Node* src, CloneDepth depth = CloneDepth::kDeep);

  // The html element (the root's first element child), and its head and
  // body children; nullptr when missing. Parsed documents have all three.
  Node* html();
  const Node* html() const;
  Node* head();
  const Node* head() const;
  Node* body();
  const Node* body() const;

 private:
  struct Pool;
  Node* newNode(NodeType type);

  std::unique_ptr<Pool> pool_;
  Node* root_ = nullptr;
};

// What a walk does after visiting an element.
enum class Visit { kContinue, kSkipChildren, kStop };

namespace detail {
template <class N, class F>
void walkImpl(N* root, F& fn) {
  N* n = root;
  while (n != nullptr) {
    bool descend = true;
    if (n->isElement()) {
      if constexpr (std::is_same_v<std::invoke_result_t<F&, N*>, Visit>) {
        Visit v = fn(n);
        if (v == Visit::kStop) return;
        descend = v == Visit::kContinue;
      } else {
        fn(n);
      }
    }
    if (descend && n->firstChild() != nullptr) {
      n = n->firstChild();
      continue;
    }
    while (n != root && n->nextSibling() == nullptr) n = n->parent();
    if (n == root) return;
    n = n->nextSibling();
  }
}
}  // namespace detail

// Calls fn on every element at and below root, in document order, each
// element before its descendants. fn returns void, or a Visit to skip an
// element's children or stop. fn may change names, attributes and text, but
// not the links of the nodes still to be visited: collect first (elements())
// and change afterwards. Iterative: any depth is fine.
template <class F>
void walk(Node* root, F&& fn) {
  detail::walkImpl(root, fn);
}
template <class F>
void walk(const Node* root, F&& fn) {
  detail::walkImpl(root, fn);
}

// Every element at and below root, in walk order.
std::vector<Node*> elements(Node* root);

// The value of n's first attribute whose key is exactly key (in any
// namespace), or "" when there is none or n is not an element. The view is
// valid until n's attributes change.
std::string_view attr(const Node* n, std::string_view key);
// True when n has an attribute with exactly this key.
bool hasAttr(const Node* n, std::string_view key);
// Sets the value of n's first attribute with this key, or appends a new one.
void setAttr(Node* n, std::string_view key, std::string_view value);
// Removes every attribute of n with exactly this key.
void removeAttr(Node* n, std::string_view key);

// All text below n (n itself when it is a text node), concatenated in
// document order. Comments are not text.
std::string text(const Node* n);

}  // namespace inkfold::html
