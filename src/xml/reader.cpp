/*
 * Turns expat's stream of callbacks into a flat vector of nodes linked by index. Parse hangs a
 * Builder on the parser as its context, and each handler finds it again through the user data. The
 * builder keeps the index of the innermost open element: a start tag moves it down, an end tag
 * moves it back to the parent, and whatever arrives in between is appended as a child of it. The
 * finished document is moved out only after the whole text has parsed.
 */
#include "xml/reader.h"

#include "xml/expat_parser.h"

namespace inkfold::xml {
namespace {

// Builds the node list from expat's callbacks.
class Builder {
 public:
  // The document node exists before any callback, so current_ = 0 is a valid parent for top-level
  // nodes.
  Builder() { doc_.nodes.emplace_back(); }

  // Returns an index because push_back may move the nodes: a reference to a node does not survive
  // the next add.
  std::size_t add(NodeKind kind, std::string name = {}, std::string text = {}, std::vector<Attribute> attrs = {}) {
    Node node;
    node.kind = kind;
    node.name = std::move(name);
    node.text = std::move(text);
    node.attrs = std::move(attrs);
    node.parent = current_;
    doc_.nodes.push_back(std::move(node));
    std::size_t index = doc_.nodes.size() - 1;
    doc_.nodes[current_].children.push_back(index);
    return index;
  }

  void startElement(const XML_Char* name, const XML_Char** atts) {
    std::size_t index = add(NodeKind::kElement, name);
    for (std::size_t i = 0; atts[i] != nullptr; i += 2) doc_.nodes[index].attrs.push_back({atts[i], atts[i + 1]});
    current_ = index;
  }

  // expat has already matched the tags, so this cannot climb above the document node; closing the
  // root brings current_ back to 0.
  void endElement() { current_ = doc_.nodes[current_].parent; }

  void characters(std::string_view s) {
    auto& siblings = doc_.nodes[current_].children;
    // expat delivers one run of text in several calls, split at entities, line ends and chunk
    // borders. Only a directly preceding text node is extended: "a<!-- c -->b" stays text,
    // comment, text.
    if (!siblings.empty() && doc_.nodes[siblings.back()].kind == NodeKind::kText) {
      doc_.nodes[siblings.back()].text.append(s);
      return;
    }
    add(NodeKind::kText, {}, std::string(s));
  }

  Document take() { return std::move(doc_); }

 private:
  Document doc_;
  std::size_t current_ = 0;
};

Builder& builder(void* userData) { return *static_cast<Builder*>(static_cast<ExpatParser*>(userData)->context()); }

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) { builder(ud).startElement(name, atts); }
void XMLCALL onEnd(void* ud, const XML_Char*) { builder(ud).endElement(); }
// s is not null-terminated; len alone bounds it.
void XMLCALL onText(void* ud, const XML_Char* s, int len) {
  builder(ud).characters(std::string_view(s, static_cast<std::size_t>(len)));
}
void XMLCALL onComment(void* ud, const XML_Char* data) { builder(ud).add(NodeKind::kComment, {}, data); }
void XMLCALL onProcessingInstruction(void* ud, const XML_Char* target, const XML_Char* data) {
  builder(ud).add(NodeKind::kProcessingInstruction, target, data);
}

void XMLCALL onDeclaration(void* ud, const XML_Char* version, const XML_Char* encoding, int standalone) {
  std::string text;
  auto part = [&text](std::string_view key, std::string_view value) {
    if (!text.empty()) text += ' ';
    text.append(key).append("=\"").append(value).append("\"");
  };
  if (version != nullptr) part("version", version);
  if (encoding != nullptr) part("encoding", encoding);
  // expat passes -1 when the declaration has no standalone part, 0 for "no" and 1 for "yes".
  if (standalone >= 0) part("standalone", standalone == 1 ? "yes" : "no");
  builder(ud).add(NodeKind::kProcessingInstruction, "xml", std::move(text));
}

void XMLCALL onDoctype(void* ud, const XML_Char* name, const XML_Char* sysid, const XML_Char* pubid, int) {
  std::vector<Attribute> ids;
  if (pubid != nullptr) ids.push_back({"PUBLIC", pubid});
  if (sysid != nullptr) ids.push_back({"SYSTEM", sysid});
  builder(ud).add(NodeKind::kDoctype, name, {}, std::move(ids));
}

}  // namespace

std::size_t Document::Root() const {
  // A default-constructed Document has no nodes, not even the document node.
  if (nodes.empty()) return kNoNode;
  for (std::size_t child : nodes[0].children)
    if (nodes[child].kind == NodeKind::kElement) return child;
  return kNoNode;
}

// index must be a valid node. The result points into the node, so it dangles once that node or its
// attributes are moved or changed.
const std::string* Document::Attr(std::size_t index, std::string_view name) const {
  for (const Attribute& a : nodes[index].attrs)
    if (a.name == name) return &a.value;
  return nullptr;
}

core::Result<Document> Parse(std::string_view text) {
  ExpatParser parser;
  if (!parser) return core::fail(core::newError("cannot create an XML parser"));
  Builder builder;
  // The parser holds only a pointer to the builder, which therefore has to live until parsing
  // ends.
  parser.setContext(&builder);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetCommentHandler(parser.get(), onComment);
  XML_SetProcessingInstructionHandler(parser.get(), onProcessingInstruction);
  XML_SetXmlDeclHandler(parser.get(), onDeclaration);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  INKFOLD_TRY_VOID(parser.Parse(text));
  return builder.take();
}

}  // namespace inkfold::xml
