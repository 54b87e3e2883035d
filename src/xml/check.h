// Strict XML well-formedness over expat: only the five predefined entities and
// character references are known, every element must close, attributes must
// be quoted, control characters are refused. Validates nothing beyond that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/result.h"

namespace inkfold::xml {

// The error of a text that is not well-formed. Its message is
// "XML syntax error on line L, column C: " + expat's own text; the column
// counts bytes from 1.
class SyntaxError : public core::ErrorNode {
 public:
  SyntaxError(std::size_t line, std::size_t column, std::string reason);
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  const std::string& reason() const { return reason_; }

 private:
  std::size_t line_, column_;
  std::string reason_;
};

// Success when text is one well-formed XML document (one root element; an XML
// declaration, comments and processing instructions around it are allowed).
// Otherwise a SyntaxError at the first fault. Entity declarations in a
// document type are refused, so entity expansion cannot blow up.
core::Result<void> WellFormed(std::string_view text);

}  // namespace inkfold::xml
