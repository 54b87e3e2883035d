/*
 * Builds messages from a format string and escapes text for display. Both format and errorf run
 * through render, which takes arguments strictly in order; only errorf passes a list to collect
 * causes. The %q verb leads to quote, which decodes its input one character at a time and copies,
 * escapes or hex-dumps each. Since decodeUtf8 always reports a length of at least 1, that loop
 * moves on even over broken input.
 */
#include "core/format.h"

#include <memory>
#include <vector>

namespace inkfold::core {

std::string FmtArg::str() const {
  switch (kind_) {
    case Kind::kText: return std::string(text_);
    case Kind::kSigned: return std::to_string(signed_);
    case Kind::kUnsigned: return std::to_string(unsigned_);
    case Kind::kErr: return err_->message();
  }
  return {};
}

namespace {

std::string render(std::string_view fmt, std::initializer_list<FmtArg> args, std::vector<Error>* causes) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    // A percent as the last character has no verb and is copied as text.
    if (c != '%' || i + 1 == fmt.size()) {
      out += c;
      continue;
    }
    char verb = fmt[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Reports the verb and carries on, so "%s %s" with only "one" gives "one %!s(MISSING)".
    // Surplus arguments are ignored.
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    // The verb does not have to match the argument's kind: apart from %q, every verb prints str().
    const FmtArg& arg = *next++;
    if (verb == 'q') {
      out += quote(arg.str());
    } else {
      out += arg.str();
    }
    // Under %w, an argument that is not an error is printed but adds no cause.
    if (verb == 'w' && causes != nullptr && arg.kind() == FmtArg::Kind::kErr) causes->push_back(*arg.err());
  }
  return out;
}

bool printable(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0xa0)) return false;
  if (cp == 0xad || cp == 0x061c || cp == 0x06dd || cp == 0x070f || cp == 0x1680) return false;
  if (cp >= 0x0600 && cp <= 0x0605) return false;
  if (cp >= 0x2000 && cp <= 0x200f) return false;
  if (cp >= 0x2028 && cp <= 0x202f) return false;
  if (cp >= 0x205f && cp <= 0x206f) return false;
  if (cp == 0x3000 || cp == 0xfeff) return false;
  if (cp >= 0xe000 && cp <= 0xf8ff) return false;
  if (cp >= 0xfff9 && cp <= 0xfffb) return false;
  // Matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
  if ((cp & 0xfffe) == 0xfffe) return false;
  if (cp >= 0xe0000 && cp <= 0xe007f) return false;
  if (cp >= 0xf0000) return false;
  return true;
}

void appendHex(std::string& out, std::uint32_t v, int digits) {
  static const char* hex = "0123456789abcdef";
  // Goes from the highest digit down, which keeps leading zeros: 0xa0 with four digits gives 00a0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xf];
}

}  // namespace

std::string format(std::string_view fmt, std::initializer_list<FmtArg> args) { return render(fmt, args, nullptr); }

Error errorf(std::string_view fmt, std::initializer_list<FmtArg> args) {
  std::vector<Error> causes;
  std::string message = render(fmt, args, &causes);
  return Error(std::make_shared<const ErrorNode>(std::move(message), std::move(causes)));
}

std::int32_t decodeUtf8(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  // Set before any check, so every failure consumes just one byte and the caller can retry at the
  // next.
  len = 1;
  if (b < 0x80) return b;
  std::size_t need;
  std::uint32_t cp;
  std::uint32_t min;
  // 0xc0 and 0xc1 are left out because they could only start an overlong form of an ASCII
  // character.
  if (b >= 0xc2 && b <= 0xdf) {
    need = 1, cp = b & 0x1f, min = 0x80;
  } else if (b >= 0xe0 && b <= 0xef) {
    need = 2, cp = b & 0x0f, min = 0x800;
  } else if (b >= 0xf0 && b <= 0xf4) {
    need = 3, cp = b & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // i + need is the index of the last byte required, so it must lie below the size.
  if (i + need >= s.size()) return -1;
  for (std::size_t k = 1; k <= need; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return -1;
    // Each continuation byte adds six bits: e2 86 92 goes 0x2, 0x86, 0x2192.
    cp = (cp << 6) | (c & 0x3f);
  }
  // Rejects overlong forms (e0 80 af would give 0x2f, below 0x800), values past the Unicode limit
  // (f4 90 80 80 gives 0x110000) and surrogates.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
  len = need + 1;
  return static_cast<std::int32_t>(cp);
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // The lead byte carries the top bits and the next one the low six: U+00E9 becomes c3 a9.
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    std::int32_t cp = decodeUtf8(s, i, len);
    // Escapes only the byte at i; the bytes after it are decoded afresh, so a valid character
    // following a stray byte survives.
    if (cp < 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (printable(static_cast<std::uint32_t>(cp))) {
      // Copies the original bytes, so printable text beyond ASCII stays readable.
      out.append(s.substr(i, len));
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < 0x80) {
            out += "\\x";
            appendHex(out, static_cast<std::uint32_t>(cp), 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            appendHex(out, static_cast<std::uint32_t>(cp), 4);
          } else {
            out += "\\U";
            appendHex(out, static_cast<std::uint32_t>(cp), 8);
          }
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace inkfold::core
