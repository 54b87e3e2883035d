// Message formatting with the verbs the program's messages use:
// %s text, %d decimal, %v usual form (an error's message), %q a quoted and
// escaped text, %w an error's message that also becomes a cause, %% a percent.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace inkfold::core {

// One argument of format/errorf. Holds views: use it only within one call.
class FmtArg {
 public:
  enum class Kind { kText, kSigned, kUnsigned, kErr };

  FmtArg(std::string_view s) : kind_(Kind::kText), text_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::kText), text_(s) {}
  FmtArg(const char* s) : kind_(Kind::kText), text_(s) {}
  template <std::signed_integral I>
  FmtArg(I v) : kind_(Kind::kSigned), signed_(v) {}
  template <std::unsigned_integral U>
  FmtArg(U v) : kind_(Kind::kUnsigned), unsigned_(v) {}
  FmtArg(const Error& e) : kind_(Kind::kErr), err_(&e) {}

  Kind kind() const { return kind_; }
  // The argument in its usual form.
  std::string str() const;
  const Error* err() const { return err_; }

 private:
  Kind kind_;
  std::string_view text_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  const Error* err_ = nullptr;
};

// Formats fmt with args. A verb without an argument becomes "%!<verb>(MISSING)".
std::string format(std::string_view fmt, std::initializer_list<FmtArg> args);

// Like format, but makes an Error whose causes are the %w arguments, in order.
Error errorf(std::string_view fmt, std::initializer_list<FmtArg> args);

// s in double quotes with the escapes of a Go string literal: \a \b \f \n \r
// \t \v \\ \", \xNN for other control bytes and invalid UTF-8, \uNNNN or
// \UNNNNNNNN for characters that are not printable (controls, format
// characters, separators other than the ASCII space, private use).
std::string quote(std::string_view s);

// Decodes one UTF-8 character at s[i]; returns the code point and sets len,
// or returns -1 with len 1 for an invalid or truncated sequence.
std::int32_t decodeUtf8(std::string_view s, std::size_t i, std::size_t& len);

// Appends the UTF-8 encoding of cp (a valid scalar value) to out.
void appendUtf8(std::string& out, std::uint32_t cp);

}  // namespace inkfold::core
