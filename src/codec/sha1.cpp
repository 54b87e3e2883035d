#include "codec/sha1.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace inkfold::codec {

Sha1Digest Sha1(std::string_view bytes) {
  Sha1Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 ||
      size != digest.size()) {
    std::fputs("inkfold: the crypto library cannot compute SHA-1\n", stderr);
    std::abort();
  }
  return digest;
}

std::string Sha1Hex(std::string_view bytes) {
  Sha1Digest digest = Sha1(bytes);
  return HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string HexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace inkfold::codec
