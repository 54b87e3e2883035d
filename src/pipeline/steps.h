// The steps shared by a book of one article and a book of several: one
// article made ready for its book (everything but the cover and the book),
// from a fetched page or from a feed entry's own content. Internal to the
// pipeline module and its tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "article/article.h"
#include "assets/image.h"
#include "assets/picture.h"
#include "clean/clean.h"
#include "core/context.h"
#include "core/result.h"
#include "feed/feed.h"
#include "fetch/fetch.h"
#include "pipeline/pipeline.h"

namespace inkfold::pipeline {

// One article ready for its book.
struct Prepared {
  article::Article article;
  clean::Tree tree;                        // the cleaned content; tree.body is the chapter
  std::vector<assets::Image> images;       // its converted pictures
  std::optional<assets::Picture> photo;    // the lead photo for a cover, when there is one
};

// The page (or feed) at address through p's fetcher; every failure wraps ErrFetch.
core::Result<fetch::Page> fetchPage(const Pipeline& p, const core::Context& ctx, const url::URL& address);

// The page's article: parse, prepare, extract, then exists(title) when given
// (its error unchanged), clean, gather the pictures (warnings through warn,
// the deadline p.pictureTime from p.now()) and the lead photo. page is a
// fetched web page (not a feed). Looks at ctx in every wait.
core::Result<Prepared> prepareArticle(const Pipeline& p, const core::Context& ctx, const fetch::Page& page,
                                      const ExistsFn& exists, const WarnFn& warn);

// The article made from entry's own content (not empty), as a page's article
// is made after extraction: the entry's title (else siteName, else the
// host), its date, siteName as the site, no lead photo; relative references
// resolve against entry.contentBase. Fails with ErrNoContent when the content
// holds no text, and as prepareArticle's later steps fail.
core::Result<Prepared> prepareEntry(const Pipeline& p, const core::Context& ctx, const feed::Entry& entry,
                                    const std::string& siteName, const WarnFn& warn);

// The least size the lead photo is decoded at: its place on the cover (a
// larger photo may shrink while decoding, down to that), and never below the
// smallest photo the cover takes, so that the size check reads the same.
assets::Extent coverPhotoSize(const assets::Processor& processor);

// The calendar day of time in the local time zone, as a time at that
// zone's offset (for book::DisplayDate) and as "YYYY-MM-DD".
struct RunDay {
  article::Timestamp time;
  std::string iso;
};
RunDay runDay(std::chrono::system_clock::time_point time);

}  // namespace inkfold::pipeline
