// Base64 of RFC 4648 in the standard and URL-safe alphabets. Decoding is
// strict: no white space, no foreign characters, padding only where the chosen
// form puts it. Knows nothing of data URLs (see data_url.h).
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace inkfold::codec {

enum class Alphabet { kStandard, kUrlSafe };  // "+/" or "-_"
enum class Padding { kWith, kWithout };       // trailing "=" to a multiple of 4, or none

// The Base64 text of bytes. Never fails.
std::string EncodeBase64(std::string_view bytes, Alphabet alphabet = Alphabet::kStandard,
                         Padding padding = Padding::kWith);

// The bytes of text. With Padding::kWith the length must be a multiple of 4 and
// "=" may only fill the last group; with Padding::kWithout no "=" is allowed and
// a final group of one character is refused. A fault fails with "illegal
// base64 data at input byte N", N being the offending byte (white space
// included) or the start of a malformed last group. Unused low bits of the
// last character are ignored.
core::Result<std::string> DecodeBase64(std::string_view text, Alphabet alphabet = Alphabet::kStandard,
                                       Padding padding = Padding::kWith);

}  // namespace inkfold::codec
