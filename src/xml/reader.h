// A small XML reader: parses a well-formed document into a flat node list
// that keeps what a rewrite needs (declaration, comments, processing
// instructions, qualified names as written, namespace declarations as
// attributes, attribute order). No namespace processing, no validation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "xml/writer.h"

namespace inkfold::xml {

enum class NodeKind {
  kDocument,  // nodes[0] only
  kElement,
  kText,     // character data (CDATA sections included), entities decoded
  kComment,  // text holds the comment's content
  kProcessingInstruction,  // name holds the target ("xml" for the declaration), text the rest
  kDoctype,  // name holds the root name; attrs hold "PUBLIC"/"SYSTEM" ids when present
};

inline constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

struct Node {
  NodeKind kind = NodeKind::kDocument;
  std::string name;
  std::vector<Attribute> attrs;
  std::string text;
  std::size_t parent = kNoNode;
  std::vector<std::size_t> children;  // indices into Document::nodes, in order
};

// Nodes live in one vector (index 0 is the document), so no walk over them
// needs recursion and nothing is destroyed recursively.
struct Document {
  std::vector<Node> nodes;

  // The first element child of the document node, or kNoNode.
  std::size_t Root() const;
  // The value of the first attribute named exactly name on nodes[index], or nullptr.
  const std::string* Attr(std::size_t index, std::string_view name) const;
};

// Parses text. The XML declaration becomes a processing instruction "xml"
// whose text is rebuilt as version="…" encoding="…" standalone="…" (the parts
// present, double-quoted). Adjacent character data is merged into one text
// node. Fails with the errors of WellFormed; an internal DTD subset's other
// declarations are dropped.
core::Result<Document> Parse(std::string_view text);

}  // namespace inkfold::xml
