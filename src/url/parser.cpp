// The parser is the standard's state machine run over UTF-8 bytes: every
// character that decides a state change is ASCII, and every percent-encode
// set encodes all non-ASCII bytes, so working on bytes gives the same result
// as working on code points once invalid UTF-8 has been replaced by U+FFFD.
// Each state handles one byte (or the end) and may move the position back,
// exactly like the standard's pointer; no state is recursive and every byte
// is visited a bounded number of times.
#include "url/url.h"

#include <memory>

#include "core/bytes.h"
#include "core/format.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "url/host.h"
#include "url/percent.h"

namespace inkfold::url {
namespace {

// Lies outside 0..255, so the end of input cannot be confused with a byte, not even NUL or 0xFF.
constexpr int kEOF = -1;
// Counted in bytes, before the "..." is added.
constexpr std::size_t kMaxQuotedInput = 200;

enum class State {
  kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority, kRelative,
  kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes, kAuthority, kHost,
  kPort, kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery, kFragment,
};

// The default port of a special scheme; -1 for file and the others.
int defaultPort(std::string_view scheme) {
  // The result is compared with a parsed port of 0..65535, so the -1 fallback matches nothing and
  // such schemes keep any port given.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Accepts exactly two bytes, in either spelling: "C:" or the older "C|".
bool isWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && text::isAsciiLetter(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Used on segments already stored in a path, where path() has turned a leading "C|" into "C:".
bool isNormalizedWindowsDriveLetter(std::string_view s) {
  return isWindowsDriveLetter(s) && s[1] == ':';
}

// The letter must be a whole segment: "C:/x" and "C|?q" match, "C:x" does not.
bool startsWithWindowsDriveLetter(std::string_view s) {
  if (s.size() < 2 || !isWindowsDriveLetter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// An escaped dot counts as a dot, in either case, so "%2E" cannot keep a dot segment in the path.
bool isSingleDot(std::string_view s) { return s == "." || text::equalNoCase(s, "%2e"); }

bool isDoubleDot(std::string_view s) {
  return s == ".." || text::equalNoCase(s, ".%2e") || text::equalNoCase(s, "%2e.") || text::equalNoCase(s, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, drops tabs and
// newlines, and replaces each byte of invalid UTF-8 with U+FFFD.
std::string prepareInput(std::string_view in) {
  // Trimming looks at raw bytes; all bytes of a non-ASCII character are above 0x20, so none is
  // cut.
  std::size_t b = 0;
  std::size_t e = in.size();
  while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
  std::string out;
  // Only a hint: a bad byte grows to the three bytes of U+FFFD, so the result can be longer.
  out.reserve(e - b);
  text::forEachCodePoint(in.substr(b, e - b), [&out](char32_t cp) {
    if (cp != U'\t' && cp != U'\n' && cp != U'\r') core::appendUtf8(out, cp);
  });
  return out;
}

core::Error invalid(std::string_view input, std::string_view reason) {
  std::string shown(input);
  if (shown.size() > kMaxQuotedInput) {
    // Backs up from the limit to the start of a character. If one occupies bytes 199 to 201, byte
    // 200 is a continuation byte and the cut moves to 199, dropping that character whole.
    std::size_t cut = kMaxQuotedInput;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
    shown += "...";
  }
  std::string message = core::format("invalid URL %q: %s", {shown, reason});
  return core::Error(std::make_shared<const core::ErrorNode>(std::move(message),
                                                             std::vector<core::Error>{ErrInvalid}));
}

// Holds one parse: construct it, call Run() once, and call Take() if the reason is empty. Handlers
// talk through the fields: state_ picks the next handler, p_ the next byte, and buffer_ holds the
// token being collected. A handler that wants its byte read again by the next state decrements p_,
// which cancels the loop's increment.
class Parser {
 public:
  Parser(std::string input, const URL* base) : in_(std::move(input)), base_(base) {}

  // Runs the state machine; returns "" on success or the reason of failure.
  std::string_view Run();
  // Moves the result out, so it can be called on an expiring parser only.
  URL Take() && { return std::move(url_); }

 private:
  // Any index is allowed, which lets handlers look ahead with p_ + 1 at the last byte. The cast
  // keeps 0xFF from turning into kEOF.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]) : kEOF;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(in_.size()); }
  // Needs p_ between 0 and size(), since substr throws past the end; at the end it gives an empty
  // view.
  std::string_view fromHere() const { return std::string_view(in_).substr(static_cast<std::size_t>(p_)); }
  // True for the characters that end an authority, a host or a port.
  bool endsAuthority(int c) const {
    return c == kEOF || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  // Depends on special_, so the scheme must be set before this is asked.
  bool isSlash(int c) const { return c == '/' || (special_ && c == '\\'); }
  void setScheme(std::string scheme);
  void copyAuthority(const URL& from);
  void shortenPath();
  void startQuery(State next = State::kQuery);
  void startFragment();

  std::string_view step(int c);
  void schemeStart(int c);
  std::string_view scheme(int c);
  void authoritySlashes(int c);
  void pathOrAuthority(int c);
  std::string_view noScheme(int c);
  void relative(int c);
  void relativeSlash(int c);
  std::string_view authority(int c);
  std::string_view host(int c);
  std::string_view port(int c);
  void file(int c);
  void fileSlash(int c);
  std::string_view fileHost(int c);
  void pathStart(int c);
  void path(int c);
  void opaquePath(int c);
  void query(int c);

  std::string in_;
  // Borrowed and may be null; it must outlive Run(). relative() and relativeSlash() rely on
  // noScheme() or scheme() having checked it.
  const URL* base_;
  URL url_;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  // Signed, because stepping back from the first byte leaves it at -1 until the loop increments
  // it.
  std::ptrdiff_t p_ = 0;
  // Mirrors url_.Special(); change the scheme through setScheme() so that the two agree.
  bool special_ = false;
  bool atSignSeen_ = false;
  // While set, a ':' belongs to an IPv6 address and does not start the port.
  bool insideBrackets_ = false;
  // Set at the first ':' of the userinfo; from then on bytes go to the password.
  bool passwordTokenSeen_ = false;
};

std::string_view Parser::Run() {
  for (p_ = 0;; ++p_) {
    std::string_view reason = step(at(p_));
    if (!reason.empty()) return reason;
    if (p_ >= size()) return {};
  }
}

void Parser::setScheme(std::string scheme) {
  url_.scheme = std::move(scheme);
  special_ = url_.Special();
}

void Parser::copyAuthority(const URL& from) {
  url_.username = from.username;
  url_.password = from.password;
  url_.host = from.host;
  url_.port = from.port;
}

// A file path made up of just a drive letter is left alone, so ".." cannot climb above "C:". An
// empty path stays empty.
void Parser::shortenPath() {
  if (url_.scheme == "file" && url_.path.size() == 1 && isNormalizedWindowsDriveLetter(url_.path[0])) return;
  if (!url_.path.empty()) url_.path.pop_back();
}

// An engaged but empty query records a bare "?", as distinct from no query. It also discards a
// query copied from the base.
void Parser::startQuery(State next) {
  url_.query.emplace();
  state_ = next;
}

void Parser::startFragment() {
  url_.fragment.emplace();
  state_ = State::kFragment;
}

std::string_view Parser::step(int c) {
  switch (state_) {
    case State::kSchemeStart: schemeStart(c); return {};
    case State::kScheme: return scheme(c);
    case State::kNoScheme: return noScheme(c);
    case State::kSpecialRelativeOrAuthority:
    case State::kSpecialAuthoritySlashes: authoritySlashes(c); return {};
    case State::kPathOrAuthority: pathOrAuthority(c); return {};
    case State::kRelative: relative(c); return {};
    case State::kRelativeSlash: relativeSlash(c); return {};
    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        --p_;
      }
      return {};
    case State::kAuthority: return authority(c);
    case State::kHost: return host(c);
    case State::kPort: return port(c);
    case State::kFile: file(c); return {};
    case State::kFileSlash: fileSlash(c); return {};
    case State::kFileHost: return fileHost(c);
    case State::kPathStart: pathStart(c); return {};
    case State::kPath: path(c); return {};
    case State::kOpaquePath: opaquePath(c); return {};
    case State::kQuery: query(c); return {};
    case State::kFragment:
      if (c != kEOF) appendEncoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
      return {};
  }
  return {};
}

void Parser::schemeStart(int c) {
  // kEOF cast to char is not a letter, so empty input moves on to the no-scheme state.
  if (text::isAsciiLetter(static_cast<char>(c))) {
    buffer_.push_back(text::lowerAscii(static_cast<char>(c)));
    state_ = State::kScheme;
  } else {
    state_ = State::kNoScheme;
    --p_;
  }
}

// The special-authority-slashes state and the special-relative-or-authority
// state: both skip "//" and differ only in where anything else leads.
void Parser::authoritySlashes(int c) {
  if (c == '/' && at(p_ + 1) == '/') {
    ++p_;
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    return;
  }
  --p_;
  // The old state_ is read before it is replaced. "http:/a" still leads to an authority, whereas
  // the same text against an http base is relative.
  state_ = state_ == State::kSpecialAuthoritySlashes ? State::kSpecialAuthorityIgnoreSlashes
                                                      : State::kRelative;
}

void Parser::pathOrAuthority(int c) {
  if (c == '/') {
    state_ = State::kAuthority;
  } else {
    state_ = State::kPath;
    --p_;
  }
}

std::string_view Parser::scheme(int c) {
  if (text::isAsciiLetter(static_cast<char>(c)) || text::isAsciiDigit(static_cast<char>(c)) || c == '+' || c == '-' ||
      c == '.') {
    buffer_.push_back(text::lowerAscii(static_cast<char>(c)));
    return {};
  }
  if (c != ':') {  // not a scheme after all: start over as a reference
    buffer_.clear();
    state_ = State::kNoScheme;
    // The loop's increment brings this back to 0, the first byte.
    p_ = -1;
    return {};
  }
  // The buffer is cleared after the move because a moved-from string has no specified content.
  setScheme(std::move(buffer_));
  buffer_.clear();
  // Tested ahead of the special schemes, as file has its own states and an optional host.
  if (url_.scheme == "file") {
    state_ = State::kFile;
  } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
    // With the base's scheme repeated, "http:x" is a relative reference; without a matching base
    // it names the host "x".
    state_ = State::kSpecialRelativeOrAuthority;
  } else if (special_) {
    state_ = State::kSpecialAuthoritySlashes;
  } else if (at(p_ + 1) == '/') {
    state_ = State::kPathOrAuthority;
    ++p_;
  } else {
    // No slash after the colon, as in "mailto:a": the rest is kept as one string, not as segments.
    url_.hasOpaquePath = true;
    state_ = State::kOpaquePath;
  }
  return {};
}

std::string_view Parser::noScheme(int c) {
  if (base_ == nullptr) return "relative URL without a base";
  // An opaque path has no segments to resolve against, so a reference must start with '#'. Even an
  // empty one is refused.
  if (base_->hasOpaquePath) {
    if (c != '#') return "relative URL against a base with an opaque path";
    setScheme(base_->scheme);
    url_.hasOpaquePath = true;
    url_.opaquePath = base_->opaquePath;
    url_.query = base_->query;
    startFragment();
    return {};
  }
  state_ = base_->scheme == "file" ? State::kFile : State::kRelative;
  --p_;
  return {};
}

void Parser::relative(int c) {
  // Comes first, since isSlash() accepts a backslash for special schemes only.
  setScheme(base_->scheme);
  if (isSlash(c)) {
    state_ = State::kRelativeSlash;
    return;
  }
  copyAuthority(*base_);
  url_.path = base_->path;
  // Kept for an empty reference or a bare fragment; the other branches replace or drop it.
  url_.query = base_->query;
  if (c == '?') {
    startQuery();
  } else if (c == '#') {
    startFragment();
  } else if (c != kEOF) {
    url_.query.reset();
    shortenPath();
    state_ = State::kPath;
    --p_;
  }
}

void Parser::relativeSlash(int c) {
  if (special_ && (c == '/' || c == '\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::kAuthority;
  } else {
    // A single slash keeps the base's authority but not its path, which stays empty for the path
    // state to fill.
    copyAuthority(*base_);
    state_ = State::kPath;
    --p_;
  }
}

// Whether the text is userinfo or host is known only at an '@' or at the end of the authority, so
// bytes wait in buffer_. For "u:p@q@h", the first '@' yields "u" and "p", the second extends the
// password to "p%40q", and "h" is left as the host.
std::string_view Parser::authority(int c) {
  if (c == '@') {
    // A second '@' belongs to the userinfo: it is encoded there.
    if (atSignSeen_) (passwordTokenSeen_ ? url_.password : url_.username) += "%40";
    atSignSeen_ = true;
    for (char b : buffer_) {
      // Only the first ':' separates the name from the password; later ones are part of the
      // password.
      if (b == ':' && !passwordTokenSeen_) {
        passwordTokenSeen_ = true;
        continue;
      }
      appendEncoded(passwordTokenSeen_ ? url_.password : url_.username, static_cast<unsigned char>(b),
                    EncodeSet::kUserinfo);
    }
    buffer_.clear();
  } else if (endsAuthority(c)) {
    if (atSignSeen_ && buffer_.empty()) return "missing host";
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::kHost;
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return {};
}

std::string_view Parser::host(int c) {
  bool atPort = c == ':' && !insideBrackets_;
  if (!atPort && !endsAuthority(c)) {
    if (c == '[') insideBrackets_ = true;
    if (c == ']') insideBrackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return {};
  }
  if (special_ && buffer_.empty()) return "missing host";
  if (atPort && buffer_.empty()) return "missing host";
  HostResult parsed = parseHost(buffer_, special_ ? HostKind::kSpecial : HostKind::kOpaque);
  if (!parsed) return parsed.error();
  url_.host = std::move(*parsed);
  buffer_.clear();
  // The ':' is consumed here, while any other terminator is handed on to the path start state.
  if (atPort) {
    state_ = State::kPort;
  } else {
    state_ = State::kPathStart;
    --p_;
  }
  return {};
}

std::string_view Parser::port(int c) {
  if (text::isAsciiDigit(static_cast<char>(c))) {
    buffer_.push_back(static_cast<char>(c));
    return {};
  }
  if (!endsAuthority(c)) return "invalid port";
  if (!buffer_.empty()) {
    unsigned long value = 0;
    for (char d : buffer_) {
      value = value * 10 + static_cast<unsigned long>(d - '0');
      // Checking after each digit keeps value from overflowing however many digits follow; leading
      // zeros are harmless.
      if (value > 65535) return "invalid port";
    }
    if (static_cast<int>(value) == defaultPort(url_.scheme)) {
      url_.port.reset();
    } else {
      url_.port = static_cast<std::uint16_t>(value);
    }
    buffer_.clear();
  }
  state_ = State::kPathStart;
  --p_;
  return {};
}

void Parser::file(int c) {
  setScheme("file");
  // A file URL has a host that is present but empty unless a base or the input supplies one.
  url_.host.emplace();
  if (c == '/' || c == '\\') {
    state_ = State::kFileSlash;
    return;
  }
  state_ = State::kPath;
  if (base_ == nullptr || base_->scheme != "file") {
    --p_;
    return;
  }
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    startQuery();
  } else if (c == '#') {
    startFragment();
  } else if (c != kEOF) {
    url_.query.reset();
    if (startsWithWindowsDriveLetter(fromHere())) {
      url_.path.clear();
    } else {
      shortenPath();
    }
    --p_;
  }
}

void Parser::fileSlash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::kFileHost;
    return;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    if (!startsWithWindowsDriveLetter(fromHere()) && !base_->path.empty() &&
        isNormalizedWindowsDriveLetter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::kPath;
  --p_;
}

std::string_view Parser::fileHost(int c) {
  if (!(c == kEOF || c == '/' || c == '\\' || c == '?' || c == '#')) {
    buffer_.push_back(static_cast<char>(c));
    return {};
  }
  // Done before the branches, since each successful one lets the next state read the terminator.
  --p_;
  if (isWindowsDriveLetter(buffer_)) {  // "file://C|/": the buffer starts the path
    // buffer_ must not be cleared on this way out: path() goes on from "C|" and stores it as "C:".
    state_ = State::kPath;
    return {};
  }
  if (!buffer_.empty()) {
    HostResult parsed = parseHost(buffer_, HostKind::kSpecial);
    if (!parsed) return parsed.error();
    // "localhost" means the same as no host in a file URL, so both are stored as an empty string.
    url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
  } else {
    url_.host.emplace();
  }
  buffer_.clear();
  state_ = State::kPathStart;
  return {};
}

void Parser::pathStart(int c) {
  if (special_) {
    state_ = State::kPath;
    // The leading slash is consumed, as segments are stored without their separators.
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    startQuery();
  } else if (c == '#') {
    startFragment();
  } else if (c != kEOF) {
    state_ = State::kPath;
    if (c != '/') --p_;
  }
}

void Parser::path(int c) {
  if (c != kEOF && !isSlash(c) && c != '?' && c != '#') {
    appendEncoded(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
    return;
  }
  bool slash = isSlash(c);
  // A dot segment that ends the path leaves an empty segment behind, which stands for the trailing
  // slash: "/a/b/.." gives "a" and "", while "/a/b/../c" gives "a" and "c".
  if (isDoubleDot(buffer_)) {
    shortenPath();
    if (!slash) url_.path.emplace_back();
  } else if (isSingleDot(buffer_)) {
    if (!slash) url_.path.emplace_back();
  } else {
    // Only the first segment of a file path can be a drive letter, and it is stored with ':' so
    // that shortenPath() recognizes it.
    if (url_.scheme == "file" && url_.path.empty() && isWindowsDriveLetter(buffer_)) buffer_[1] = ':';
    url_.path.push_back(std::move(buffer_));
  }
  buffer_.clear();
  if (c == '?') startQuery();
  if (c == '#') startFragment();
}

void Parser::query(int c) {
  if (c == '#') {
    startFragment();
  } else if (c != kEOF) {
    // The query is engaged here because startQuery() is what enters this state.
    appendEncoded(*url_.query, static_cast<unsigned char>(c),
                  special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  }
}

void Parser::opaquePath(int c) {
  if (c == '?' || c == '#') {
    // Trailing spaces would not survive a round trip through the text form.
    while (!url_.opaquePath.empty() && url_.opaquePath.back() == ' ') url_.opaquePath.pop_back();
    if (c == '?') {
      startQuery();
    } else {
      startFragment();
    }
  } else if (c != kEOF) {
    // Spaces are not trimmed at the end of input, where prepareInput() has already removed them.
    appendEncoded(url_.opaquePath, static_cast<unsigned char>(c), EncodeSet::kC0Control);
  }
}

}  // namespace

core::Result<URL> Parse(std::string_view input, const URL* base) {
  // The parser works on the cleaned copy, but an error quotes the caller's original input.
  Parser parser(prepareInput(input), base);
  std::string_view reason = parser.Run();
  if (!reason.empty()) return core::fail(invalid(input, reason));
  return std::move(parser).Take();
}

// An absolute ref is allowed too; the base then matters only if both have the same special scheme.
core::Result<URL> Resolve(const URL& base, std::string_view ref) { return Parse(ref, &base); }

}  // namespace inkfold::url
