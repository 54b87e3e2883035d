#include "url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "text/ascii.h"
#include "url/percent.h"

namespace inkfold::url {
namespace {

constexpr std::string_view kBadHost = "invalid host";
constexpr std::string_view kBadIPv4 = "invalid IPv4 address";
constexpr std::string_view kBadIPv6 = "invalid IPv6 address";
constexpr std::string_view kBadDomain = "invalid domain name";
// Hosts longer than this are refused before IDNA (which counts in int32_t);
// no real host comes near it.
constexpr std::size_t kMaxHostBytes = std::size_t{1} << 20;
// Domains longer than this go through IDNA in pieces of about this size.
constexpr std::size_t kIdnaChunk = 512;

bool isForbiddenHost(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool isForbiddenDomain(unsigned char c) {
  return isForbiddenHost(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// ---- IPv4 ----------------------------------------------------------------

// Parses one dotted part: decimal, 0x-prefixed hex or 0-prefixed octal.
// Values past 2^32 are clamped there, which every caller rejects anyway.
std::optional<std::uint64_t> parseIPv4Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int d = radix == 16 ? text::hexDigitValue(c) : (text::isAsciiDigit(c) ? c - '0' : -1);
    if (d < 0 || d >= radix) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + d, std::uint64_t{1} << 32);
  }
  return value;
}

std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// True when the last label (ignoring one trailing dot) is a number, so the
// whole host must then be an IPv4 address.
bool endsInNumber(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    if (host.size() == 1) return false;
    host.remove_suffix(1);
  }
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool allDigits = true;
  for (char c : last) allDigits = allDigits && text::isAsciiDigit(c);
  if (allDigits) return true;
  return parseIPv4Number(last).has_value();
}

HostResult parseIPv4(std::string_view host) {
  std::vector<std::string_view> parts = splitDots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return tl::unexpected(kBadIPv4);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> n = parseIPv4Number(part);
    if (!n) return tl::unexpected(kBadIPv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return tl::unexpected(kBadIPv4);
  }
  std::uint64_t address = numbers.back();
  if (address >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return tl::unexpected(kBadIPv4);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) out.push_back('.');
    out += std::to_string((address >> shift) & 0xff);
  }
  return out;
}

// ---- IPv6 ----------------------------------------------------------------

using IPv6 = std::array<std::uint16_t, 8>;

// Reads the dotted IPv4 tail of an IPv6 address into pieces[index..index+1].
bool parseIPv6Tail(std::string_view s, std::size_t& p, IPv6& pieces, int& index) {
  if (index > 6) return false;
  int numbersSeen = 0;
  while (p < s.size()) {
    if (numbersSeen > 0) {
      if (s[p] != '.' || numbersSeen >= 4) return false;
      ++p;
    }
    if (p >= s.size() || !text::isAsciiDigit(s[p])) return false;
    int piece = -1;
    while (p < s.size() && text::isAsciiDigit(s[p])) {
      if (piece == 0) return false;  // no leading zeros
      piece = (piece < 0 ? 0 : piece * 10) + (s[p] - '0');
      if (piece > 255) return false;
      ++p;
    }
    pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + piece);
    ++numbersSeen;
    if (numbersSeen == 2 || numbersSeen == 4) ++index;
  }
  return numbersSeen == 4;
}

std::optional<IPv6> parseIPv6(std::string_view s) {
  IPv6 pieces{};
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  if (!s.empty() && s[0] == ':') {
    if (s.size() < 2 || s[1] != ':') return std::nullopt;
    p = 2;
    compress = ++index;
  }
  while (p < s.size()) {
    if (index == 8) return std::nullopt;
    if (s[p] == ':') {
      if (compress >= 0) return std::nullopt;
      ++p;
      compress = ++index;
      continue;
    }
    int value = 0;
    int length = 0;
    for (; length < 4 && p < s.size() && text::hexDigitValue(s[p]) >= 0; ++length, ++p) {
      value = value * 16 + text::hexDigitValue(s[p]);
    }
    if (p < s.size() && s[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (!parseIPv6Tail(s, p, pieces, index)) return std::nullopt;
      break;
    }
    if (p < s.size() && s[p] == ':') {
      if (++p == s.size()) return std::nullopt;
    } else if (p < s.size()) {
      return std::nullopt;
    }
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    int swaps = index - compress;
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps) std::swap(pieces[i], pieces[compress + swaps - 1]);
  } else if (index != 8) {
    return std::nullopt;
  }
  return pieces;
}

// "[...]" with the first longest run of two or more zero pieces as "::".
std::string serializeIPv6(const IPv6& pieces) {
  int bestStart = -1;
  int bestLen = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > bestLen) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += i == 0 ? "::" : ":";
      i += bestLen - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (pieces[i] >> shift) & 0xf;
      if (d != 0 || started || shift == 0) out.push_back(kHex[d]);
      started = started || d != 0;
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- Domains -------------------------------------------------------------

struct UidnaClose {
  void operator()(UIDNA* p) const noexcept { uidna_close(p); }
};

// The UTS #46 processor with the URL standard's flags; built once, and
// immutable (safe to share between threads) afterwards.
const UIDNA* idna() {
  static const std::unique_ptr<UIDNA, UidnaClose> instance = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &err);
    return std::unique_ptr<UIDNA, UidnaClose>(U_SUCCESS(err) ? p : nullptr);
  }();
  return instance.get();
}

// Errors that the standard's settings (CheckHyphens and VerifyDnsLength off)
// do not count.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ASCII input without "xn--" labels maps to its lower-case form under UTS #46
// with these flags, so ICU is only needed for the rest.
bool asciiFastPath(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  for (std::string_view label : splitDots(domain)) {
    if (text::startsWithNoCase(label, "xn--")) {
      return false;
    }
  }
  return true;
}

struct IdnaOutput {
  std::string ascii;
  std::uint32_t errors = 0;  // UIDNA_ERROR_* bits that count
};

// One call of ICU's UTS #46 ToASCII; nullopt when ICU itself fails.
std::optional<IdnaOutput> runIdna(std::string_view input) {
  const UIDNA* processor = idna();
  if (processor == nullptr) return std::nullopt;
  std::string out(input.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(processor, input.data(), static_cast<int32_t>(input.size()),
                                       out.data(), static_cast<int32_t>(out.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return IdnaOutput{std::move(out), info.errors & ~kIgnoredIdnaErrors};
  }
  return std::nullopt;
}

// Cuts domain at ASCII dots into pieces of at least kIdnaChunk bytes (the
// last may be shorter). An ASCII dot always separates labels, before and
// after mapping, so the pieces can be converted one by one.
std::vector<std::string_view> splitIntoChunks(std::string_view domain) {
  std::vector<std::string_view> chunks;
  while (domain.size() > kIdnaChunk) {
    std::size_t dot = domain.find('.', kIdnaChunk);
    if (dot == std::string_view::npos) break;
    chunks.push_back(domain.substr(0, dot));
    domain.remove_prefix(dot + 1);
  }
  chunks.push_back(domain);
  return chunks;
}

// ICU's time grows with labels times length, so long domains go through it in
// chunks. Only the Bidi rule spans labels (once any label is right-to-left,
// every label must pass it), so each chunk is probed with an extra label:
// "1a" fails the rule exactly when the chunk makes the domain right-to-left,
// and a Hebrew label makes ICU apply the rule to every label of the chunk.
HostResult idnaInChunks(std::string_view domain) {
  std::vector<std::string_view> chunks = splitIntoChunks(domain);
  std::string out;
  bool bidiDomain = false;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::optional<IdnaOutput> r = runIdna(std::string(chunks[i]) + ".1a");
    if (!r || r->ascii.size() < 3 || r->ascii.compare(r->ascii.size() - 3, 3, ".1a") != 0) {
      return tl::unexpected(kBadDomain);
    }
    bidiDomain = bidiDomain || (r->errors & UIDNA_ERROR_BIDI) != 0;
    if ((r->errors & ~std::uint32_t{UIDNA_ERROR_BIDI}) != 0) return tl::unexpected(kBadDomain);
    if (i > 0) out.push_back('.');
    out.append(r->ascii, 0, r->ascii.size() - 3);
  }
  for (std::size_t i = 0; bidiDomain && i < chunks.size(); ++i) {
    std::optional<IdnaOutput> r = runIdna(std::string(chunks[i]) + ".\xD7\x90");
    if (!r || r->errors != 0) return tl::unexpected(kBadDomain);
  }
  return out;
}

HostResult domainToASCII(std::string_view domain) {
  if (asciiFastPath(domain)) {
    return text::lowerAscii(domain);
  }
  if (domain.size() > kIdnaChunk) return idnaInChunks(domain);
  std::optional<IdnaOutput> r = runIdna(domain);
  if (!r || r->errors != 0) return tl::unexpected(kBadDomain);
  return std::move(r->ascii);
}

HostResult parseOpaqueHost(std::string_view input) {
  std::string out;
  for (char c : input) {
    if (isForbiddenHost(static_cast<unsigned char>(c))) return tl::unexpected(kBadHost);
    appendEncoded(out, static_cast<unsigned char>(c), EncodeSet::kC0Control);
  }
  return out;
}

}  // namespace

HostResult parseHost(std::string_view input, HostKind kind) {
  if (input.size() > kMaxHostBytes) return tl::unexpected(kBadHost);
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return tl::unexpected(kBadIPv6);
    std::optional<IPv6> address = parseIPv6(input.substr(1, input.size() - 2));
    if (!address) return tl::unexpected(kBadIPv6);
    return serializeIPv6(*address);
  }
  if (kind == HostKind::kOpaque) return parseOpaqueHost(input);
  HostResult ascii = domainToASCII(percentDecode(input));
  if (!ascii) return ascii;
  if (ascii->empty()) return tl::unexpected(kBadDomain);
  for (char c : *ascii) {
    if (isForbiddenDomain(static_cast<unsigned char>(c))) return tl::unexpected(kBadHost);
  }
  if (endsInNumber(*ascii)) return parseIPv4(*ascii);
  return ascii;
}

}  // namespace inkfold::url
