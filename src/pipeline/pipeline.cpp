#include "pipeline/pipeline.h"

#include "book/book.h"
#include "clean/clean.h"
#include <algorithm>

#include "core/format.h"
#include "cover/cover.h"
#include "device/profile.h"
#include "fetch/guard.h"
#include "html/parse.h"
#include "kepub/kepub.h"

namespace inkfold::pipeline {

const core::Error ErrFetch = core::newError("couldn't fetch the page");
const core::Error ErrLocal = core::newError("local or private address");

namespace {

constexpr int kMinCoverPhotoSide = 300;

// The book's bytes: the EPUB, or the KEPUB converted from the assembled book
// before it is zipped.
core::Result<std::string> writeBook(const core::Context& ctx, const article::Article& article, html::Node* content,
                                    const std::vector<assets::Image>& images, std::string_view cover,
                                    std::chrono::system_clock::time_point modified, save::Format format) {
  const book::Options options{modified};
  if (format == save::Format::kEpub) {
    auto epub = book::Build(article, content, images, cover, options);
    if (!epub) return core::fail(core::wrap("building the book: ", epub.error()));
    return std::move(*epub);
  }
  auto book = book::Assemble(article, content, images, cover, options);
  if (!book) return core::fail(core::wrap("building the book: ", book.error()));
  return kepub::Write(ctx, *book);
}

// The least size the lead photo is decoded at: its place on the cover (a
// larger photo may shrink while decoding, down to that), and never below the
// smallest photo the cover takes, so that the size check reads the same.
assets::Extent coverPhotoSize(const assets::Processor& processor) {
  assets::Extent place = cover::PhotoSize(processor.Profile);
  return assets::Extent{std::max(place.width, kMinCoverPhotoSide), std::max(place.height, kMinCoverPhotoSide)};
}

}  // namespace

Pipeline New(fetch::Hosts hosts, const env::Env& env) {
  net::ClientOptions options;
  options.timeout = env.timeouts.request;
  options.connectTimeout = env.timeouts.connect;
  options.resolver = env.resolve;
  options.proxy = env.proxy;
  fetch::Fetcher fetcher = fetch::New(fetch::newClient(hosts, std::move(options), env.dial));
  fetcher.Sleep = env.sleep;
  assets::Processor processor = assets::New(fetcher.Client, fetcher.UserAgent);
  processor.LowSpeedTime = env.timeouts.lowSpeed;
  return Pipeline{std::move(fetcher), std::move(processor), env.timeouts.pictures, env.now, env.date};
}

core::Result<std::optional<assets::Picture>> coverPhoto(const core::Context& ctx, const assets::Processor& processor,
                                                        const article::Article& article, const url::URL& base,
                                                        std::optional<core::Result<assets::Picture>> gathered) {
  if (article.ImageURL.empty()) return std::nullopt;
  auto picture =
      gathered ? std::move(*gathered) : processor.Decode(ctx, article.ImageURL, base, coverPhotoSize(processor));
  INKFOLD_TRY_VOID(ctx.Err());
  if (!picture) {
    if (processor.Warn) {
      processor.Warn(core::format("cover image %s skipped, using a plain cover: %v", {article.ImageURL, picture.error()}));
    }
    return std::nullopt;
  }
  if (std::min(picture->width, picture->height) < kMinCoverPhotoSide) return std::nullopt;
  return std::optional<assets::Picture>(std::move(*picture));
}

core::Result<Book> Pipeline::Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists,
                                 const WarnFn& warn, save::Format format) const {
  auto page = fetcher.Fetch(ctx, address);
  // A cancellation stays reachable inside the wrap; the command line tests for it first.
  if (!page) return core::fail(core::errorf("%w: %w", {ErrFetch, page.error()}));
  // Every later stage works from the final address, after redirects.
  const url::URL& base = page->URL;

  auto doc = html::parseDocument(page->HTML);
  if (!doc) return core::fail(core::wrap("parsing the page: ", doc.error()));
  clean::Prepare(*doc, base);

  INKFOLD_TRY(article::Article article, article::Extract(doc->root(), base));
  if (exists) INKFOLD_TRY_VOID(exists(article.Title));

  auto tree = clean::Content(article.Content, base);
  if (!tree) return core::fail(core::wrap("cleaning the article: ", tree.error()));

  assets::Processor run = processor;
  run.Warn = warn;
  run.Deadline = now() + pictureTime;
  // The lead image is often one of the article's pictures too: fetched once.
  auto images = run.Gather(ctx, tree->doc, tree->body, base, article.ImageURL, coverPhotoSize(run));
  if (!images) return core::fail(core::wrap("processing images: ", images.error()));
  auto photo = coverPhoto(ctx, run, article, base, std::move(images->also));
  if (!photo) return core::fail(core::wrap("processing images: ", photo.error()));

  std::string date = book::DisplayDate(article.Published, article.Language);
  const assets::Picture* lead = *photo ? &**photo : nullptr;
  auto cover = cover::Render(article.Title, article.SiteName, date, lead, run.Profile, article.Language);
  if (!cover) return core::fail(core::wrap("drawing the cover: ", cover.error()));

  INKFOLD_TRY(std::string bytes, writeBook(ctx, article, tree->body, images->images, *cover, runDate(), format));
  return Book{article.Title, core::bytesSource(std::move(bytes))};
}

core::Result<Book> Run(const core::Context& ctx, const url::URL& address, const ExistsFn& exists, const WarnFn& warn,
                       save::Format format, fetch::Hosts hosts, const env::Env& env) {
  std::string host = address.Hostname();
  bool local = fetch::IsLocal(ctx, host, net::defaultPort(address), env.resolve, env.dial);
  if (local && hosts != fetch::Hosts::kAllowLocal) return core::fail(core::errorf("%w: %s", {ErrLocal, host}));
  return New(local ? fetch::Hosts::kAllowLocal : fetch::Hosts::kPublicOnly, env).Run(ctx, address, exists, warn, format);
}

}  // namespace inkfold::pipeline
