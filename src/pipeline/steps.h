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
#include "cover/cover.h"
#include "core/context.h"
#include "core/parallel.h"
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

// What the cover of one article says: its name (title, else the article's),
// site, display date and language.
struct CoverTexts {
  std::string name, site, date, language;
};
CoverTexts coverTexts(const article::Article& article, const std::string& title);

// The cover work of a book of one article done ahead, beside the fetching and
// converting of its pictures: the blank page and layout (begun on a thread of
// their own once the article's texts are known), and the lead photo fitted to
// the cover while the book's copy of it is encoded. A part that fails (out
// of memory) is left out; the cover then draws it at the end.
class CoverAhead {
 public:
  // title, when not empty, names the cover instead of the article.
  explicit CoverAhead(std::string title) : title_(std::move(title)) {}
  CoverAhead(const CoverAhead&) = delete;
  CoverAhead& operator=(const CoverAhead&) = delete;

  // Begins the sketch of article's cover, with a photo when it names one.
  void Begin(const article::Article& article, const device::Profile& profile);
  // Fits photo for the cover; called beside the photo's conversion.
  void Fit(const assets::Gray& photo, const device::Profile& profile) noexcept;
  // The sketch, waited for; none when it was never begun or failed.
  std::optional<cover::Sketch> TakeSketch();
  // The fitted photo; nullptr when there is none.
  const assets::Gray* Fitted() const { return fitted_ ? &*fitted_ : nullptr; }

 private:
  std::string title_;
  std::optional<cover::Sketch> sketch_;
  std::optional<assets::Gray> fitted_;
  std::optional<core::Beside> begun_;  // last: waited for before the rest goes
};

// The page (or feed) at address through p's fetcher; every failure wraps ErrFetch.
core::Result<fetch::Page> fetchPage(const Pipeline& p, const core::Context& ctx, const url::URL& address);

// The page's article: parse, prepare, extract, then exists(title) when given
// (its error unchanged), clean, gather the pictures (warnings through warn,
// the deadline p.pictureTime from p.now()) and the lead photo. page is a
// fetched web page (not a feed). Looks at ctx in every wait.
// With ahead, the cover's sketch is begun once the article's texts are
// known and the lead photo is fitted to the cover beside its conversion.
core::Result<Prepared> prepareArticle(const Pipeline& p, const core::Context& ctx, const fetch::Page& page,
                                      const ExistsFn& exists, const WarnFn& warn, CoverAhead* ahead = nullptr);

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
