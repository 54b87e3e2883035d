/*
 * Turns a fetched page or a feed entry into a Prepared: the HTML is parsed and prepared, an
 * article is made from it, its content is cleaned into a tree, and the pictures follow. Both
 * routes meet in gatherPictures, which fills the images and the lead photo of the same Prepared
 * under one deadline. Failures end the preparation early, but an unusable lead photo only costs
 * the cover its photo. CoverAhead can work beside the picture stage: its sketch is begun just
 * before, its photo is fitted through a callback, and TakeSketch waits before handing the sketch
 * over.
 */
#include "pipeline/steps.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "book/book.h"
#include "core/format.h"
#include "cover/cover.h"
#include "html/parse.h"
#include "text/space.h"

namespace inkfold::pipeline {

namespace {

// Serves both as the floor for the decoding size and as the limit below which coverPhoto refuses a
// photo; the two must agree, or decoding could shrink a good photo into a refused one.
constexpr int kMinCoverPhotoSide = 300;

// The article's pictures and its lead photo, under one deadline from now:
// the lead image is often one of the article's pictures too, fetched once.
core::Result<void> gatherPictures(const Pipeline& p, const core::Context& ctx, Prepared& out, const url::URL& base,
                                  const WarnFn& warn, CoverAhead* ahead = nullptr) {
  // A copy, because the warning, callback and deadline set below belong to this run only and p is
  // shared and const.
  assets::Processor run = p.processor;
  run.Warn = warn;
  if (ahead != nullptr) {
    run.AlsoAlongside = [ahead, &profile = p.processor.Profile](const assets::Gray& photo) { ahead->Fit(photo, profile); };
  }
  run.Deadline = p.now() + p.pictureTime;
  auto images = run.Gather(ctx, out.tree.doc, out.tree.body, base, out.article.ImageURL, coverPhotoSize(run));
  if (!images) return core::fail(core::wrap("processing images: ", images.error()));
  // Uses the same run, so a lead photo that must still be decoded here gets only what is left of
  // the deadline, not a new one.
  auto photo = coverPhoto(ctx, run, out.article, base, std::move(images->also));
  if (!photo) return core::fail(core::wrap("processing images: ", photo.error()));
  out.images = std::move(images->images);
  out.photo = std::move(*photo);
  return core::ok();
}

// The title of an entry's own article: the entry's, else the feed's, else the host.
std::string entryTitle(const feed::Entry& entry, const std::string& siteName, const url::URL& base) {
  if (!entry.title.empty()) return entry.title;
  if (!siteName.empty()) return siteName;
  return base.Hostname();
}

}  // namespace

CoverTexts coverTexts(const article::Article& article, const std::string& title) {
  // A title given for the book wins over the article's own; the other texts come from the article
  // either way.
  return CoverTexts{title.empty() ? article.Title : title, article.SiteName,
                    book::DisplayDate(article.Published, article.Language), article.Language};
}

// The texts are copied into the task before it starts, so the article may be moved or returned
// while the sketch is drawn. The profile is held by reference and must outlive the task.
void CoverAhead::Begin(const article::Article& article, const device::Profile& profile) {
  // The lead photo is expected wherever the page names one.
  begun_.emplace([this, t = coverTexts(article, title_), withPhoto = !article.ImageURL.empty(), &profile] {
    // An exception must not leave the task; sketch_ then stays empty and TakeSketch returns none.
    try {
      sketch_ = cover::Begin(t.name, t.site, t.date, withPhoto, profile, t.language);
    } catch (const std::exception&) {  // out of memory: no sketch
    }
  });
}

void CoverAhead::Fit(const assets::Gray& photo, const device::Profile& profile) noexcept {
  try {
    fitted_ = cover::FitPhoto(photo, profile);
  } catch (const std::exception&) {  // out of memory: the cover fits it itself
    // Drops what an earlier call may have left, so that Fitted() never offers a photo other than
    // the last one given.
    fitted_.reset();
  }
}

std::optional<cover::Sketch> CoverAhead::TakeSketch() {
  // The task writes sketch_, so it may be read only after this wait. Take the sketch once: the
  // move leaves a moved-from value behind.
  if (begun_) begun_->Wait();
  return std::move(sketch_);
}

assets::Extent coverPhotoSize(const assets::Processor& processor) {
  assets::Extent place = cover::PhotoSize(processor.Profile);
  // Each side is raised on its own: a place of 240 by 400 gives 300 by 400.
  return assets::Extent{std::max(place.width, kMinCoverPhotoSide), std::max(place.height, kMinCoverPhotoSide)};
}

core::Result<std::optional<assets::Picture>> coverPhoto(const core::Context& ctx, const assets::Processor& processor,
                                                        const article::Article& article, const url::URL& base,
                                                        std::optional<core::Result<assets::Picture>> gathered) {
  // No lead image is a success without a photo, not a failure.
  if (article.ImageURL.empty()) return std::nullopt;
  auto picture =
      gathered ? std::move(*gathered) : processor.Decode(ctx, article.ImageURL, base, coverPhotoSize(processor));
  // Comes before the picture's own failure is looked at: a cancelled run must end with the
  // context's error instead of passing as a skipped cover image.
  INKFOLD_TRY_VOID(ctx.Err());
  if (!picture) {
    if (processor.Warn) {
      processor.Warn(core::format("cover image %s skipped, using a plain cover: %v", {article.ImageURL, picture.error()}));
    }
    return std::nullopt;
  }
  // The shorter side decides: 1200 by 299 is dropped without a warning, 300 by 300 is kept.
  if (std::min(picture->width, picture->height) < kMinCoverPhotoSide) return std::nullopt;
  return std::optional<assets::Picture>(std::move(*picture));
}

core::Result<fetch::Page> fetchPage(const Pipeline& p, const core::Context& ctx, const url::URL& address) {
  auto page = p.fetcher.Fetch(ctx, address);
  // A cancellation stays reachable inside the wrap; the command line tests for it first.
  if (!page) return core::fail(core::errorf("%w: %w", {ErrFetch, page.error()}));
  return page;
}

core::Result<Prepared> prepareArticle(const Pipeline& p, const core::Context& ctx, const fetch::Page& page,
                                      const ExistsFn& exists, const WarnFn& warn, CoverAhead* ahead) {
  // Every stage works from the final address, after redirects.
  const url::URL& base = page.URL;
  auto doc = html::parseDocument(page.HTML);
  if (!doc) return core::fail(core::wrap("parsing the page: ", doc.error()));
  clean::Prepare(*doc, base);

  INKFOLD_TRY(article::Article article, article::Extract(doc->root(), base));
  // Asked as soon as the title is known, so that a refusal comes before the cleaning and the
  // fetching of pictures.
  if (exists) INKFOLD_TRY_VOID(exists(article.Title));

  auto tree = clean::Content(article.Content, base);
  if (!tree) return core::fail(core::wrap("cleaning the article: ", tree.error()));
  Prepared out{std::move(article), std::move(*tree), {}, {}};
  // The article has been moved into out, so the texts must be read from there. Starting before
  // gatherPictures lets the sketch and the pictures proceed together.
  if (ahead != nullptr) ahead->Begin(out.article, p.processor.Profile);
  INKFOLD_TRY_VOID(gatherPictures(p, ctx, out, base, warn, ahead));
  return out;
}

core::Result<Prepared> prepareEntry(const Pipeline& p, const core::Context& ctx, const feed::Entry& entry,
                                    const std::string& siteName, const WarnFn& warn) {
  const url::URL& base = entry.contentBase;
  auto doc = html::parseDocument(entry.content);
  if (!doc) return core::fail(core::wrap("parsing the entry: ", doc.error()));
  clean::Prepare(*doc, base);
  html::Node* body = doc->body();
  const std::string words = body == nullptr ? "" : text::collapseSpace(html::text(body));
  // A missing body gives empty words and fails here too, so body is not null from here on. An
  // entry of pictures alone also ends here.
  if (text::trimSpace(words).empty()) return core::fail(article::ErrNoContent);

  article::Article article;
  // The link only names the article; references inside the content still resolve against base.
  article.URL = (entry.link ? *entry.link : base).Href();
  article.Title = entryTitle(entry, siteName, base);
  article.SiteName = siteName;
  article.Author = entry.author;
  article.Language = article::languageTag("");
  article.Direction = article::pageDirection(doc->root(), "", words);
  if (entry.published) article.Published = *entry.published;
  article::removeLeadingTitle(body, article.Title);
  article.Content = body;
  // Content points to a node of this document, so the article takes the document over to keep that
  // node alive while it is cleaned below.
  article.Tree = std::move(*doc);

  auto tree = clean::Content(article.Content, base);
  if (!tree) return core::fail(core::wrap("cleaning the entry: ", tree.error()));
  Prepared out{std::move(article), std::move(*tree), {}, {}};
  // No lead image was set on this article, so coverPhoto returns without one, and no cover work
  // runs ahead.
  INKFOLD_TRY_VOID(gatherPictures(p, ctx, out, base, warn));
  return out;
}

RunDay runDay(std::chrono::system_clock::time_point time) {
  // Rounds down on both sides of 1970: half a second before the epoch becomes -1, where a plain
  // cast would give 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const time_t t = std::chrono::system_clock::to_time_t(seconds);
  struct tm local {};
  localtime_r(&t, &local);
  RunDay day;
  day.time.utc = seconds;
  // tm_gmtoff is in seconds east of UTC: 19800 becomes 330 minutes, and zones to the west give
  // negative values.
  day.time.offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  day.time.known = true;
  char iso[16];
  // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 9 print as 2024-03-09.
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  day.iso = iso;
  return day;
}

}  // namespace inkfold::pipeline
