/*
 * Checks a text by running it through a fresh parser that has no handlers for content, so nothing
 * but the outcome remains: success or an error.
 */
#include "xml/check.h"

#include "core/format.h"
#include "xml/expat_parser.h"

namespace inkfold::xml {

SyntaxError::SyntaxError(std::size_t line, std::size_t column, std::string reason)
    : core::ErrorNode(core::format("XML syntax error on line %d, column %d: %s", {line, column, reason})),
      line_(line),
      column_(column),
      reason_(std::move(reason)) {}

core::Result<void> WellFormed(std::string_view text) {
  ExpatParser parser;
  if (!parser) return core::fail(core::newError("cannot create an XML parser"));
  return parser.Parse(text);
}

}  // namespace inkfold::xml
