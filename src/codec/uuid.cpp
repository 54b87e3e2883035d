/*
 * Converts UUIDs between 16 raw bytes and hyphenated text, and makes new ones from a name or from
 * random bytes. Both makers fill all 16 bytes first and then stamp the version and variant over
 * them, so that order must stay. The two namespace constants go through the same parser as outside
 * text.
 */
#include "codec/uuid.h"

#include <sys/random.h>

#include <random>

#include "codec/sha1.h"
#include "core/format.h"
#include "text/ascii.h"

namespace inkfold::codec {
namespace {

// Positions in the 36-character text, where groups of 8, 4, 4, 4 and 12 digits meet.
bool isHyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Dereferences the result unchecked, so text must be a literal known to parse.
Uuid mustParse(std::string_view text) { return *ParseUuid(text); }

// Sets the version nibble and the RFC 4122 variant bits.
void stamp(Uuid& id, std::uint8_t version) {
  // Keeps the low nibble and replaces the high one: 0xFF with version 5 becomes 0x5F.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | version << 4);
  // Forces the top two bits to 10, so 0xFF becomes 0xBF.
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
}

}  // namespace

const Uuid kNamespaceDns = mustParse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const Uuid kNamespaceUrl = mustParse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");

std::string Uuid::String() const {
  std::string hex = HexLower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The 32 digits are cut at 8, 12, 16 and 20.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

core::Result<Uuid> ParseUuid(std::string_view text) {
  Uuid id;
  bool good = text.size() == 36;
  std::size_t n = 0;
  // Each group has an even number of digits, so a pair never straddles a hyphen; a full pass
  // stores exactly 16 bytes.
  for (std::size_t i = 0; good && i < text.size(); ++i) {
    if (isHyphenAt(i)) {
      good = text[i] == '-';
      continue;
    }
    int hi = text::hexDigitValue(text[i]);
    int lo = i + 1 < text.size() ? text::hexDigitValue(text[i + 1]) : -1;
    good = hi >= 0 && lo >= 0;
    if (good) id.bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    // Steps over the low digit; the loop's own increment steps over the high one.
    ++i;
  }
  if (!good) return core::fail(core::errorf("invalid UUID %q", {text}));
  return id;
}

Uuid NewSha1Uuid(const Uuid& ns, std::string_view name) {
  std::string input(reinterpret_cast<const char*>(ns.bytes.data()), ns.bytes.size());
  input.append(name);
  Sha1Digest digest = Sha1(input);
  Uuid id;
  // The digest has 20 bytes; the last four are dropped.
  std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
  stamp(id, 5);
  return id;
}

Uuid NewRandomUuid() {
  Uuid id;
  // The kernel's generator; short reads and failures fall back to the library's.
  if (getrandom(id.bytes.data(), id.bytes.size(), 0) != static_cast<ssize_t>(id.bytes.size())) {
    std::random_device device;
    // Overwrites every byte, including those a short read had filled, with the low eight bits of a
    // fresh value.
    for (auto& b : id.bytes) b = static_cast<std::uint8_t>(device());
  }
  stamp(id, 4);
  return id;
}

}  // namespace inkfold::codec
