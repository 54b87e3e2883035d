#include "url/percent.h"

#include <array>
#include <cstdint>

#include "text/ascii.h"

namespace inkfold::url {
namespace {

constexpr int kSetCount = 6;

// One bit per set for every ASCII byte; bytes >= 0x80 are always encoded.
constexpr std::array<std::uint8_t, 128> buildTable() {
  std::array<std::uint8_t, 128> t{};
  auto add = [&t](std::string_view chars, int firstSet) {
    for (char ch : chars) {
      for (int s = firstSet; s < kSetCount; ++s) t[static_cast<unsigned char>(ch)] |= 1u << s;
    }
  };
  auto bit = [](EncodeSet s) { return 1u << static_cast<int>(s); };
  for (int b = 0; b < 0x20; ++b) t[b] = (1u << kSetCount) - 1;
  t[0x7f] = (1u << kSetCount) - 1;
  add(" \"<>", static_cast<int>(EncodeSet::kFragment));
  t['`'] |= bit(EncodeSet::kFragment) | bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo);
  t['#'] |= bit(EncodeSet::kQuery) | bit(EncodeSet::kSpecialQuery) | bit(EncodeSet::kPath) |
            bit(EncodeSet::kUserinfo);
  t['\''] |= bit(EncodeSet::kSpecialQuery);
  for (char ch : std::string_view("?^{}")) {
    t[static_cast<unsigned char>(ch)] |= bit(EncodeSet::kPath) | bit(EncodeSet::kUserinfo);
  }
  for (char ch : std::string_view("/:;=@[\\]|")) {
    t[static_cast<unsigned char>(ch)] |= bit(EncodeSet::kUserinfo);
  }
  return t;
}

constexpr std::array<std::uint8_t, 128> kTable = buildTable();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool needsEncoding(unsigned char b, EncodeSet set) {
  return b >= 0x80 || (kTable[b] & (1u << static_cast<int>(set))) != 0;
}

void appendEncoded(std::string& out, unsigned char b, EncodeSet set) {
  if (!needsEncoding(b, set)) {
    out.push_back(static_cast<char>(b));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xf]);
}

void appendEncoded(std::string& out, std::string_view s, EncodeSet set) {
  for (char c : s) appendEncoded(out, static_cast<unsigned char>(c), set);
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi = 0;
    int lo = 0;
    if (s[i] == '%' && i + 2 < s.size() && (hi = text::hexDigitValue(s[i + 1])) >= 0 &&
        (lo = text::hexDigitValue(s[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace inkfold::url
