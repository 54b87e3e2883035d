// Internal to the url module: the percent-encode sets of the URL parser and
// percent-encoding/decoding over UTF-8 bytes. Every set encodes all bytes
// >= 0x80, so encoding UTF-8 byte by byte equals encoding code points.
#pragma once

#include <string>
#include <string_view>

namespace inkfold::url {

// Each set includes the previous one, except that kSpecialQuery extends kQuery
// and kPath extends kQuery too (the order below is their nesting).
enum class EncodeSet {
  kC0Control,     // C0 controls, DEL and non-ASCII
  kFragment,      // + space " < > `
  kQuery,         // C0 + space " # < >
  kSpecialQuery,  // query + '
  kPath,          // query + ? ^ ` { }
  kUserinfo,      // path + / : ; = @ [ \ ] |
};

// True when byte b must be written as %XX in the given set.
bool needsEncoding(unsigned char b, EncodeSet set);

// Appends byte b to out, as %XX (upper-case hex) when the set requires it.
void appendEncoded(std::string& out, unsigned char b, EncodeSet set);

// Appends every byte of s to out, encoded with the given set.
void appendEncoded(std::string& out, std::string_view s, EncodeSet set);

// Replaces each %XX (hex digits in either case) with its byte; a '%' not
// followed by two hex digits stays as it is.
std::string percentDecode(std::string_view s);

}  // namespace inkfold::url
