// The URL value's serializer and accessors, and the scheme peek.
#include "url/url.h"

#include "text/ascii.h"
#include "url/percent.h"

namespace inkfold::url {

const core::Error ErrInvalid = core::newError("invalid URL");

std::string URL::Href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += Host();
  } else if (!hasOpaquePath && path.size() > 1 && path[0].empty()) {
    out += "/.";  // keeps "//" at the start of the path from reading as an authority
  }
  out += Pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string URL::Hostname() const {
  if (!host) return "";
  if (host->size() >= 2 && host->front() == '[') return host->substr(1, host->size() - 2);
  return *host;
}

std::string URL::Host() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string URL::Pathname() const {
  if (hasOpaquePath) return opaquePath;
  std::string out;
  for (const std::string& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string URL::Origin() const {
  if (scheme == "blob") {
    core::Result<URL> inner = Parse(Pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->Origin();
    return "null";
  }
  if (!Special() || scheme == "file" || !host) return "null";
  return scheme + "://" + Host();
}

bool URL::Special() const {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

URL WithoutCredentials(URL u) {
  u.username.clear();
  u.password.clear();
  return u;
}

std::string PercentDecode(std::string_view s) { return percentDecode(s); }

std::string SchemeOf(std::string_view input) {
  std::string scheme;
  std::size_t i = 0;
  while (i < input.size() && static_cast<unsigned char>(input[i]) <= 0x20) ++i;
  for (; i < input.size(); ++i) {
    char c = input[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    bool ok = text::isAsciiLetter(c) ||
              (!scheme.empty() && (text::isAsciiDigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
    scheme.push_back(text::lowerAscii(c));
  }
  return "";
}

}  // namespace inkfold::url
