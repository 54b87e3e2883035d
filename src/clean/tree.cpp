#include "clean/tree.h"

#include "core/format.h"
#include "html/render.h"
#include "text/unicode.h"

namespace inkfold::clean {

namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white-space character at s[i], or 0 when there is none.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
  std::size_t len = 1;
  std::int32_t cp = core::decodeUtf8(s, i, len);
  return cp >= 0 && text::isUnicodeSpace(static_cast<char32_t>(cp)) ? len : 0;
}

// The length of the white-space character that ends s[..end), or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t len = spaceAt(s, start);
  return start + len == end ? len : 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  for (std::size_t len; b < s.size() && (len = spaceAt(s, b)) != 0;) b += len;
  std::size_t e = s.size();
  for (std::size_t len; e > b && (len = spaceBefore(s, e)) != 0;) e -= len;
  return s.substr(b, e - b);
}

bool isBlank(std::string_view s) { return trim(s).empty(); }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

core::Result<std::string> renderChildren(const html::Node* root) {
  std::string out;
  for (const html::Node* c = root->firstChild(); c != nullptr; c = c->nextSibling()) {
    INKFOLD_TRY_VOID(html::renderHtml(c, out));
  }
  return out;
}

std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t len = spaceAt(s, i); len != 0) {
      pending = !out.empty();
      i += len;
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += s[i++];
  }
  return out;
}

void Holders::add(const html::Node* n) {
  for (const html::Node* p = n->parent(); p != nullptr && set_.insert(p).second;) p = p->parent();
}

void unwrap(html::Node* el) {
  html::Node* parent = el->parent();
  if (parent == nullptr) return;
  while (html::Node* c = el->firstChild()) parent->insertBefore(c, el);
  parent->removeChild(el);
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
  return collapseSpace(raw);
}

html::Node* nextElement(const html::Node* n) {
  for (html::Node* s = n->nextSibling(); s != nullptr; s = s->nextSibling()) {
    if (s->isElement()) return s;
    if (s->isText() && !isBlank(s->data())) return nullptr;
  }
  return nullptr;
}

html::Node* firstElement(const html::Node* el) {
  for (html::Node* c = el->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (c->isElement()) return c;
  }
  return nullptr;
}

}  // namespace inkfold::clean
