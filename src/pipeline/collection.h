// Books of several articles: the list's addresses fetched a few at a time,
// feeds read into their entries, each article made ready as a single one is
// (steps.h), failures turned into warnings, and the book assembled from the
// articles that were made. Internal to the pipeline module and its tests.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "device/profile.h"
#include "env/env.h"
#include "feed/feed.h"
#include "fetch/fetch.h"
#include "pipeline/pipeline.h"
#include "pipeline/steps.h"

namespace inkfold::pipeline {

// The pipelines of one conversion, sharing the cookies and one limit of
// assets::kConcurrency pictures at once; fetchers that read feeds.
struct Tools {
  Pipeline open;     // the address guard lifted: for a local article under -LOCAL
  Pipeline guarded;  // the address guard on
  fetch::Hosts hosts = fetch::Hosts::kPublicOnly;
  env::Env env;

  // The pipeline for the article at address, decided as Run decides it; a
  // local host without kAllowLocal fails with a LocalError.
  core::Result<const Pipeline*> For(const core::Context& ctx, const url::URL& address) const;
};

Tools makeTools(const Job& job, const env::Env& env);

// One chapter of the book to be: where it comes from and what became of it.
struct Item {
  std::string address;                 // how its warning names it
  std::optional<url::URL> page;        // the page to fetch; none for a feed entry without a link
  const feed::Entry* entry = nullptr;  // the feed entry it stands for, if any
  std::string siteName;                // the title of that entry's feed
  std::optional<feed::Feed> feed;      // set when page turned out to be a feed (its selected entries)
  std::optional<Prepared> made;        // the article, once made
  core::Error err;                     // why it failed
  bool pending() const { return !made && !feed && !err; }
};

// Counts the articles done and tells the hooks, one call at a time.
class Reporter {
 public:
  Reporter(const Hooks& hooks, std::size_t total) : hooks_(hooks), total_(total) {}
  void SetTotal(std::size_t total);
  // item is done: made, failed (one warning naming its address and why) or
  // read as a feed (nothing told). Nothing is told once ctx has stopped.
  void Done(const core::Context& ctx, const Item& item);

 private:
  const Hooks& hooks_;
  std::mutex mu_;
  std::size_t done_ = 0;
  std::size_t total_;
};

// The cover of a book of several articles, drawn on a thread of its own as
// soon as what it shows is settled, while later articles are still being
// made: the first article made (its language words the date), the first lead
// photo among the articles in order, and the number of articles, taken to be
// one for each item until the end says otherwise.
class CoverDraft {
 public:
  CoverDraft(std::string title, RunDay day, const device::Profile& profile)
      : title_(std::move(title)), day_(std::move(day)), profile_(profile) {}
  ~CoverDraft() { Drop(); }
  CoverDraft(const CoverDraft&) = delete;
  CoverDraft& operator=(const CoverDraft&) = delete;

  // Watches items from now on; those not pending have ended. They must stay
  // where they are (no insertion, no move of an element) until Take or Drop.
  void Watch(const std::vector<Item>& items);
  // item, one of the watched items, has ended and does not change again.
  void Ended(const Item& item);
  // Waits for a drawing under way and forgets it and the items.
  void Drop();
  // The cover of the articles made, in order: the draft when it shows just
  // them, else drawn now.
  core::Result<std::string> Take(const std::vector<Prepared*>& made);

 private:
  struct Shown {
    const Prepared* first = nullptr;
    const assets::Picture* lead = nullptr;
    std::size_t count = 0;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> settled() const;
  std::optional<Shown> guessed() const;
  void startIfSettled();
  void start(const Shown& shown);
  core::Result<std::string> draw(const Shown& shown) const;

  const std::string title_;
  const RunDay day_;
  const device::Profile& profile_;
  std::mutex mu_;
  const std::vector<Item>* items_ = nullptr;
  std::vector<bool> ended_;
  std::optional<Shown> drawnFor_;
  bool final_ = false;  // drawnFor_ is settled, not a guess
  std::optional<core::Result<std::string>> drawn_;
  std::thread thread_;
};

// The warning for an article that failed: "<address> skipped: <why>".
std::string skipped(const std::string& address, const core::Error& err);

// Makes (or fails) an item; its result goes into the item's fields.
using MakeFn = std::function<void(const core::Context& ctx, Item& item)>;

// Runs make on every pending item, at most limit at once, each on a thread
// of its own, and tells report (and draft, when given) about each as it
// ends. An exception thrown by make fails its item. Returns once every item
// has ended.
void makeAll(const core::Context& ctx, std::vector<Item>& items, int limit, const MakeFn& make, Reporter& report,
             CoverDraft* draft = nullptr);

// The articles made, in order; fails with core::Canceled when ctx stopped,
// else with the first failure in order when none was made.
core::Result<std::vector<Prepared*>> madeOrFirstFailure(const core::Context& ctx, std::vector<Item>& items);

// The items of a feed's entries, in order; entries must outlive them.
std::vector<Item> entryItems(const feed::Feed& feed);

// The feed in page (Page::Feed set) with its first max entries as feed::Select
// takes them; fails with ErrFeed around the reader's error, or for a feed
// without entries.
core::Result<feed::Feed> readFeed(const fetch::Page& page, std::size_t max);

// A book of job's several addresses, and of the feed in page fetched for
// job's only address.
core::Result<Book> convertMany(const core::Context& ctx, const Tools& tools, const Job& job, const Hooks& hooks);
core::Result<Book> convertFeed(const core::Context& ctx, const Tools& tools, const Job& job, const Hooks& hooks,
                               const fetch::Page& page);

}  // namespace inkfold::pipeline
