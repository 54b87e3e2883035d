// The adapter over gumbo. gumbo allocates from an arena we own, so its tree is
// freed at once (its own destroy recurses once per level) and nothing of it
// outlives the call. The conversion to our tree is iterative.
#include "html/parse.h"

#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <memory>
#include <string>

#include "core/format.h"
#include "html/preparse.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace inkfold::html {

const core::Error ErrTooComplex = core::newError("the page's markup is too complex to parse");

namespace {

constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

// Bump allocation in large blocks; gumbo's frees are ignored (it frees little
// before the end: the tree is most of what it allocates).
class GumboArena {
 public:
  static void* allocate(void* self, std::size_t size) {
    return static_cast<GumboArena*>(self)->take(size);
  }
  static void deallocate(void*, void*) {}

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  void* take(std::size_t size) {
    size = std::max(kAlign, (size + kAlign - 1) & ~(kAlign - 1));
    if (size > kBlock / 4) {
      // A big buffer gets a block of its own; the current block stays current.
      blocks_.emplace_back(new std::max_align_t[size / kAlign]);
      return blocks_.back().get();
    }
    if (size > left_) {
      blocks_.emplace_back(new std::max_align_t[kBlock / kAlign]);
      next_ = reinterpret_cast<std::byte*>(blocks_.back().get());
      left_ = kBlock;
    }
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
  }

  std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

Namespace namespaceOf(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG: return Namespace::kSvg;
    case GUMBO_NAMESPACE_MATHML: return Namespace::kMathMl;
    default: return Namespace::kHtml;
  }
}

// gumbo's strings are valid UTF-8 once the source is; repair what is not.
std::string utf8(const char* s) {
  std::string out(s);
  if (!text::isValidUtf8(out)) out = detail::repairUtf8(out);
  return out;
}

class Converter {
 public:
  Converter(Document& doc, const detail::PreparedSource& src) : doc_(doc), src_(src) {}

  // Converts the children of `from` and appends them to `to`.
  void children(const GumboVector& from, Node* to);

 private:
  struct Frame {
    const GumboVector* kids;
    unsigned next;
    Node* parent;
  };

  Node* element(const GumboElement& g);
  const std::string* setAside(std::string_view text) const;
  void text(Node* parent, const char* data);
  void appendText(Node* parent, std::string data);
  void comment(Node* parent, const char* data);

  Document& doc_;
  const detail::PreparedSource& src_;
};

void Converter::children(const GumboVector& from, Node* to) {
  std::vector<Frame> stack;
  stack.push_back(Frame{&from, 0, to});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.kids->length) {
      stack.pop_back();
      continue;
    }
    const auto* g = static_cast<const GumboNode*>(f.kids->data[f.next++]);
    Node* parent = f.parent;
    switch (g->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        Node* e = element(g->v.element);
        parent->appendChild(e);
        stack.push_back(Frame{&g->v.element.children, 0, e});  // f is invalid from here
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        text(parent, g->v.text.text);
        break;
      case GUMBO_NODE_COMMENT:
        comment(parent, g->v.text.text);
        break;
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }
}

Node* Converter::element(const GumboElement& g) {
  Namespace ns = namespaceOf(g.tag_namespace);
  std::string name;
  if (g.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(g.tag);
  } else if (g.original_tag.length >= 2 && g.original_tag.data[0] == '<') {
    // gumbo has no name for tags it does not know (picture, custom elements):
    // take it from the source text of the start tag.
    GumboStringPiece piece = g.original_tag;
    gumbo_tag_from_original_text(&piece);
    name = utf8(text::lowerAscii(std::string_view(piece.data, piece.length)).c_str());
  }
  if (ns == Namespace::kSvg) {
    GumboStringPiece piece{name.data(), name.size()};
    if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) name = adjusted;
  }
  Node* e = doc_.createElement(name, ns);
  auto& attrs = e->attrs();
  attrs.reserve(g.attributes.length);
  for (unsigned i = 0; i < g.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(g.attributes.data[i]);
    std::string key = a->name;
    std::string prefix;
    switch (a->attr_namespace) {
      case GUMBO_ATTR_NAMESPACE_XLINK: prefix = "xlink"; break;
      case GUMBO_ATTR_NAMESPACE_XML: prefix = "xml"; break;
      case GUMBO_ATTR_NAMESPACE_XMLNS: prefix = key == "xmlns" ? "" : "xmlns"; break;
      default: break;
    }
    attrs.push_back(Attribute{std::move(prefix), utf8(key.c_str()), utf8(a->value)});
  }
  return e;
}

void Converter::appendText(Node* parent, std::string data) {
  if (data.empty()) return;
  Node* last = parent->lastChild();
  if (last != nullptr && last->isText()) {
    last->data() += data;
    return;
  }
  Node* t = doc_.createText("");
  t->data() = std::move(data);
  parent->appendChild(t);
}

// The raw text a placeholder stands for; nullptr when text is none.
const std::string* Converter::setAside(std::string_view text) const {
  if (src_.rawTexts.empty() || !text.starts_with(src_.marker)) return nullptr;
  std::string_view digits = text.substr(src_.marker.size());
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (ec != std::errc() || end != digits.data() + digits.size() || index >= src_.rawTexts.size()) {
    return nullptr;
  }
  return &src_.rawTexts[index];
}

// Text placeholders (script and style content) become the text set aside.
void Converter::text(Node* parent, const char* data) {
  if (const std::string* raw = setAside(data)) {
    appendText(parent, *raw);
    return;
  }
  appendText(parent, utf8(data));
}

// Our noscript placeholders become the raw text they stand for; a placeholder
// that ended up outside a noscript element (the parser ignored the tag) goes.
void Converter::comment(Node* parent, const char* data) {
  if (const std::string* raw = setAside(data)) {
    if (parent->isElement() && parent->tag() == Tag::kNoscript) appendText(parent, *raw);
    return;
  }
  parent->appendChild(doc_.createComment(utf8(data)));
}

struct Parsed {
  std::string repaired;
  detail::PreparedSource source;
  GumboArena arena;
  GumboOutput* output = nullptr;
};

// Decodes, scans and parses; out keeps everything gumbo's tree points into.
core::Result<void> runGumbo(std::string_view text, ParseMode mode, GumboTag context, Parsed& out) {
  if (text.size() > kMaxInputBytes) {
    return core::fail(core::errorf("%w: %d bytes (more than %d)",
                                   {ErrTooComplex, text.size(), kMaxInputBytes}));
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text::isValidUtf8(text)) {
    out.repaired = detail::repairUtf8(text);
    text = out.repaired;
  }
  INKFOLD_TRY_VOID(detail::prepareSource(text, mode, detail::defaultLimits(), out.source));
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboArena::allocate;
  options.deallocator = &GumboArena::deallocate;
  options.userdata = &out.arena;
  options.max_errors = 0;
  options.fragment_context = context;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  std::string_view input = out.source.text();
  out.output = gumbo_parse_with_options(&options, input.data(), input.size());
  if (out.output == nullptr || out.output->document == nullptr) {
    return core::fail(core::newError("the HTML parser failed"));
  }
  return core::ok();
}

// The doctype goes after the comments that came before it in the source.
void insertDoctype(Document& doc, const GumboDocument& gdoc, const GumboNode* gumboDoc,
                   std::size_t offset) {
  Node* doctype = doc.createDoctype(utf8(gdoc.name), utf8(gdoc.public_identifier),
                                    utf8(gdoc.system_identifier));
  Node* before = doc.root()->firstChild();
  const GumboVector& kids = gumboDoc->v.document.children;
  for (unsigned i = 0; i < kids.length && before != nullptr; ++i) {
    const auto* g = static_cast<const GumboNode*>(kids.data[i]);
    if (g->type != GUMBO_NODE_COMMENT || g->v.text.start_pos.offset > offset) break;
    before = before->nextSibling();  // document-level comments convert one to one
  }
  doc.root()->insertBefore(doctype, before);
}

}  // namespace

core::Result<Document> parseDocument(std::string_view utf8Text, ParseMode mode) {
  auto parsed = std::make_unique<Parsed>();
  INKFOLD_TRY_VOID(runGumbo(utf8Text, mode, GUMBO_TAG_LAST, *parsed));
  Document doc;
  const GumboDocument& gdoc = parsed->output->document->v.document;
  Converter(doc, parsed->source).children(gdoc.children, doc.root());
  if (gdoc.has_doctype) {
    insertDoctype(doc, gdoc, parsed->output->document, parsed->source.doctypeOffset);
  }
  return doc;
}

core::Result<std::vector<Node*>> parseFragment(std::string_view utf8Text, Document& into) {
  auto parsed = std::make_unique<Parsed>();
  INKFOLD_TRY_VOID(runGumbo(utf8Text, ParseMode::kHtml, GUMBO_TAG_BODY, *parsed));
  const GumboNode* root = parsed->output->root;
  std::vector<Node*> nodes;
  if (root == nullptr || root->type != GUMBO_NODE_ELEMENT) return nodes;
  Node* holder = into.createElement(Tag::kBody);
  Converter(into, parsed->source).children(root->v.element.children, holder);
  while (Node* c = holder->firstChild()) {
    holder->removeChild(c);
    nodes.push_back(c);
  }
  return nodes;
}

}  // namespace inkfold::html
