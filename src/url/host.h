// Internal to the url module: the host parser and host serialization.
// A special scheme's host becomes an ASCII domain (through UTS #46 IDNA), an
// IPv4 or an IPv6 address; a non-special scheme's host stays opaque.
#pragma once

#include <tl/expected.hpp>

#include <string>
#include <string_view>

namespace inkfold::url {

// The host's serialized form, or a short static reason why it is invalid.
using HostResult = tl::expected<std::string, std::string_view>;

enum class HostKind { kSpecial, kOpaque };

// Parses a non-empty host as written between "//" (and userinfo) and the
// port or path. Serializes the result: a lower-case ASCII domain, dotted IPv4,
// "[v6]" in its compressed form, or the percent-encoded opaque host.
HostResult parseHost(std::string_view input, HostKind kind);

}  // namespace inkfold::url
