// SHA-1 digests (FIPS 180-4) over OpenSSL's libcrypto, opened on first use.
// Used to name files after their content and to make name-based UUIDs; not
// for anything security-relevant.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace inkfold::codec {

using Sha1Digest = std::array<std::uint8_t, 20>;

// The digest of bytes. Never fails: a crypto library that cannot be opened
// or cannot compute SHA-1 is a broken installation, and the program stops
// with a message.
Sha1Digest Sha1(std::string_view bytes);

// The digest of bytes as 40 lower-case hexadecimal digits.
std::string Sha1Hex(std::string_view bytes);

// Lower-case hexadecimal digits of any byte string.
std::string HexLower(std::string_view bytes);

}  // namespace inkfold::codec
