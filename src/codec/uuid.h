// UUIDs of RFC 4122: name-based (version 5, SHA-1) and random (version 4),
// parsing and the canonical lower-case 36-character text form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace inkfold::codec {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case.
  std::string String() const;
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// The namespaces of RFC 4122 appendix C.
extern const Uuid kNamespaceDns;  // 6ba7b810-9dad-11d1-80b4-00c04fd430c8
extern const Uuid kNamespaceUrl;  // 6ba7b811-9dad-11d1-80b4-00c04fd430c8

// The canonical 36-character form in either case; anything else (braces,
// "urn:uuid:", missing hyphens) fails with a message quoting the text.
core::Result<Uuid> ParseUuid(std::string_view text);

// The version-5 UUID of name (its bytes, as given) in namespace ns. Never fails.
Uuid NewSha1Uuid(const Uuid& ns, std::string_view name);

// A random version-4 UUID from the system's random source. Never fails.
Uuid NewRandomUuid();

}  // namespace inkfold::codec
