// The page fetcher: downloads the article page with retries, size and type
// limits, and decodes it to UTF-8; Explain words connection failures for a
// non-technical reader (the picture downloader uses it too). Parsing the page
// is left to the caller; the client and its guard come from guard.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/result.h"
#include "fetch/guard.h"
#include "net/client.h"
#include "url/url.h"

namespace inkfold::fetch {

// A downloaded page.
struct Page {
  url::URL URL;             // the address of the final request, after redirects
  std::string HTML;         // the body decoded to UTF-8
  std::string ContentType;  // the Content-Type as received, or the sniffed type
  // The body as received when Fetcher::IsFeed took the response for a feed
  // (HTML is then empty); nullopt for a web page.
  std::optional<std::string> Feed;
};

// Tells a feed from the response's Content-Type and body (feed::IsFeed).
using FeedTest = std::function<bool(std::string_view contentType, std::string_view body)>;

// A status outside 200 to 299: "<url> returned <code> <reason>" plus a hint
// for 401, 403, 404, 410 and 429.
class StatusError : public core::ErrorNode {
 public:
  StatusError(std::string url, int code);
  const std::string& URL() const { return url_; }
  int Code() const { return code_; }

 private:
  std::string url_;
  int code_;
};

// A connection failure worded for the user: the message is the sentence
// alone, the cause is the original error.
class explained : public core::ErrorNode {
 public:
  explained(std::string msg, core::Error err) : ErrorNode(std::move(msg), {std::move(err)}) {}
};

using Pause = std::chrono::milliseconds;

// Waits for a pause or until ctx stops (then fails with core::Canceled).
using Sleeper = std::function<core::Result<void>(const core::Context&, Pause)>;

struct Fetcher {
  std::shared_ptr<net::Client> Client;
  std::string UserAgent;
  std::int64_t MaxBytes = 0;  // largest accepted body
  int Retries = 0;            // how often a failed attempt may be repeated
  Pause Backoff{0};           // the first pause between attempts
  Sleeper Sleep;              // empty: core::sleepFor
  // When set, a response it takes for a feed is returned undecoded in
  // Page::Feed instead of being refused as "not a web page". Empty: only web
  // pages are accepted.
  FeedTest IsFeed;

  // The page at address, after at most Retries + 1 attempts with pauses of
  // Backoff, doubling (a Retry-After replaces the pause, up to 30 s). An
  // attempt the address guard refused (a BlockedError anywhere in its chain,
  // a redirect's included) ends the fetch at once. Fails with the last
  // attempt's error, or core::Canceled when ctx stops during a pause or a
  // request. Only reads the Fetcher; safe from several threads.
  // An attempt is one GET with the program's headers; its errors: Explain of
  // a transport failure; StatusError; "reading %s: %w"; "%s is larger than %d
  // MB"; "%s is not a web page (content type %q)"; "decoding %s: %w" (an
  // empty body: cause text::ErrEOF, "EOF").
  core::Result<Page> Fetch(const core::Context& ctx, const url::URL& address) const;
};

// The program's fetcher: newClient(hosts), the program's user agent,
// 20 MiB, 2 retries, 1 s first pause. The second form uses client instead.
Fetcher New(Hosts hosts);
Fetcher New(std::shared_ptr<net::Client> client);

// err worded for the user when it is a blocked address, a name that did not
// resolve, a refused connection, a bad certificate or a time-out (in that
// order), as an `explained` error whose cause is err; otherwise err itself.
// An empty error stays empty. Holds no state.
core::Error Explain(const core::Error& err);

}  // namespace inkfold::fetch
