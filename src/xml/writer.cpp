/*
 * Appends markup to one growing string. Start and Open push the element's name on a stack and End
 * pops it, so the stack supplies both the name of the end tag and, by its depth, the indent of a
 * line. Text and attribute values pass through AppendEscaped in the style of the options; names
 * and Raw bytes go out unchanged.
 */
#include "xml/writer.h"

namespace inkfold::xml {

Writer::Writer(WriterOptions options) : options_(options) {}

void Writer::Declaration() { out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void Writer::Raw(std::string_view bytes) { out_ += bytes; }

void Writer::Start(std::string_view name, const std::vector<Attribute>& attrs) {
  indent();
  openTag(name, attrs);
  out_ += ">\n";
  open_.emplace_back(name);
}

void Writer::End(Indent mode) {
  if (open_.empty()) return;
  std::string name = std::move(open_.back());
  // Popped before indenting, so the end tag lines up with its start tag: with two elements open
  // and an indent of 2, it gets 2 spaces, not 4.
  open_.pop_back();
  if (mode == Indent::kNested) indent();
  out_ += "</" + name + ">\n";
}

void Writer::TextElement(std::string_view name, const std::vector<Attribute>& attrs, std::string_view text) {
  if (text.empty()) return Empty(name, attrs);
  indent();
  openTag(name, attrs);
  out_ += '>';
  AppendEscaped(out_, text, options_.escaping);
  out_ += "</";
  out_ += name;
  out_ += ">\n";
}

void Writer::Empty(std::string_view name, const std::vector<Attribute>& attrs) {
  indent();
  openTag(name, attrs);
  if (options_.empty == EmptyForm::kSelfClose) {
    out_ += "/>\n";
    return;
  }
  out_ += "></";
  out_ += name;
  out_ += ">\n";
}

void Writer::Open(std::string_view name, const std::vector<Attribute>& attrs) {
  indent();
  openTag(name, attrs);
  out_ += '>';
  // Pushed like in Start, so a nested Start after a line feed is indented one level deeper than
  // this element.
  open_.emplace_back(name);
}

void Writer::Text(std::string_view text) { AppendEscaped(out_, text, options_.escaping); }

// Leaves the stack alone, since the element is complete when this returns.
void Writer::Inline(std::string_view name, const std::vector<Attribute>& attrs, std::string_view text) {
  openTag(name, attrs);
  out_ += '>';
  Text(text);
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void Writer::indent() { out_.append(open_.size() * static_cast<std::size_t>(options_.indent), ' '); }

void Writer::openTag(std::string_view name, const std::vector<Attribute>& attrs) {
  out_ += '<';
  out_ += name;
  for (const Attribute& a : attrs) {
    out_ += ' ';
    out_ += a.name;
    out_ += "=\"";
    // Both styles escape the double quote, so a value cannot end the attribute early.
    AppendEscaped(out_, a.value, options_.escaping);
    out_ += '"';
  }
}

}  // namespace inkfold::xml
