// RFC 2397 data URLs: "data:[<media type>][;base64],<data>". Parsing only;
// callers build data URLs by concatenation with EncodeBase64.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace inkfold::codec {

struct DataUrl {
  std::string type;     // lower case, "text" when the URL gives no media type
  std::string subtype;  // lower case, "plain" when the URL gives no media type
  // Parameters in URL order, names in lower case, values percent-decoded and
  // unquoted; a URL without a media type gets charset=US-ASCII unless it
  // names a charset itself.
  std::vector<std::pair<std::string, std::string>> params;
  bool base64 = false;
  std::string data;  // the decoded bytes

  // type + "/" + subtype.
  std::string MediaType() const;
};

// Parses text (the scheme "data:" in any case). Fails with a message naming
// the fault: no "data:" scheme, no comma, a malformed media type or parameter,
// a bad percent escape, or, in the ";base64" form, data that is not strict
// standard Base64 with padding (after percent-decoding; no white space).
// Pure; allocates at most the size of text for the data.
core::Result<DataUrl> ParseDataUrl(std::string_view text);

}  // namespace inkfold::codec
