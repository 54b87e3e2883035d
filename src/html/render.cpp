/*
 * Walks a node tree in document order without recursion and appends its markup to one string, in
 * an HTML or XHTML style fixed when the writer is made. The entry points at the end build a Writer
 * and call run(), which hands each top node to subtree(); that calls enter() on the way down and
 * endTag() on the way up. Text and attribute values pass through escape(), except text directly
 * inside a raw-text element. A void element with children stops the walk, and the error returns
 * through run() to the caller.
 */
#include "html/render.h"

#include "core/format.h"

namespace inkfold::html {

const core::Error ErrVoidContent = core::newError("void element has child nodes");

namespace {

enum class Style { kHtml, kXhtml };

class Writer {
 public:
  Writer(Style style, std::string& out) : style_(style), out_(out) {}

  // A document node has no markup of its own, so each child is written as a separate top. This
  // also keeps subtree() from climbing to the document and writing an end tag for it.
  core::Result<void> run(const Node* n) {
    if (n->type() != NodeType::kDocument) return subtree(n);
    for (const Node* c = n->firstChild(); c != nullptr; c = c->nextSibling()) {
      INKFOLD_TRY_VOID(subtree(c));
    }
    return core::ok();
  }

 private:
  // The namespace counts as well as the tag: an element outside HTML is never void here, so an
  // empty svg use still gets an end tag.
  static bool isVoidElement(const Node* n) { return n->ns() == Namespace::kHtml && isVoid(n->tag()); }
  static bool hasContent(const Node* n) { return n->isElement() && !isVoidElement(n); }

  core::Result<void> subtree(const Node* top);
  core::Result<void> enter(const Node* n);
  void startTag(const Node* n);
  void endTag(const Node* n);
  void textNode(const Node* n);
  void comment(const Node* n);
  void doctype(const Node* n);
  void escape(std::string_view s, bool inText);
  void quoted(std::string_view id);

  Style style_;
  std::string& out_;
};

core::Result<void> Writer::subtree(const Node* top) {
  const Node* n = top;
  while (true) {
    INKFOLD_TRY_VOID(enter(n));
    if (hasContent(n) && n->firstChild() != nullptr) {
      n = n->firstChild();
      continue;
    }
    if (hasContent(n)) endTag(n);
    // Closes each finished ancestor until one has a next sibling or top is reached. With p holding
    // only b, and b only a text, this writes the end tags of b, then p. The test against top keeps
    // the walk out of top's own siblings and parent.
    while (n != top && n->nextSibling() == nullptr) {
      n = n->parent();
      endTag(n);
    }
    if (n == top) return core::ok();
    n = n->nextSibling();
  }
}

core::Result<void> Writer::enter(const Node* n) {
  switch (n->type()) {
    case NodeType::kElement:
      // Checked before the start tag is written, so nothing of the bad element reaches out_ and
      // subtree() never descends into a void element.
      if (isVoidElement(n) && n->firstChild() != nullptr) {
        return core::fail(core::errorf("%w: <%s>", {ErrVoidContent, n->name()}));
      }
      startTag(n);
      break;
    case NodeType::kText: textNode(n); break;
    case NodeType::kComment: comment(n); break;
    case NodeType::kDoctype: doctype(n); break;
    case NodeType::kDocument: break;  // only the root can be one; run() skips it
  }
  return core::ok();
}

void Writer::startTag(const Node* n) {
  out_ += '<';
  out_ += n->name();
  for (const Attribute& a : n->attrs()) {
    out_ += ' ';
    if (!a.ns.empty()) {
      out_ += a.ns;
      out_ += ':';
    }
    out_ += a.key;
    out_ += "=\"";
    escape(a.value, false);
    out_ += '"';
  }
  if (style_ == Style::kXhtml && n->ns() == Namespace::kHtml) {
    // Only an attribute with an empty ns and exactly this key counts, so the key xmlns:epub does
    // not pass for xmlns.
    auto lacks = [n](std::string_view key) {
      for (const Attribute& a : n->attrs()) {
        if (a.ns.empty() && a.key == key) return false;
      }
      return true;
    };
    if (n->tag() == Tag::kHtml && lacks("xmlns")) out_ += " xmlns=\"http://www.w3.org/1999/xhtml\"";
    if (n->tag() == Tag::kStyle && lacks("type")) out_ += " type=\"text/css\"";
  }
  if (isVoidElement(n)) {
    out_ += "/>";
    return;
  }
  out_ += '>';
  // The parser drops a line feed right after these start tags; keep one that
  // belongs to the text.
  const Node* first = n->firstChild();
  if (n->ns() == Namespace::kHtml && (n->tag() == Tag::kPre || n->tag() == Tag::kListing ||
                                     n->tag() == Tag::kTextarea) &&
      first != nullptr && first->isText() && first->data().starts_with('\n')) {
    out_ += '\n';
  }
}

void Writer::endTag(const Node* n) {
  out_ += "</";
  out_ += n->name();
  out_ += '>';
}

void Writer::textNode(const Node* n) {
  const Node* p = n->parent();
  // The parent decides, even when the text is itself the top node: a script's text rendered alone
  // is still written raw.
  if (p != nullptr && p->isElement() && p->ns() == Namespace::kHtml && isRawText(p->tag())) {
    out_ += n->data();
    return;
  }
  escape(n->data(), true);
}

void Writer::comment(const Node* n) {
  const std::string& d = n->data();
  // The space after xml matters: data starting with ?xml-stylesheet stays an ordinary comment.
  if (style_ == Style::kXhtml && d.starts_with("?xml ") && d.ends_with('?')) {
    out_ += '<';
    out_ += d;
    out_ += '>';
    return;
  }
  out_ += "<!--";
  out_ += d;
  out_ += "-->";
}

void Writer::doctype(const Node* n) {
  out_ += "<!DOCTYPE ";
  out_ += n->name();
  if (!n->publicId().empty()) {
    out_ += " PUBLIC ";
    quoted(n->publicId());
  }
  if (!n->systemId().empty()) {
    out_ += n->publicId().empty() ? " SYSTEM " : " ";
    quoted(n->systemId());
  }
  out_ += '>';
}

void Writer::quoted(std::string_view id) {
  char q = id.find('"') == std::string_view::npos ? '"' : '\'';
  out_ += q;
  out_ += id;
  out_ += q;
}

void Writer::escape(std::string_view s, bool inText) {
  const bool nbsp = inText && style_ == Style::kXhtml;
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    std::size_t len = 1;
    switch (s[i]) {
      case '&': rep = "&amp;"; break;
      case '\'': rep = "&#39;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&#34;"; break;
      case '\r': rep = "&#13;"; break;
      case '\xC2':
        if (nbsp && i + 1 < s.size() && s[i + 1] == '\xA0') {
          rep = "&#160;";
          len = 2;
        }
        break;
      default: break;
    }
    if (rep == nullptr) continue;
    // Copies the pending unescaped stretch in one append. For a&b the match is at 1, so a is
    // copied, the reference follows and run becomes 2; the append after the loop adds b. A
    // no-break space has len 2, which skips its second byte too.
    out_.append(s.substr(run, i - run));
    out_ += rep;
    i += len - 1;
    run = i + 1;
  }
  out_.append(s.substr(run));
}

}  // namespace

core::Result<void> renderHtml(const Node* n, std::string& out) {
  return Writer(Style::kHtml, out).run(n);
}

core::Result<std::string> renderHtml(const Node* n) {
  std::string out;
  INKFOLD_TRY_VOID(renderHtml(n, out));
  return out;
}

core::Result<std::string> renderXhtml(const Node* n) {
  std::string out;
  INKFOLD_TRY_VOID(Writer(Style::kXhtml, out).run(n));
  return out;
}

}  // namespace inkfold::html
