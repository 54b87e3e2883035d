// Internal to the xml module: one expat parser without namespace processing,
// configured for strict reading, shared by WellFormed and Parse.
#pragma once

#include <string_view>

#include "core/result.h"
#include "xml/expat.h"

namespace inkfold::xml {

class ExpatParser {
 public:
  // A parser whose user data is this object. Entity declarations and
  // references to entities the parser does not know stop it with an error.
  ExpatParser();
  ExpatParser(const ExpatParser&) = delete;
  ExpatParser& operator=(const ExpatParser&) = delete;

  explicit operator bool() const { return parser_ != nullptr; }
  XML_Parser get() const { return parser_.get(); }

  // Whatever the handlers of the owner need; handlers receive this object.
  void setContext(void* context) { context_ = context; }
  void* context() const { return context_; }

  // Feeds all of text as one document. Returns the error a handler gave to
  // Stop, or a SyntaxError built from expat's state.
  core::Result<void> Parse(std::string_view text);

  // Called from a handler: stops parsing; Parse then returns a SyntaxError at
  // the current position with reason as its text.
  void Stop(std::string_view reason);

 private:
  ExpatPtr parser_;
  void* context_ = nullptr;
  core::Error stopped_;
};

}  // namespace inkfold::xml
