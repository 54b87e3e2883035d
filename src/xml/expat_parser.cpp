/*
 * Drives expat over a text in pieces and reports its failures as SyntaxError. A handler that must
 * end the reading calls Stop, which stores an error and halts expat; XML_Parse then fails, and
 * Parse returns the stored error ahead of expat's own, which would only say that parsing was
 * aborted.
 */
#include "xml/expat_parser.h"

#include <algorithm>

#include "core/format.h"
#include "xml/check.h"

namespace inkfold::xml {
namespace {

constexpr std::size_t kChunk = 1 << 20;

ExpatParser* self(void* userData) { return static_cast<ExpatParser*>(userData); }

void XMLCALL onEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  self(userData)->Stop("entity declarations are not allowed");
}

// When a document names an external DTD, expat reports an undeclared entity as skipped instead of
// failing, so it is refused here.
void XMLCALL onSkippedEntity(void* userData, const XML_Char* name, int) {
  self(userData)->Stop(core::format("undefined entity %q", {name}));
}

}  // namespace

ExpatParser::ExpatParser() : parser_(XML_ParserCreate(nullptr)) {
  if (!parser_) return;
  XML_SetUserData(get(), this);
  XML_SetEntityDeclHandler(get(), onEntityDecl);
  XML_SetSkippedEntityHandler(get(), onSkippedEntity);
}

void ExpatParser::Stop(std::string_view reason) {
  if (stopped_) return;
  // The position has to be read while expat is still at the offending token; its columns count
  // from 0, hence the 1 added.
  stopped_ = core::makeError<SyntaxError>(XML_GetCurrentLineNumber(get()), XML_GetCurrentColumnNumber(get()) + 1,
                                          std::string(reason));
  XML_StopParser(get(), XML_FALSE);
}

core::Result<void> ExpatParser::Parse(std::string_view text) {
  std::size_t offset = 0;
  // Runs once even for empty text, so that expat gets a final call and reports the missing root. A
  // text of 1 MiB + 5 bytes goes in as 1 MiB, then as 5 bytes with last set.
  do {
    std::size_t n = std::min(kChunk, text.size() - offset);
    bool last = offset + n == text.size();
    if (XML_Parse(get(), text.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (stopped_) return core::fail(stopped_);
      return core::fail(core::makeError<SyntaxError>(XML_GetCurrentLineNumber(get()),
                                                     XML_GetCurrentColumnNumber(get()) + 1,
                                                     XML_ErrorString(XML_GetErrorCode(get()))));
    }
    offset += n;
  } while (offset < text.size());
  return core::ok();
}

}  // namespace inkfold::xml
