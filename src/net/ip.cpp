/*
 * Converts addresses between text and a 16-byte form, and tests whether an address falls under a
 * prefix. parsePrefix builds on parseIP and stores its length over all 128 bits, so contains runs
 * one comparison for both families.
 */
#include "net/ip.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace inkfold::net {

namespace {
constexpr std::array<std::uint8_t, 12> kV4Mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}  // namespace

bool IP::isV4() const { return std::memcmp(bytes.data(), kV4Mapped.data(), kV4Mapped.size()) == 0; }

std::string IP::String() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (isV4()) {
    inet_ntop(AF_INET, bytes.data() + 12, buf, sizeof buf);
  } else {
    inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  }
  return buf;
}

std::optional<IP> parseIP(std::string_view text) {
  // inet_pton needs a terminated string, hence the copy below; text too long for an address is
  // turned away before it.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  std::string s(text);
  IP ip;
  std::uint8_t v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    std::memcpy(ip.bytes.data(), kV4Mapped.data(), kV4Mapped.size());
    std::memcpy(ip.bytes.data() + 12, v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

bool Prefix::contains(const IP& ip) const {
  if (v4 && !ip.isV4()) return false;
  int full = bits / 8;
  if (std::memcmp(base.bytes.data(), ip.bytes.data(), full) != 0) return false;
  int rest = bits % 8;
  // Returning here also keeps bytes[full] in range: at 128 bits full is 16, one past the last
  // byte.
  if (rest == 0) return true;
  std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (base.bytes[full] & mask) == (ip.bytes[full] & mask);
}

std::optional<Prefix> parsePrefix(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto ip = parseIP(text.substr(0, slash));
  std::string_view len = text.substr(slash + 1);
  int n = -1;
  auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), n);
  if (!ip || len.empty() || ec != std::errc() || end != len.data() + len.size()) return std::nullopt;
  Prefix p;
  p.v4 = ip->isV4() && text.substr(0, slash).find(':') == std::string_view::npos;
  int max = p.v4 ? 32 : 128;
  if (n < 0 || n > max) return std::nullopt;
  p.bits = p.v4 ? n + 96 : n;
  p.base = *ip;
  // Clear the host bits so contains compares only the network part.
  for (int i = p.bits; i < 128; ++i) p.base.bytes[i / 8] &= static_cast<std::uint8_t>(~(0x80 >> (i % 8)));
  return p;
}

}  // namespace inkfold::net
