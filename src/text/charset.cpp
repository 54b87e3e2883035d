#include "text/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/format.h"
#include "text/ascii.h"
#include "text/charset_internal.h"

// How each encoding is decoded:
// - UTF-8, x-user-defined and replacement by our own code;
// - the single-byte encodings through a 128-entry table for bytes 0x80-0xFF,
//   read once from ICU's converter and corrected where ICU's table differs
//   from the web's (ICU has no ISO-8859-16 at all, so that table is ours);
// - the multi-byte encodings and UTF-16 through an ICU converter opened per
//   call (converters keep state and are not thread-safe), with a callback that
//   writes U+FFFD for bad input (ICU's default writes U+001A for a bad single
//   byte) and a pass over the output that corrects ICU's private-use answers.

namespace inkfold::text {

const core::Error ErrEOF = core::newError("EOF");

namespace detail {

Utf8Step utf8Step(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, true, false};
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;  // no overlong forms
    if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false, false};
  }
  for (std::size_t n = 1; n <= need; ++n) {
    if (i + n >= s.size()) return {n, false, true};
    auto c = static_cast<unsigned char>(s[i + n]);
    if (c < lo || c > hi) return {n, false, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true, false};
}

}  // namespace detail

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ---- UTF-8, x-user-defined, replacement ----

std::string decodeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    detail::Utf8Step step = detail::utf8Step(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.len));
    } else {
      core::appendUtf8(out, kReplacement);
    }
    i += step.len;
  }
  return out;
}

std::string decodeUserDefined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    core::appendUtf8(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
  }
  return out;
}

// ---- single-byte encodings ----

using HighHalf = std::array<char32_t, 128>;

struct SingleByte {
  std::string_view name;
  const char* icuName;  // nullptr: the table below is ours
};

constexpr SingleByte kSingleByte[] = {
    {"IBM866", "ibm-866_P100-1995"},    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},       {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},       {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},       {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},     {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},     {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},     {"ISO-8859-16", nullptr},
    {"KOI8-R", "KOI8-R"},               {"KOI8-U", "KOI8-U"},
    {"macintosh", "macintosh"},         {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"},   {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},   {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},   {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},   {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},   {"x-mac-cyrillic", "x-mac-cyrillic"},
};
constexpr std::size_t kSingleByteCount = std::size(kSingleByte);

// Where ICU's tables differ from the web's.
struct ByteFix {
  std::string_view name;
  unsigned char byte;
  char32_t cp;
};
constexpr ByteFix kByteFixes[] = {
    // ICU gives private-use characters; the web has no mapping.
    {"windows-874", 0xDB, kReplacement}, {"windows-874", 0xDC, kReplacement},
    {"windows-874", 0xDD, kReplacement}, {"windows-874", 0xDE, kReplacement},
    {"windows-874", 0xFC, kReplacement}, {"windows-874", 0xFD, kReplacement},
    {"windows-874", 0xFE, kReplacement}, {"windows-874", 0xFF, kReplacement},
    {"windows-1253", 0xAA, kReplacement},
    {"windows-1255", 0xCA, 0x05BA},  // HEBREW POINT HOLAM HASER FOR VAV
    // The web reads KOI8-U with the Belarusian short U of KOI8-RU.
    {"KOI8-U", 0xAE, 0x045E}, {"KOI8-U", 0xBE, 0x040E},
};

// ISO-8859-16, bytes 0xA0-0xFF (0x80-0x9F are the C1 controls).
constexpr char32_t kIso8859_16[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

struct ConverterClose {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterClose>;

// The characters of bytes 0x80-0xFF by ICU's converter; none when it can't open.
std::optional<HighHalf> highHalfFromIcu(const char* icuName) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(icuName, &status));
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  HighHalf table{};
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char in = static_cast<char>(b);
    UChar out[2];
    UErrorCode st = U_ZERO_ERROR;
    ucnv_reset(cnv.get());
    int32_t n = ucnv_toUChars(cnv.get(), out, 2, &in, 1, &st);
    table[b - 0x80] = U_SUCCESS(st) && n == 1 ? out[0] : kReplacement;
  }
  return table;
}

std::optional<HighHalf> buildHighHalf(const SingleByte& enc) {
  std::optional<HighHalf> table;
  if (enc.icuName != nullptr) {
    table = highHalfFromIcu(enc.icuName);
  } else {
    table.emplace();
    for (unsigned b = 0x80; b < 0xA0; ++b) (*table)[b - 0x80] = b;
    std::copy(std::begin(kIso8859_16), std::end(kIso8859_16), table->begin() + 0x20);
  }
  if (!table) return table;
  for (const ByteFix& fix : kByteFixes) {
    if (fix.name == enc.name) (*table)[fix.byte - 0x80] = fix.cp;
  }
  return table;
}

// The table of encoding i; built once for all encodings, on first use.
const std::optional<HighHalf>& highHalf(std::size_t i) {
  static const auto tables = [] {
    std::array<std::optional<HighHalf>, kSingleByteCount> all;
    for (std::size_t k = 0; k < kSingleByteCount; ++k) all[k] = buildHighHalf(kSingleByte[k]);
    return all;
  }();
  return tables[i];
}

std::string decodeSingleByte(std::string_view bytes, const HighHalf& table) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      core::appendUtf8(out, table[b - 0x80]);
    }
  }
  return out;
}

// ---- multi-byte encodings and UTF-16 through ICU ----

// Corrections to ICU's output, applied per character.
enum class Fixup {
  kNone,
  kBig5,   // ICU's private-use answers → the web's characters or U+FFFD
  kEucKr,  // private use and a lone 0x80 are errors on the web
};

struct MultiByte {
  std::string_view name;
  const char* icuName;
  char32_t lone80;  // the character of a lone 0x80 byte that ICU rejects, or 0
  Fixup fixup;
};

constexpr MultiByte kMultiByte[] = {
    {"GBK", "gb18030", 0x20AC, Fixup::kNone},
    {"gb18030", "gb18030", 0x20AC, Fixup::kNone},
    {"Big5", "ibm-1375_P100-2008", 0, Fixup::kBig5},
    {"EUC-JP", "euc-jp-2007", 0, Fixup::kNone},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0", 0, Fixup::kNone},
    {"Shift_JIS", "ibm-943_P15A-2003", 0x0080, Fixup::kNone},
    {"EUC-KR", "windows-949-2000", 0, Fixup::kEucKr},
    {"UTF-16BE", "UTF-16BE", 0, Fixup::kNone},
    {"UTF-16LE", "UTF-16LE", 0, Fixup::kNone},
};

bool isPrivateUse(char32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

// Four Big5 (HKSCS) codes stand for a letter and a combining mark; ICU gives
// each a private-use character.
std::string_view big5Pair(char32_t cp) {
  switch (cp) {
    case 0xF325: return "\u00CA\u0304";  // 8862
    case 0xF327: return "\u00CA\u030C";  // 8864
    case 0xF344: return "\u00EA\u0304";  // 88A3
    case 0xF346: return "\u00EA\u030C";  // 88A5
    default: return {};
  }
}

void appendFixed(Fixup fixup, char32_t cp, std::string& out) {
  switch (fixup) {
    case Fixup::kNone:
      break;
    case Fixup::kBig5:
      if (std::string_view pair = big5Pair(cp); !pair.empty()) {
        out.append(pair);
        return;
      }
      if (cp == 0xFFED) cp = 0x2593;  // F9FE
      if (isPrivateUse(cp)) cp = kReplacement;
      break;
    case Fixup::kEucKr:
      if (cp == 0x80 || isPrivateUse(cp)) cp = kReplacement;
      break;
  }
  core::appendUtf8(out, cp);
}

// Writes U+FFFD (or the encoding's lone-0x80 character) for bad input.
void replaceBadInput(const void* context, UConverterToUnicodeArgs* args, const char* units,
                     int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  const auto* enc = static_cast<const MultiByte*>(context);
  UChar32 cp = kReplacement;
  if (length == 1 && static_cast<unsigned char>(units[0]) == 0x80 && enc->lone80 != 0) {
    cp = static_cast<UChar32>(enc->lone80);
  }
  const UChar out[1] = {static_cast<UChar>(cp)};
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, out, 1, 0, status);
}

// Appends UTF-16 output as UTF-8, pairing surrogates across calls through lead.
void appendUtf16(const UChar* begin, const UChar* end, Fixup fixup, char16_t& lead, std::string& out) {
  for (const UChar* p = begin; p != end; ++p) {
    char16_t u = *p;
    if (lead != 0) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        appendFixed(fixup, 0x10000 + ((lead - 0xD800) << 10) + (u - 0xDC00), out);
        lead = 0;
        continue;
      }
      core::appendUtf8(out, kReplacement);
      lead = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      lead = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      core::appendUtf8(out, kReplacement);
    } else {
      appendFixed(fixup, u, out);
    }
  }
}

core::Result<std::string> decodeWithIcu(std::string_view bytes, const MultiByte& enc) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(enc.icuName, &status));
  if (U_FAILURE(status)) {
    return core::fail(core::errorf("opening the %s decoder: %s", {enc.name, u_errorName(status)}));
  }
  ucnv_setToUCallBack(cnv.get(), replaceBadInput, &enc, nullptr, nullptr, &status);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::array<UChar, 8192> buf;
  const char* src = bytes.data();
  const char* const srcEnd = src + bytes.size();
  char16_t lead = 0;
  for (;;) {
    UChar* target = buf.data();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv.get(), &target, buf.data() + buf.size(), &src, srcEnd, nullptr, true, &status);
    appendUtf16(buf.data(), target, enc.fixup, lead, out);
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      return core::fail(core::errorf("decoding %s: %s", {enc.name, u_errorName(status)}));
    }
    break;
  }
  if (lead != 0) core::appendUtf8(out, kReplacement);
  return out;
}

}  // namespace

std::optional<std::string_view> encodingForLabel(std::string_view label) {
  label = trimAsciiSpace(label);
  std::string lower = lowerAscii(label);
  auto labels = detail::encodingLabels();
  auto it = std::lower_bound(labels.begin(), labels.end(), lower,
                             [](const detail::EncodingLabel& e, const std::string& key) { return e.label < key; });
  if (it == labels.end() || it->label != lower) return std::nullopt;
  return it->name;
}

core::Result<std::string> decode(std::string_view bytes, std::string_view encoding) {
  std::optional<std::string_view> name = encodingForLabel(encoding);
  if (!name) return core::fail(core::errorf("unknown encoding %q", {encoding}));
  if (*name == "UTF-8") return decodeUtf8(bytes);
  if (*name == "x-user-defined") return decodeUserDefined(bytes);
  if (*name == "replacement") return bytes.empty() ? std::string() : std::string("\uFFFD");
  for (std::size_t i = 0; i < kSingleByteCount; ++i) {
    if (kSingleByte[i].name != *name) continue;
    const std::optional<HighHalf>& table = highHalf(i);
    if (!table) return core::fail(core::errorf("no decoder for %s", {*name}));
    return decodeSingleByte(bytes, *table);
  }
  for (const MultiByte& enc : kMultiByte) {
    if (enc.name == *name) return decodeWithIcu(bytes, enc);
  }
  return core::fail(core::errorf("no decoder for %s", {*name}));
}

}  // namespace inkfold::text
