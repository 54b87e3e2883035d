/*
 * Converts between bytes and Base64 text in two alphabets. Encoding works on groups of three
 * bytes; decoding looks each character up in a reverse table built at compile time and shifts its
 * six bits into an accumulator. The decoding loop stops at the first "=" or at the end, and
 * checkTail then judges the rest, so a bad tail discards the bytes already decoded.
 */
#include "codec/base64.h"

#include <array>
#include <cstdint>

#include "core/format.h"

namespace inkfold::codec {
namespace {

constexpr std::string_view kStandardChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t kInvalid = 0xFF;

// Reverse table: character -> 6-bit value, kInvalid for anything else.
constexpr std::array<std::uint8_t, 256> reverseTable(std::string_view chars) {
  std::array<std::uint8_t, 256> table{};
  // Zero cannot mean "not in the alphabet", because it is the value of 'A'.
  for (auto& v : table) v = kInvalid;
  for (std::size_t i = 0; i < chars.size(); ++i) table[static_cast<unsigned char>(chars[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto kStandardReverse = reverseTable(kStandardChars);
constexpr auto kUrlSafeReverse = reverseTable(kUrlSafeChars);

core::Error illegalAt(std::size_t pos) { return core::errorf("illegal base64 data at input byte %d", {pos}); }

// Checks the "=" run that starts at body and the shape of the last group.
core::Result<void> checkTail(std::string_view text, std::size_t body, Padding padding) {
  std::size_t groupStart = body - body % 4;
  std::size_t pad = text.size() - body;
  // Runs first, so data after padding is reported where it starts: "Zg==Zg" gives byte 4.
  if (std::size_t notPad = text.find_first_not_of('=', body); notPad != std::string_view::npos)
    return core::fail(illegalAt(notPad));
  // One leftover character holds only six bits, too few for a byte.
  if (body % 4 == 1) return core::fail(illegalAt(groupStart));
  // "Zg=" has body 2 and pad 1, and 3 is no multiple of 4, so the group start, 0, is reported.
  if (padding == Padding::kWith && (pad > 2 || (body + pad) % 4 != 0)) return core::fail(illegalAt(groupStart));
  if (padding == Padding::kWith && body % 4 == 0 && pad != 0) return core::fail(illegalAt(body));
  return core::ok();
}

}  // namespace

std::string EncodeBase64(std::string_view bytes, Alphabet alphabet, Padding padding) {
  std::string_view chars = alphabet == Alphabet::kStandard ? kStandardChars : kUrlSafeChars;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += chars[v >> 18 & 63];
    out += chars[v >> 12 & 63];
    out += chars[v >> 6 & 63];
    out += chars[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One leftover byte gives two characters and two give three; the missing low bits are zero.
  std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += chars[v >> 18 & 63];
  out += chars[v >> 12 & 63];
  if (rest == 2) out += chars[v >> 6 & 63];
  if (padding == Padding::kWith) out.append(3 - rest, '=');
  return out;
}

core::Result<std::string> DecodeBase64(std::string_view text, Alphabet alphabet, Padding padding) {
  const auto& reverse = alphabet == Alphabet::kStandard ? kStandardReverse : kUrlSafeReverse;
  std::string out;
  // The 2 covers an unpadded tail: 7 characters give 5 bytes.
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    std::uint8_t v = reverse[static_cast<unsigned char>(text[i])];
    if (v == kInvalid) {
      if (text[i] == '=' && padding == Padding::kWith) break;
      return core::fail(illegalAt(i));
    }
    acc = (acc << 6 | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // For "Zg" the values 25 and 32 make 1632 in 12 bits; shifting out the low 4 gives 102, 'f'.
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  INKFOLD_TRY_VOID(checkTail(text, i, padding));
  return out;
}

}  // namespace inkfold::codec
