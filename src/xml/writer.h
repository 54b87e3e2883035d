// A small line-oriented XML writer: one element per line, a fixed indent per
// nesting level, text elements on one line, elements that open a line and
// carry inline content after their start tag, and raw passages for markup the
// caller already has. It checks nothing; the caller keeps names valid.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xml/escape.h"

namespace inkfold::xml {

struct Attribute {
  std::string name;
  std::string value;  // unescaped
};

enum class EmptyForm {
  kEndTag,     // <name attrs></name>
  kSelfClose,  // <name attrs/>
};

// Whether End writes the end tag at its element's indent or at column 0.
enum class Indent { kNested, kNone };

struct WriterOptions {
  int indent = 2;  // spaces per nesting level
  EmptyForm empty = EmptyForm::kEndTag;
  Escaping escaping = Escaping::kNumeric;
};

class Writer {
 public:
  explicit Writer(WriterOptions options = {});

  // <?xml version="1.0" encoding="UTF-8"?> and a line feed.
  void Declaration();
  // bytes as given: no escaping, no indent, no line feed added.
  void Raw(std::string_view bytes);
  // An indented start tag and a line feed; the following lines nest one deeper.
  void Start(std::string_view name, const std::vector<Attribute>& attrs = {});
  // The end tag of the innermost open element and a line feed. Does nothing
  // when no element is open.
  void End(Indent indent = Indent::kNested);
  // <name attrs>text</name> on one indented line; an empty text gives the
  // empty form of the options.
  void TextElement(std::string_view name, const std::vector<Attribute>& attrs, std::string_view text);
  // An element without content, in the empty form of the options.
  void Empty(std::string_view name, const std::vector<Attribute>& attrs = {});

  // An indented start tag without a line feed: the element's content goes on
  // the same line (Text, Inline) until a line feed of Raw, a nested Start or
  // its End. End(Indent::kNone) closes it on the same line.
  void Open(std::string_view name, const std::vector<Attribute>& attrs = {});
  // text, escaped, where the output is.
  void Text(std::string_view text);
  // <name attrs>text</name> where the output is, with an end tag even for an
  // empty text; no indent, no line feed.
  void Inline(std::string_view name, const std::vector<Attribute>& attrs, std::string_view text);

  // The output so far; End is not called for open elements.
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void indent();
  void openTag(std::string_view name, const std::vector<Attribute>& attrs);

  WriterOptions options_;
  std::string out_;
  std::vector<std::string> open_;
};

}  // namespace inkfold::xml
