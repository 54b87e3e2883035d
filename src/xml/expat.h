// For the modules that drive expat with handlers of their own: an owned
// parser and the parts of the names a namespace-processing parser reports.
#pragma once

#include <expat.h>

#include <memory>
#include <string_view>

namespace inkfold::xml {

struct ExpatFree {
  void operator()(XML_Parser p) const noexcept { XML_ParserFree(p); }
};
using ExpatPtr = std::unique_ptr<XML_ParserStruct, ExpatFree>;

struct QName {
  std::string_view ns, local;
};

// name as XML_ParserCreateNS(…, sep) reports it: "uri<sep>local", or the
// local name alone for a name in no namespace.
inline QName splitName(std::string_view name, char sep) {
  std::size_t at = name.rfind(sep);
  if (at == std::string_view::npos) return {{}, name};
  return {name.substr(0, at), name.substr(at + 1)};
}

}  // namespace inkfold::xml
