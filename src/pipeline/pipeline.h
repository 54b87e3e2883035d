// The conversion pipeline: turns one article address into the bytes of a
// finished book by running the stages in a fixed order. Holds the fixed
// settings of a run and re-exports every error value the command line tests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/bytes.h"
#include "core/context.h"
#include "core/result.h"
#include "env/env.h"
#include "article/article.h"
#include "assets/process.h"
#include "fetch/fetch.h"
#include "save/save.h"
#include "url/url.h"

namespace inkfold::pipeline {

// The page could not be fetched; wraps every failure of the page fetch.
extern const core::Error ErrFetch;
// The article's host is local or private and local hosts were not allowed.
extern const core::Error ErrLocal;
// Re-exported from the stages that produce them.
inline const core::Error& ErrNoContent = article::ErrNoContent;
inline const core::Error& ErrExists = save::ErrExists;
inline const core::Error& ErrKepubName = save::ErrKepubName;

// What a successful run hands back: the article's title and a source that
// writes the whole book (EPUB or KEPUB) into a sink in one call.
struct Book {
  std::string Title;
  core::ByteSource Content;
};

// Given the article's title, fails when the output file is taken. Optional.
using ExistsFn = std::function<core::Result<void>(const std::string& title)>;
// Receives one warning text per call; called only from the run's own flow.
using WarnFn = std::function<void(const std::string& message)>;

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
  // right after extraction. Looks at ctx in every wait.
  core::Result<Book> Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists,
                         const WarnFn& warn, save::Format format) const;
};

// The pipeline with the program's fixed settings and env's resolver,
// proxies, dial policy, clocks, pause between attempts and time-outs;
// kAllowLocal lifts the address guard for the whole run.
Pipeline New(fetch::Hosts hosts, const env::Env& env);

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

}  // namespace inkfold::pipeline
