// IP addresses and prefixes: parsing, text form and prefix tests. IPv4 is
// held as the IPv4-mapped IPv6 form so one type covers both families.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace inkfold::net {

struct IP {
  std::array<std::uint8_t, 16> bytes{};

  // True for a.b.c.d, held as ::ffff:a.b.c.d.
  bool isV4() const;
  // The usual text form: dotted decimal for IPv4 and IPv4-mapped IPv6,
  // the shortest RFC 5952 form otherwise.
  std::string String() const;
  friend bool operator==(const IP&, const IP&) = default;
};

// Parses dotted-decimal IPv4 or textual IPv6 (no brackets, no zone); nullopt
// for anything else, leading zeros in IPv4 included.
std::optional<IP> parseIP(std::string_view text);

// An address prefix such as 10.0.0.0/8 or fc00::/7.
struct Prefix {
  IP base;
  int bits = 0;  // prefix length counted on the 128-bit form
  bool v4 = false;

  // True when ip lies in the prefix; an IPv4 prefix holds only IPv4 addresses.
  bool contains(const IP& ip) const;
};

// Parses "address/length"; nullopt when either part is malformed.
std::optional<Prefix> parsePrefix(std::string_view text);

}  // namespace inkfold::net
