/*
 * Downloads one address in a bounded number of attempts and turns the response into a decoded
 * page, an undecoded feed or an error. Fetch owns the loop and the pauses; fetchOnce makes a
 * single request and returns its result with a hint on whether and when to repeat it. An attempt
 * is judged in a fixed order: transport, status, body, size, feed, HTML. Transport failures pass
 * through Explain, which searches the error chain for a known cause and wraps the error in a
 * sentence for the user.
 */
#include "fetch/fetch.h"

#include <algorithm>
#include <limits>

#include "core/format.h"
#include "fetch/guard.h"
#include "fetch/internal.h"
#include "net/resolve.h"
#include "text/ascii.h"
#include "text/charset.h"
#include "text/mime.h"

namespace inkfold::fetch {

namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36 "
    "(compatible; inkfold)";
constexpr std::string_view kAccept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
constexpr std::int64_t kMaxBytes = 20 << 20;
constexpr Pause kMaxPause = std::chrono::seconds(30);
constexpr Pause kNoRetry{-1};
constexpr Pause kRetry{0};

std::string statusHint(int code) {
  switch (code) {
    case 401:
    case 403:
      return "; the site may need a login or may block automated downloads";
    case 404:
    case 410:
      return "; check the address";
    case 429:
      return "; the site is limiting requests, so try again later";
    default:
      return "";
  }
}

// One attempt's outcome. hint < 0: no retry; 0: retry after the current
// pause; > 0: the server asked for that pause.
struct Attempt {
  core::Result<Page> page;
  Pause hint;
};

Attempt failed(core::Error err, Pause hint) { return {core::fail(std::move(err)), hint}; }

// One attempt of Fetch (below); see Attempt for the hint and Fetch for the errors.
Attempt fetchOnce(const Fetcher& f, const core::Context& ctx, const url::URL& address);

// The Content-Type header, or the sniffed type when the header's media type
// is missing, unreadable or application/octet-stream.
std::string contentTypeOf(const net::Response& resp) {
  // The header is returned whole, parameters included, because decodeHtml is later given this
  // string and not just the media type.
  std::string header = resp.headers.Get("Content-Type");
  std::string media = text::mediaTypeOf(header);
  if (!media.empty() && media != "application/octet-stream") return header;
  return text::sniffContentType(std::string_view(resp.body).substr(0, 512));
}

}  // namespace

// The base class is initialised before the members, so the message reads url before url_ moves it
// away.
StatusError::StatusError(std::string url, int code)
    : ErrorNode(core::format("%s returned %d %s", {url, code, net::StatusText(code)}) + statusHint(code)),
      url_(std::move(url)),
      code_(code) {}

Fetcher New(Hosts hosts) { return New(newClient(hosts)); }

Fetcher New(std::shared_ptr<net::Client> client) {
  Fetcher f;
  f.Client = std::move(client);
  f.UserAgent = std::string(kUserAgent);
  f.MaxBytes = kMaxBytes;
  f.Retries = 2;
  f.Backoff = std::chrono::seconds(1);
  return f;
}

// With New's defaults the pauses are 1 s and 2 s. If the first answer carries Retry-After: 5, they
// become 5 s and then 10 s, unless the second answer names a pause of its own.
core::Result<Page> Fetcher::Fetch(const core::Context& ctx, const url::URL& address) const {
  Pause pause = Backoff;
  for (int attempt = 0;; ++attempt) {
    Attempt a = fetchOnce(*this, ctx, address);
    // Success leaves here too, whatever its hint. attempt starts at 0, so Retries = 2 allows
    // attempts 0, 1 and 2.
    if (a.page || a.hint < kRetry || attempt >= Retries) return std::move(a.page);
    if (a.hint > kRetry) pause = std::min(a.hint, kMaxPause);
    auto slept = Sleep ? Sleep(ctx, pause) : core::sleepFor(ctx, pause);
    // A stop during the pause replaces the last attempt's error, so the caller sees the
    // cancellation and not the failure before it.
    if (!slept) return core::fail(slept.error());
    pause *= 2;
  }
}

namespace {

Attempt fetchOnce(const Fetcher& f, const core::Context& ctx, const url::URL& address) {
  const std::string where = address.Href();
  net::Request req;
  req.url = address;
  req.headers.Set("User-Agent", f.UserAgent);
  req.headers.Set("Accept", std::string(kAccept));
  req.maxBytes = f.MaxBytes;
  req.body = net::BodyPolicy::kOnSuccess;
  auto resp = f.Client->Do(ctx, req);
  if (!resp) {
    // Checked before the error is looked at: a stopped request also arrives as a failed one and
    // would otherwise be explained as a connection problem and repeated.
    if (ctx.Done()) return failed(core::Canceled, kNoRetry);
    // A refused address stays refused: asking again would only dial it again.
    bool refused = core::as<BlockedError>(resp.error()) != nullptr;
    return failed(Explain(resp.error()), refused ? kNoRetry : kRetry);
  }
  if (resp->status < 200 || resp->status > 299) {
    // Only 429 and the 5xx statuses are repeated. Without a usable Retry-After the hint is kRetry,
    // which leaves the current pause in force.
    bool again = resp->status == 429 || resp->status >= 500;
    Pause hint = again ? parseRetryAfter(resp->headers.Get("Retry-After")) : kNoRetry;
    return failed(core::makeError<StatusError>(where, resp->status), hint);
  }
  if (resp->bodyError) return failed(core::errorf("reading %s: %w", {where, resp->bodyError}), kRetry);
  // Not repeated, unlike a body that broke off. The limit is divided by 2^20, so 20 MiB shows as
  // "20 MB".
  if (resp->overLimit) {
    return failed(core::errorf("%s is larger than %d MB", {where, f.MaxBytes / (1 << 20)}), kNoRetry);
  }
  std::string type = contentTypeOf(*resp);
  // Must come before the HTML check, which would refuse XML types. The body is passed on as
  // received, since an XML document can declare its own encoding.
  if (f.IsFeed && f.IsFeed(type, resp->body)) {
    return {Page{std::move(resp->url), {}, std::move(type), std::move(resp->body)}, kRetry};
  }
  if (!text::isHTML(type)) {
    return failed(core::errorf("%s is not a web page (content type %q)", {where, type}), kNoRetry);
  }
  auto html = text::decodeHtml(resp->body, type);
  if (!html) return failed(core::errorf("decoding %s: %w", {where, html.error()}), kNoRetry);
  return {Page{std::move(resp->url), std::move(*html), std::move(type), std::nullopt}, kRetry};
}

}  // namespace

// Reads only the form in seconds, with an optional "+". An HTTP date, "-5" or an empty value gives
// kRetry, and so does "0"; Fetch then keeps its own pause.
Pause parseRetryAfter(std::string_view value) {
  value = text::trimHttpSpace(value);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return kRetry;
  std::int64_t seconds = 0;
  // Dividing by 1000 leaves room for the conversion to milliseconds, and by 10 for the next digit,
  // so a value of any length settles at the limit and does not overflow.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000 / 10;
  for (char c : value) {
    if (c < '0' || c > '9') return kRetry;
    seconds = std::min(seconds * 10 + (c - '0'), kLimit);
  }
  return std::chrono::seconds(seconds);
}

// The first match wins, so a blocked address is named as such even when the chain also holds a
// transport error.
core::Error Explain(const core::Error& err) {
  if (!err) return err;
  const auto* record = core::as<net::TransportError>(err);
  std::string host = orServer(record ? record->host() : "");
  // err stays the cause, so later code can still find the original error type through the new
  // message.
  auto explain = [&](std::string msg) { return core::makeError<explained>(std::move(msg), err); };
  if (const auto* blocked = core::as<BlockedError>(err)) {
    return explain(core::format(
        "%s is a local or private address (%s); inkfold connects to those only with -LOCAL, when -URL is a local "
        "address too",
        {host, blocked->Addr().String()}));
  }
  if (const auto* lookup = core::as<net::ResolveError>(err)) {
    return explain(
        core::format("can't find the server %s; check the address and your internet connection", {lookup->name()}));
  }
  if (isRefused(err)) return explain(core::format("%s refused the connection", {host}));
  // record is null when the chain holds no transport error, so it is tested first.
  if (record && record->certificate()) {
    return explain(core::format("%s's security certificate isn't valid, so the connection isn't safe", {host}));
  }
  if (isTimeout(err)) return explain(core::format("%s took too long to respond", {host}));
  return err;
}

bool isTimeout(const core::Error& err) {
  const auto* record = core::as<net::TransportError>(err);
  return record != nullptr && record->timeout();
}

bool isRefused(const core::Error& err) {
  const auto* record = core::as<net::TransportError>(err);
  return record != nullptr && record->refused();
}

std::string orServer(std::string_view host) { return host.empty() ? "the server" : std::string(host); }

}  // namespace inkfold::fetch
