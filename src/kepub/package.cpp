// The OCF container and package document: locating the documents to
// transform, and writing the package document again in the KEPUB layout.
#include "package.h"

#include <algorithm>

#include "core/format.h"
#include "text/ascii.h"
#include "url/url.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace inkfold::kepub {
namespace {

constexpr std::string_view kPackageMediaType = "application/oebps-package+xml";

// The name after any namespace prefix.
std::string_view localName(std::string_view qname) {
  // "opf:item" gives "item"; a name without a colon is returned whole. The prefix is not checked
  // against a namespace.
  std::size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// An absent attribute and an empty one look the same to the caller. The result is a copy and does
// not depend on the document.
std::string attrOr(const xml::Document& doc, std::size_t index, std::string_view name) {
  const std::string* v = doc.Attr(index, name);
  return v == nullptr ? std::string() : *v;
}

bool isContentDocument(std::string_view mediaType, std::string_view href) {
  // The media type is compared exactly; the extension catches items declared with another type,
  // such as notes.HTM as application/octet-stream.
  if (mediaType == "application/xhtml+xml" || mediaType == "text/html") return true;
  return text::endsWithNoCase(href, ".htm") || text::endsWithNoCase(href, ".html") ||
         text::endsWithNoCase(href, ".xhtml");
}

// dir + "/" + href with "." and ".." segments and empty segments removed.
std::string joinPath(std::string_view dir, std::string_view href) {
  std::string joined = dir.empty() ? std::string(href) : std::string(dir) + "/" + std::string(href);
  // The parts are views into joined, which therefore has to stay unchanged until the result is
  // built.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." with nothing left to remove is ignored, so the path cannot climb above the archive
      // root. From "OPS" and "../Extra/a.html", OPS is dropped and "Extra/a.html" remains.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// Blank means XML white space only: a no-break space counts as content. An empty string is blank.
bool isBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Marks the item the cover meta names (or the element with id "cover") as
// the cover image.
void markCoverImage(xml::Document& doc) {
  // The fallback id, used when no meta names a cover.
  std::string coverId = "cover";
  // Node 0 stands for the document itself, so the search starts at 1. The first matching meta
  // wins.
  for (std::size_t i = 1; i < doc.nodes.size(); ++i) {
    if (doc.nodes[i].kind == xml::NodeKind::kElement && localName(doc.nodes[i].name) == "meta" &&
        attrOr(doc, i, "name") == "cover") {
      coverId = attrOr(doc, i, "content");
      break;
    }
  }
  for (std::size_t i = 1; i < doc.nodes.size(); ++i) {
    const std::string* id = doc.Attr(i, "id");
    if (doc.nodes[i].kind != xml::NodeKind::kElement || id == nullptr || *id != coverId) continue;
    auto& attrs = doc.nodes[i].attrs;
    auto it = std::find_if(attrs.begin(), attrs.end(), [](const xml::Attribute& a) { return a.name == "properties"; });
    if (it != attrs.end()) {
      // The old value is replaced as a whole, not added to.
      it->value = "cover-image";
    } else {
      attrs.push_back({"properties", "cover-image"});
    }
    // Only the first element with the id is marked.
    return;
  }
}

std::string quoted(std::string_view id) {
  // A quoted literal in XML cannot contain its own delimiter, so a parsed value holds at most one
  // kind of quote and the other is free to use.
  char q = id.find('"') == std::string_view::npos ? '"' : '\'';
  return q + std::string(id) + q;
}

// One line for a node that is not an element, at the given depth.
std::string markupLine(const xml::Node& n, std::size_t depth) {
  // Four spaces per level, which must agree with the indent given to the writer in writePackage.
  std::string line(depth * 4, ' ');
  switch (n.kind) {
    case xml::NodeKind::kText:
      // Text was unescaped by the parser and has to be escaped again. Comments and processing
      // instructions go out as they are, since XML does not expand entities in them.
      line += xml::Escape(n.text, xml::Escaping::kNamed);
      break;
    case xml::NodeKind::kComment:
      line += "<!--" + n.text + "-->";
      break;
    case xml::NodeKind::kProcessingInstruction:
      line += "<?" + n.name + (n.text.empty() ? "" : " " + n.text) + "?>";
      break;
    case xml::NodeKind::kDoctype:
      line += "<!DOCTYPE " + n.name;
      for (const xml::Attribute& a : n.attrs) {
        if (a.name == "PUBLIC") line += " PUBLIC " + quoted(a.value);
        // After a public identifier the system identifier follows without a keyword: PUBLIC "p"
        // "s". With one attribute alone it is SYSTEM "s".
        if (a.name == "SYSTEM") line += (n.attrs.size() == 1 ? " SYSTEM " : " ") + quoted(a.value);
      }
      line += '>';
      break;
    default:
      break;
  }
  return line + "\n";
}

// Writes element index: self-closed when empty, on one line when it holds
// only text; otherwise opened, and true is returned so the caller descends.
bool writeElement(const xml::Document& doc, std::size_t index, xml::Writer& w) {
  const xml::Node& n = doc.nodes[index];
  std::string text;
  bool onlyText = true;
  bool empty = true;
  for (std::size_t c : n.children) {
    const xml::Node& child = doc.nodes[c];
    // Indentation from the source is skipped here, so an element holding only line breaks still
    // counts as empty.
    if (child.kind == xml::NodeKind::kText && isBlank(child.text)) continue;
    empty = false;
    if (child.kind == xml::NodeKind::kText) {
      text += child.text;
    } else {
      // A comment or processing instruction counts as well, so an element with one is spread over
      // several lines.
      onlyText = false;
    }
  }
  if (empty) {
    w.Empty(n.name, n.attrs);
    return false;
  }
  if (onlyText) {
    w.TextElement(n.name, n.attrs, text);
    return false;
  }
  // Each Start here is matched by the End in writePackage, once the children are done.
  w.Start(n.name, n.attrs);
  return true;
}

// Walks the tree with its own stack, so deep nesting does not use up the call stack.
std::string writePackage(const xml::Document& doc) {
  xml::Writer w({.indent = 4, .empty = xml::EmptyForm::kSelfClose, .escaping = xml::Escaping::kNamed});
  struct Frame {
    std::size_t node;
    std::size_t next;
  };
  std::vector<Frame> stack{{0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<std::size_t>& kids = doc.nodes[f.node].children;
    if (f.next == kids.size()) {
      // Node 0 was never started as an element, so there is nothing to end for it.
      if (f.node != 0) w.End();
      stack.pop_back();
      continue;
    }
    // The position moves on before a child is pushed: push_back may move the frames and leave f
    // dangling.
    std::size_t c = kids[f.next++];
    const xml::Node& n = doc.nodes[c];
    if (n.kind == xml::NodeKind::kElement) {
      if (writeElement(doc, c, w)) stack.push_back({c, 0});
    } else if (n.kind != xml::NodeKind::kText || !isBlank(n.text)) {
      // At the top level the stack holds one frame and the depth is 0; directly inside the root
      // element it holds two, which gives 4 spaces.
      w.Raw(markupLine(n, stack.size() - 1));
    }
  }
  return w.Take();
}

}  // namespace

core::Result<std::string> packagePath(std::string_view containerXml) {
  auto doc = xml::Parse(containerXml);
  if (!doc) return core::fail(core::errorf("parse OCF container: %w", {doc.error()}));
  std::size_t root = doc->Root();
  // A document without a root is reported as having an invalid, empty version.
  std::string version = root == xml::kNoNode ? std::string() : attrOr(*doc, root, "version");
  if (version != "1.0") return core::fail(core::errorf("parse OCF container: invalid OCF version %q", {version}));
  for (std::size_t i = 1; i < doc->nodes.size(); ++i) {
    // The first rootfile of the right type is used; others, such as further renditions, are passed
    // over.
    if (doc->nodes[i].kind == xml::NodeKind::kElement && localName(doc->nodes[i].name) == "rootfile" &&
        attrOr(*doc, i, "media-type") == kPackageMediaType) {
      return attrOr(*doc, i, "full-path");
    }
  }
  return core::fail(core::newError("parse OCF container: no valid package documents found"));
}

core::Result<std::vector<std::string>> contentDocuments(std::string_view opf, std::string_view opfPath) {
  auto doc = xml::Parse(opf);
  if (!doc) return core::fail(core::errorf("parse OPF package: %w", {doc.error()}));
  std::size_t slash = opfPath.rfind('/');
  // For "EPUB/package.opf" this is "EPUB"; a package document at the archive root has no folder.
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : opfPath.substr(0, slash);
  std::vector<std::string> out;
  for (std::size_t i = 1; i < doc->nodes.size(); ++i) {
    const xml::Node& n = doc->nodes[i];
    // The parent is tested against kNoNode before it is used as an index. Items outside a manifest
    // do not count.
    if (n.kind != xml::NodeKind::kElement || localName(n.name) != "item" || n.parent == xml::kNoNode ||
        localName(doc->nodes[n.parent].name) != "manifest") {
      continue;
    }
    std::string href = attrOr(*doc, i, "href");
    // The names stay percent-encoded and in manifest order; matchEntry does the decoding.
    if (!href.empty() && isContentDocument(attrOr(*doc, i, "media-type"), href)) out.push_back(joinPath(dir, href));
  }
  return out;
}

std::optional<std::size_t> matchEntry(const std::vector<std::string>& names, std::string_view name) {
  // Kept in a variable because the candidates below are views into it.
  std::string decoded = url::PercentDecode(name);
  // Exact matches are tried over the whole list first. With both "A.xhtml" and "a.xhtml" in the
  // archive, each name then finds its own entry. The name as written goes before the decoded one.
  for (std::string_view candidate : {name, std::string_view(decoded)}) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == candidate) return i;
    }
  }
  for (std::string_view candidate : {name, std::string_view(decoded)}) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (text::equalNoCase(names[i], candidate)) return i;
    }
  }
  return std::nullopt;
}

core::Result<std::string> transformPackage(std::string_view opf) {
  auto doc = xml::Parse(opf);
  if (!doc) return core::fail(core::errorf("parse: %w", {doc.error()}));
  // Changes the parsed tree, so it has to come before writing.
  markCoverImage(*doc);
  return writePackage(*doc);
}

}  // namespace inkfold::kepub
