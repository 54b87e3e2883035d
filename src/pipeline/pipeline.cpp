/*
 * Turns web addresses into finished books. Convert takes a whole job and sends it one of three
 * ways: several addresses, a single address that proves to be a feed, or a single page; the free
 * function Run and Pipeline::Run handle one address without a job. A single page is fetched,
 * prepared as an article and passed to finishOne, which draws the cover before writeBook makes the
 * bytes, as the cover goes into the book.
 */
#include "pipeline/pipeline.h"

#include <optional>

#include "book/book.h"
#include "core/format.h"
#include "cover/cover.h"
#include "device/profile.h"
#include "feed/feed.h"
#include "fetch/guard.h"
#include "kepub/kepub.h"
#include "pipeline/collection.h"
#include "pipeline/steps.h"

namespace inkfold::pipeline {

const core::Error ErrFetch = core::newError("couldn't fetch the page");
const core::Error ErrLocal = core::newError("local or private address");
const core::Error ErrFeed = core::newError("couldn't read the feed");

// The base is initialised before host_, so host is still whole when the message is formatted and
// is moved from only afterwards. Listing ErrLocal as a cause lets core::is recognise the error.
LocalError::LocalError(std::string host)
    : ErrorNode(core::format("%v: %s", {ErrLocal, host}), {ErrLocal}), host_(std::move(host)) {}

namespace {

// The book's bytes: the EPUB, or the KEPUB converted from the assembled book
// before it is zipped.
core::Result<std::string> writeBook(const core::Context& ctx, const article::Article& article, html::Node* content,
                                    const std::vector<assets::Image>& images, std::string_view cover,
                                    const book::Options& options, save::Format format) {
  if (format == save::Format::kEpub) {
    auto epub = book::Build(article, content, images, cover, options);
    if (!epub) return core::fail(core::wrap("building the book: ", epub.error()));
    return std::move(*epub);
  }
  // A failure here gets the same prefix as one from Build, while an error from kepub::Write is
  // passed on as it is. Only this branch uses ctx.
  auto book = book::Assemble(article, content, images, cover, options);
  if (!book) return core::fail(core::wrap("building the book: ", book.error()));
  return kepub::Write(ctx, *book);
}

// The book of one prepared article: its cover (finished from ahead's sketch
// when there is one) and the book itself. A non-empty title names the book
// and its cover instead of the article's.
core::Result<Book> finishOne(const Pipeline& p, const core::Context& ctx, Prepared& one, save::Format format,
                             const std::string& title, CoverAhead* ahead = nullptr) {
  const article::Article& article = one.article;
  const CoverTexts texts = coverTexts(article, title);
  const assets::Picture* lead = one.photo ? &*one.photo : nullptr;
  std::optional<cover::Sketch> sketch = ahead != nullptr ? ahead->TakeSketch() : std::nullopt;
  const assets::Gray* fitted = ahead != nullptr ? ahead->Fitted() : nullptr;
  // Finish is given no texts, so the sketch must already carry them: convertPage hands the same
  // job.title to CoverAhead and to this function to keep cover and book alike. Without a sketch
  // Render draws everything from texts. A null lead means the article has no photo.
  auto cover = sketch ? cover::Finish(std::move(*sketch), lead, fitted)
                      : cover::Render(texts.name, texts.site, texts.date, lead, p.processor.Profile, texts.language);
  if (!cover) return core::fail(core::wrap("drawing the cover: ", cover.error()));

  book::Options options{p.runDate()};
  options.title = title;
  INKFOLD_TRY(std::string bytes, writeBook(ctx, article, one.tree.body, one.images, *cover, options, format));
  return Book{texts.name, core::bytesSource(std::move(bytes)), "", 1, 1};
}

// A book of one article from the web page fetched for job's only address.
core::Result<Book> convertPage(const Pipeline& p, const core::Context& ctx, const fetch::Page& page, const Job& job,
                               const Hooks& hooks) {
  ExistsFn exists;
  if (hooks.exists) {
    // A title set in the job wins over the article's own, so the question is asked about the name
    // the book will really get. With no hook, exists stays empty.
    exists = [&](const std::string& title) { return hooks.exists(job.title.empty() ? title : job.title, ""); };
  }
  CoverAhead ahead(job.title);
  INKFOLD_TRY(Prepared one, prepareArticle(p, ctx, page, exists, hooks.warn, &ahead));
  return finishOne(p, ctx, one, job.format, job.title, &ahead);
}

}  // namespace

Pipeline New(fetch::Hosts hosts, const env::Env& env, std::shared_ptr<const net::CookieJar> cookies) {
  net::ClientOptions options;
  options.timeout = env.timeouts.request;
  options.connectTimeout = env.timeouts.connect;
  options.resolver = env.resolve;
  options.proxy = env.proxy;
  options.cookies = std::move(cookies);
  options.date = env.date;
  fetch::Fetcher fetcher = fetch::New(fetch::newClient(hosts, std::move(options), env.dial));
  fetcher.Sleep = env.sleep;
  // Built on the page fetcher's client, so pictures are fetched under the same host rule, proxy
  // and cookies as the page. This has to come before fetcher is moved into the result.
  assets::Processor processor = assets::New(fetcher.Client, fetcher.UserAgent);
  processor.LowSpeedTime = env.timeouts.lowSpeed;
  return Pipeline{std::move(fetcher), std::move(processor), env.timeouts.pictures, env.now, env.date};
}

core::Result<Book> Pipeline::Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists,
                                 const WarnFn& warn, save::Format format) const {
  INKFOLD_TRY(fetch::Page page, fetchPage(*this, ctx, address));
  // One address has to give one article here, so a feed is refused; Convert is the way that
  // accepts feeds.
  if (page.Feed) return core::fail(core::errorf("%w: %s is a feed", {ErrFeed, page.URL.Href()}));
  INKFOLD_TRY(Prepared one, prepareArticle(*this, ctx, page, exists, warn));
  return finishOne(*this, ctx, one, format, "");
}

core::Result<Book> Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists, const WarnFn& warn,
                       save::Format format, fetch::Hosts hosts, const env::Env& env) {
  std::string host = address.Hostname();
  bool local = fetch::IsLocal(ctx, host, net::defaultPort(address), env.resolve, env.dial);
  if (local && hosts != fetch::Hosts::kAllowLocal) return core::fail(core::makeError<LocalError>(host));
  // The guard is lifted only for a host that is local itself: a public host keeps kPublicOnly even
  // when the caller passed kAllowLocal.
  return New(local ? fetch::Hosts::kAllowLocal : fetch::Hosts::kPublicOnly, env).Run(ctx, address, exists, warn, format);
}

core::Result<Book> Convert(const core::Context& ctx, const Job& job, const Hooks& hooks, const env::Env& env) {
  Tools tools = makeTools(job, env);
  // An empty list goes this way too, so front() below is reached with exactly one address.
  if (job.addresses.size() != 1) return convertMany(ctx, tools, job, hooks);
  const url::URL& address = job.addresses.front();
  // p points to a pipeline inside tools, so tools must live until the book is made.
  INKFOLD_TRY(const Pipeline* p, tools.For(ctx, address));
  INKFOLD_TRY(fetch::Page page, fetchPage(*p, ctx, address));
  // Whether the address is a feed is known only after the fetch; the page is handed on so that
  // neither branch needs to fetch it again.
  if (page.Feed) return convertFeed(ctx, tools, job, hooks, page);
  return convertPage(*p, ctx, page, job, hooks);
}

}  // namespace inkfold::pipeline
