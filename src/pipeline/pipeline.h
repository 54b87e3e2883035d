// The conversion pipeline: turns one article address, or several (given in a
// list or found in a feed), into the bytes of a finished book by running the
// stages in a fixed order. Holds the fixed settings of a run and re-exports
// every error value the command line tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/context.h"
#include "core/result.h"
#include "env/env.h"
#include "article/article.h"
#include "assets/process.h"
#include "fetch/fetch.h"
#include "net/cookies.h"
#include "save/save.h"
#include "url/url.h"

namespace inkfold::pipeline {

// The page could not be fetched; wraps every failure of the page fetch.
extern const core::Error ErrFetch;
// The article's host is local or private and local hosts were not allowed.
extern const core::Error ErrLocal;
// The refusal of a local article: is ErrLocal; Host() is the article's host.
class LocalError : public core::ErrorNode {
 public:
  explicit LocalError(std::string host);
  const std::string& Host() const { return host_; }

 private:
  std::string host_;
};
// A feed that could not be read: "couldn't read the feed"; wraps the reader's error.
extern const core::Error ErrFeed;
// Re-exported from the stages that produce them.
inline const core::Error& ErrNoContent = article::ErrNoContent;
inline const core::Error& ErrExists = save::ErrExists;
inline const core::Error& ErrKepubName = save::ErrKepubName;

// What a successful run hands back: the book's title, and for a book of
// several articles the day of the run its file name ends with, how many
// articles it holds and how many were asked for; and a source that writes the
// whole book (EPUB or KEPUB) into a sink in one call.
struct Book {
  std::string Title;
  core::ByteSource Content;
  std::string Day;        // "YYYY-MM-DD" for a book of several articles; "" for one article
  std::size_t Made = 1;   // articles in the book
  std::size_t Asked = 1;  // articles asked for (a feed's selected entries counted one by one)
};

// Given the article's title, fails when the output file is taken. Optional.
using ExistsFn = std::function<core::Result<void>(const std::string& title)>;
// Receives one warning text per call. Pipeline::Run and Run call it from the
// run's own flow; Convert from the threads of several articles at once, so
// its receiver must serialise what it writes.
using WarnFn = std::function<void(const std::string& message)>;
// Given the book's title and the day its file name ends with ("" for a book
// of one article), fails when the output file is taken. Optional.
using NameCheckFn = std::function<core::Result<void>(const std::string& title, const std::string& day)>;
// Told each time an article of a book of several is done (made or failed):
// how many are done, out of how many, and the title (or address) of the one
// just done. Called from several threads, never at once.
using ProgressFn = std::function<void(std::size_t done, std::size_t total, const std::string& title)>;

// The stages' shared tools for one run: the page fetcher and the template
// picture processor, sharing the one HTTP client of the run. The template is
// never changed; each run works on a copy.
struct Pipeline {
  fetch::Fetcher fetcher;
  assets::Processor processor;
  // The time the article's pictures and its cover photo get together, from
  // the moment the first is asked for; those still missing then are warnings.
  std::chrono::milliseconds pictureTime = assets::kPictureTime;
  // The clocks (see env::Env): now starts the pictures' time, runDate gives
  // the book's modification time.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::chrono::system_clock::time_point()> runDate;

  // Runs the stages on address: fetch, parse, ... The exists callback runs
  // right after extraction. Looks at ctx in every wait. A feed at address
  // is refused as not a web page unless fetcher.IsFeed is set; then it fails
  // with ErrFeed (a feed is Convert's to read).
  core::Result<Book> Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists,
                         const WarnFn& warn, save::Format format) const;
};

// The pipeline with the program's fixed settings and env's resolver,
// proxies, dial policy, clocks, pause between attempts and time-outs;
// kAllowLocal lifts the address guard for the whole run. With cookies, every
// request (pages, feeds, pictures) carries the jar's cookies for its address,
// their expiry read against env.date.
Pipeline New(fetch::Hosts hosts, const env::Env& env, std::shared_ptr<const net::CookieJar> cookies = nullptr);

// The default and the bounds of Job::max.
inline constexpr std::size_t kDefaultMax = 10;
inline constexpr std::size_t kMaxMax = 100;
// Articles fetched and prepared at once in a book of several; their pictures
// share one limit of assets::kConcurrency at once.
inline constexpr int kArticlesAtOnce = 4;
// The title of a book of several articles that neither -TITLE nor one feed names.
inline constexpr std::string_view kReadingList = "Reading list";

// What the command line asks for.
struct Job {
  std::vector<url::URL> addresses;  // -URL and -LIST, in order; at least one
  std::string title;                // -TITLE; "" when not given
  std::size_t max = kDefaultMax;    // -MAX: entries taken from a feed
  save::Format format = save::Format::kEpub;
  fetch::Hosts hosts = fetch::Hosts::kPublicOnly;  // -LOCAL
  std::shared_ptr<const net::CookieJar> cookies;   // -COOKIES; null for none
};

// The callbacks of Convert; each may be empty.
struct Hooks {
  NameCheckFn exists;
  WarnFn warn;
  ProgressFn progress;
};

// The lead photograph for the cover, decoded no smaller than its place on
// the cover (cover::PhotoSize; a larger JPEG shrinks while decoding), or
// none: none without a lead-image
// address, when it fails to download or decode (one warning through the
// processor's callback) or when its shorter side is under 300 pixels. A
// picture the article's images already brought (Processor::Gather) is taken
// as it is instead of being fetched again. Fails only with the cancellation
// of ctx.
core::Result<std::optional<assets::Picture>> coverPhoto(const core::Context& ctx, const assets::Processor& processor,
                                                        const article::Article& article, const url::URL& base,
                                                        std::optional<core::Result<assets::Picture>> gathered = {});

// Converts the article at address under env. Its host is local when it is,
// or resolves (through env.resolve) to, an address that env.dial refuses at
// the address's port. A local host is refused with ErrLocal unless hosts is
// kAllowLocal; the address guard is lifted only for a local host, so with
// kAllowLocal the pictures of an article on a public host are still guarded.
// Every failure of the page fetch wraps ErrFetch; the exists callback runs
// right after extraction, before any picture is fetched, and its error is
// returned unchanged. Looks at ctx in every wait.
core::Result<Book> Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists, const WarnFn& warn,
                       save::Format format, fetch::Hosts hosts, const env::Env& env);

// Converts what job asks for under env.
//
// One address whose response is a web page makes a book of one article
// exactly as Run does (same stages, same bytes), except that a non-empty
// job.title names the book and its cover; exists(title, "") runs right after
// extraction (with job.title when given) and fails as Run does.
//
// Several addresses, or one whose response is a feed (RSS 2.0, RSS 1.0,
// Atom; feed::IsFeed), make a book of several articles: a feed's newest
// job.max entries (feed::Select) stand in its place in the list. At most
// kArticlesAtOnce addresses are fetched at once; each article is made as Run
// makes one (its own address guard, decided as Run decides it, its own
// picture deadline; the pictures of all articles at most assets::kConcurrency
// at once). An entry whose page fails (cancellation aside) but whose feed
// carries its content is made from that content, with the entry's title and
// date. Each failed article or unreadable feed is one warning "<address>:
// <why>" and the book holds the rest, in the order given. Its title is
// job.title, else the feed's title when the book comes from one feed, else
// kReadingList; exists(title, day) runs as soon as the title is known (before
// any fetch for several addresses, after reading the feed for one). Its day
// is env.date's calendar day in the local time zone.
//
// Fails with core::Canceled when ctx stops; with ErrFeed for a lone broken
// feed; with the first failure in the list's order when no article was made;
// with exists's error unchanged.
core::Result<Book> Convert(const core::Context& ctx, const Job& job, const Hooks& hooks, const env::Env& env);

}  // namespace inkfold::pipeline
