/*
 * Computes SHA-1 through libcrypto functions looked up at run time and renders bytes as
 * hexadecimal. The first digest opens the library and keeps its two function pointers in a static
 * that later digests reuse. A failure on this path prints a message and aborts, so callers get no
 * error to handle.
 */
#include "codec/sha1.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/library.h"

namespace inkfold::codec {

namespace {

[[noreturn]] void broken(const std::string& why) {
  std::fprintf(stderr, "inkfold: the crypto library cannot compute SHA-1: %s\n", why.c_str());
  std::abort();
}

// The two functions of libcrypto we use, opened on the first digest: a run
// that makes no book (printing the version) does not load it.
struct Crypto {
  // decltype takes the signature from OpenSSL's header without calling the function, so this adds
  // no link-time dependency.
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha1) sha1 = nullptr;
};

const Crypto& crypto() {
  // Initialisation of a local static runs once, even when several threads ask for their first
  // digest together.
  static const Crypto c = [] {
    auto lib = core::Library::Open("libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR));
    if (!lib) broken(lib.error().message());
    auto digest = lib->Function<decltype(&::EVP_Digest)>("EVP_Digest");
    auto sha1 = lib->Function<decltype(&::EVP_sha1)>("EVP_sha1");
    // Names the first lookup that failed: if digest is present, sha1 must be the missing one.
    if (!digest || !sha1) broken((digest ? sha1.error() : digest.error()).message());
    return Crypto{*digest, *sha1};
  }();
  return c;
}

}  // namespace

Sha1Digest Sha1(std::string_view bytes) {
  const Crypto& c = crypto();
  Sha1Digest digest{};
  unsigned int size = 0;
  // EVP_Digest returns 1 on success; the size check also makes sure all 20 bytes were filled.
  if (c.digest(bytes.data(), bytes.size(), digest.data(), &size, c.sha1(), nullptr) != 1 || size != digest.size()) {
    broken("the digest failed");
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
  // The unsigned type keeps b >> 4 within 0 to 15; 0xa7 gives "a" then "7".
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace inkfold::codec
