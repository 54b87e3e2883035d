/*
 * Makes one book out of many articles, given a list of addresses or a feed. makeAll fills pending
 * Items with an article, a feed or an error, several at a time, and convertMany runs it twice so
 * that a feed's entries get their turn after the feed itself. finishMany then joins the made
 * articles in list order; one failed item does not stop the others. Meanwhile CoverDraft starts
 * drawing the cover as soon as its content is known or can be guessed. It points into the vector
 * of Items, which must not be resized while watched.
 */
#include "pipeline/collection.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "assets/budget.h"
#include "book/book.h"
#include "core/parallel.h"
#include "core/format.h"
#include "cover/cover.h"
#include "kepub/kepub.h"

namespace inkfold::pipeline {

namespace {

// The web page's article at address; a feed there is not an article.
core::Result<Prepared> makePage(const core::Context& ctx, const Tools& tools, const url::URL& address,
                                const WarnFn& warn) {
  INKFOLD_TRY(const Pipeline* p, tools.For(ctx, address));
  INKFOLD_TRY(fetch::Page page, fetchPage(*p, ctx, address));
  // Refused here so that an entry linking to another feed does not nest feeds.
  if (page.Feed) return core::fail(core::errorf("%s is a feed, not an article", {page.URL.Href()}));
  return prepareArticle(*p, ctx, page, nullptr, warn);
}

// An entry's article: its page's, else the entry's own content when the
// feed carries it.
core::Result<Prepared> makeEntry(const core::Context& ctx, const Tools& tools, const Item& item, const WarnFn& warn) {
  core::Error failed;
  if (item.page) {
    auto made = makePage(ctx, tools, *item.page, warn);
    // After a stop the page's result is returned as it is; the entry's own content is tried only
    // when the page really failed.
    if (made || ctx.Done()) return made;
    failed = made.error();
  }
  if (item.entry->content.empty()) {
    // The page's error says more than the general text, which is left for an entry that had no
    // page to try.
    return core::fail(failed ? failed : core::newError("the entry has neither a link nor content"));
  }
  // The entry's content counts as coming from its link, or from contentBase without one; that
  // address picks the pipeline, although no page is fetched here.
  const url::URL& where = item.entry->link ? *item.entry->link : item.entry->contentBase;
  INKFOLD_TRY(const Pipeline* p, tools.For(ctx, where));
  return prepareEntry(*p, ctx, *item.entry, item.siteName, warn);
}

// An address of the list: a web page's article, or a feed's selected entries.
void resolveAddress(const core::Context& ctx, const Tools& tools, const Job& job, const WarnFn& warn, Item& item) {
  auto p = tools.For(ctx, *item.page);
  if (!p) {
    item.err = p.error();
    return;
  }
  auto page = fetchPage(**p, ctx, *item.page);
  if (!page) {
    item.err = page.error();
    return;
  }
  // The feed is only parsed and stored; its entries become Items of their own in expandFeeds and
  // are made in the second pass.
  if (page->Feed) {
    auto feed = readFeed(*page, job.max);
    if (feed) {
      item.feed = std::move(*feed);
    } else {
      item.err = feed.error();
    }
    return;
  }
  auto made = prepareArticle(**p, ctx, *page, nullptr, warn);
  if (made) {
    item.made = std::move(*made);
  } else {
    item.err = made.error();
  }
}

void storeEntry(const core::Context& ctx, const Tools& tools, const WarnFn& warn, Item& item) {
  auto made = makeEntry(ctx, tools, item, warn);
  if (made) {
    item.made = std::move(*made);
  } else {
    item.err = made.error();
  }
}

// The list's items with every feed replaced by its entries' items.
std::vector<Item> expandFeeds(std::vector<Item>& list) {
  std::vector<Item> out;
  for (Item& item : list) {
    if (!item.feed) {
      out.push_back(std::move(item));
      continue;
    }
    // A list of a page, a feed with two entries and a page becomes four items in that order. The
    // new items point into item.feed, so the old list must outlive them.
    for (Item& entry : entryItems(*item.feed)) out.push_back(std::move(entry));
  }
  return out;
}

// "N articles" for the cover.
std::string articleCount(std::size_t n) {
  return n == 1 ? std::string("1 article") : core::format("%d articles", {static_cast<long long>(n)});
}

// The book's bytes: the EPUB, or the KEPUB converted from the assembled book.
core::Result<std::string> writeCollection(const core::Context& ctx, const std::vector<book::Chapter>& chapters,
                                          const book::Collection& collection, std::string_view cover,
                                          const book::Options& options, save::Format format) {
  if (format == save::Format::kEpub) {
    auto epub = book::BuildCollection(chapters, collection, cover, options);
    if (!epub) return core::fail(core::wrap("building the book: ", epub.error()));
    return std::move(*epub);
  }
  auto book = book::AssembleCollection(chapters, collection, cover, options);
  if (!book) return core::fail(core::wrap("building the book: ", book.error()));
  return kepub::Write(ctx, *book);
}

// The book of the articles made, with draft's cover of them.
core::Result<Book> finishMany(const core::Context& ctx, const Tools& tools, const Job& job, std::vector<Item>& items,
                              const std::string& title, const RunDay& day, CoverDraft& draft) {
  // Ends here when ctx has stopped or no article was made.
  INKFOLD_TRY(std::vector<Prepared*> made, madeOrFirstFailure(ctx, items));
  std::vector<book::Chapter> chapters;
  // Chapters hold pointers into the items, which must stay in place until the bytes are written.
  for (Prepared* one : made) chapters.push_back(book::Chapter{&one->article, one->tree.body, &one->images});
  auto cover = draft.Take(made);
  if (!cover) return core::fail(core::wrap("drawing the cover: ", cover.error()));

  // floor drops the time of day from the local time, so a run at 23:30 keeps its local calendar
  // day.
  const book::Collection collection{title, std::chrono::floor<std::chrono::days>(
                                               std::chrono::sys_seconds{day.time.local().time_since_epoch()})};
  const book::Options options{tools.guarded.runDate()};
  INKFOLD_TRY(std::string bytes, writeCollection(ctx, chapters, collection, *cover, options, job.format));
  // Both counts go into the result, so that 7 made out of 9 can be told.
  return Book{title, core::bytesSource(std::move(bytes)), day.iso, made.size(), items.size()};
}

}  // namespace

// Public addresses get the guarded pipeline even when the job allows local hosts; only an address
// found to be local gets the open one. The pointer leads into this Tools object, which must
// outlive its use.
core::Result<const Pipeline*> Tools::For(const core::Context& ctx, const url::URL& address) const {
  std::string host = address.Hostname();
  bool local = fetch::IsLocal(ctx, host, net::defaultPort(address), env.resolve, env.dial);
  if (local && hosts != fetch::Hosts::kAllowLocal) return core::fail(core::makeError<LocalError>(host));
  return local ? &open : &guarded;
}

Tools makeTools(const Job& job, const env::Env& env) {
  Tools tools{New(fetch::Hosts::kAllowLocal, env, job.cookies), New(fetch::Hosts::kPublicOnly, env, job.cookies),
              job.hosts, env};
  // One budget shared by both pipelines, so its limit holds for the two together and not for each.
  auto slots = std::make_shared<assets::ByteBudget>(assets::kConcurrency);
  for (Pipeline* p : {&tools.open, &tools.guarded}) {
    p->fetcher.IsFeed = feed::IsFeed;
    p->processor.Slots = slots;
  }
  return tools;
}

// The total changes once feeds are expanded: three addresses, one of them a feed with ten entries,
// become 12 items.
void Reporter::SetTotal(std::size_t total) {
  std::lock_guard lock(mu_);
  total_ = total;
}

// Worker threads call this. The hooks run under mu_, so their calls do not overlap and the count
// rises in step; a hook must not call back into the Reporter. A feed is not counted, since its
// entries will be, and nothing is reported after a stop.
void Reporter::Done(const core::Context& ctx, const Item& item) {
  if (item.feed) return;
  std::lock_guard lock(mu_);
  if (ctx.Done()) return;
  ++done_;
  if (item.err && hooks_.warn) hooks_.warn(skipped(item.address, item.err));
  if (hooks_.progress) hooks_.progress(done_, total_, item.made ? item.made->article.Title : item.address);
}

void CoverDraft::Watch(const std::vector<Item>& items) {
  Drop();
  std::lock_guard lock(mu_);
  items_ = &items;
  ended_.assign(items.size(), false);
  // Items already made or failed count as ended from the start, such as pages finished before the
  // feeds were expanded.
  for (std::size_t i = 0; i < items.size(); ++i) ended_[i] = !items[i].pending();
  startIfSettled();
}

// Called after the worker's last write to item. Setting the flag under mu_ is what lets other
// threads read that item, so settled and guessed look at an item's fields only once its flag is
// set.
void CoverDraft::Ended(const Item& item) {
  std::lock_guard lock(mu_);
  if (items_ == nullptr) return;
  for (std::size_t i = 0; i < items_->size(); ++i) {
    if (&(*items_)[i] == &item) ended_[i] = true;
  }
  startIfSettled();
}

void CoverDraft::Drop() {
  // The cover thread writes drawn_ without a lock and reads the items, so it must have ended
  // before either is dropped. As thread_ is touched outside mu_, no worker may be calling Ended at
  // the same time.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  items_ = nullptr;
  ended_.clear();
  drawnFor_.reset();
  final_ = false;
  drawn_.reset();
}

core::Result<std::string> CoverDraft::Take(const std::vector<Prepared*>& made) {
  if (made.empty()) return core::fail(core::newError("no article to draw a cover for"));
  // Describes the cover from the articles really made: the first one, the first photo among them
  // and their number.
  Shown shown{made.front(), nullptr, made.size()};
  for (const Prepared* one : made) {
    if (one->photo) {
      shown.lead = &*one->photo;
      break;
    }
  }
  // The join makes drawn_ readable here, as the cover thread takes no lock.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  // A draft of the same content is handed over, its error included, and moved out, so Take is
  // meant for one call. Otherwise the cover is drawn now, on this thread.
  if (drawnFor_ == shown && drawn_) return std::move(*drawn_);
  return draw(shown);
}

// What the cover shows, once every item up to the first lead photo has ended
// (or every item, when there is none) and an article was made among them.
std::optional<CoverDraft::Shown> CoverDraft::settled() const {
  Shown shown;
  // Counts on every item being made: ten items give 10, while Take counts 9 after one failure.
  shown.count = items_->size();
  for (std::size_t i = 0; i < items_->size(); ++i) {
    const Item& item = (*items_)[i];
    // An unfinished item ahead of the first photo could still supply the first article or an
    // earlier photo, so nothing is settled yet.
    if (!ended_[i] || item.feed) return std::nullopt;  // a feed's entries are still to come
    if (!item.made) continue;
    if (shown.first == nullptr) shown.first = &*item.made;
    if (item.made->photo) {
      // Later items cannot change the article or photo chosen. With a failed item, one without a
      // photo, one with a photo and one pending, the second is first, the third gives the photo,
      // and the pending one does not matter.
      shown.lead = &*item.made->photo;
      return shown;
    }
  }
  if (shown.first == nullptr) return std::nullopt;
  return shown;
}

// The cover as it will be if the one article still pending brings no photo:
// with every other item ended, the drawing may start beside that last one
// instead of after it. Nothing while a feed's entries are still to come.
std::optional<CoverDraft::Shown> CoverDraft::guessed() const {
  Shown shown;
  shown.count = items_->size();
  std::size_t pending = 0;
  for (std::size_t i = 0; i < items_->size(); ++i) {
    const Item& item = (*items_)[i];
    if (!ended_[i]) {
      ++pending;
      continue;
    }
    if (item.feed) return std::nullopt;
    if (item.made && shown.first == nullptr) shown.first = &*item.made;
  }
  if (pending > 1 || shown.first == nullptr) return std::nullopt;
  return shown;
}

// Starts the drawing when what it shows has settled, or on a guess when only
// one article is left; a wrong guess gives way to the settled cover. Under mu_.
void CoverDraft::startIfSettled() {
  // The settled cover is started once at most; later calls change nothing.
  if (final_) return;
  std::optional<Shown> shown = settled();
  const bool settles = shown.has_value();
  if (!settles) {
    if (drawnFor_) return;  // a guess is drawn already
    shown = guessed();
    if (!shown) return;
  }
  if (drawnFor_ == shown) {
    final_ = true;  // the guess was right
    return;
  }
  if (thread_.joinable()) thread_.join();  // a wrong guess; the cover thread never takes mu_
  // The join above must come first: assigning to a std::thread that is still joinable ends the
  // program, and start clears the drawn_ that the old thread writes.
  start(*shown);
  // Holds even if no thread could be started: drawnFor_ is then empty and Take draws the cover
  // itself.
  final_ = settles;
}

// Draws shown on a thread of its own. Under mu_.
void CoverDraft::start(const Shown& shown) {
  drawn_.reset();
  try {
    // shown is copied, as the reference may not outlive this call; the pointers within it still
    // lead into the watched items. Exceptions are turned into an error inside the thread, because
    // one that escaped would end the program.
    thread_ = std::thread([this, s = shown] {
      try {
        drawn_ = draw(s);
      } catch (const std::exception& e) {  // out of memory
        drawn_ = core::fail(core::newError(e.what()));
      }
    });
    drawnFor_ = shown;
  } catch (const std::system_error&) {
    // No thread to be had: the cover is drawn at the end.
    drawnFor_.reset();
  }
}

// Runs on the cover thread without mu_, so it may read only what does not change during the
// drawing. The first article's language sets the form of the date.
core::Result<std::string> CoverDraft::draw(const Shown& shown) const {
  const std::string& language = shown.first->article.Language;
  return cover::Render(title_, articleCount(shown.count), book::DisplayDate(day_.time, language), shown.lead,
                       profile_, language);
}

std::string skipped(const std::string& address, const core::Error& err) {
  if (const auto* local = core::as<LocalError>(err)) {
    return core::format("%s skipped: %s is on this computer or a private network; add -LOCAL to convert it",
                        {address, local->Host()});
  }
  return core::format("%s skipped: %v", {address, err});
}

void makeAll(const core::Context& ctx, std::vector<Item>& items, int limit, const MakeFn& make, Reporter& report,
             CoverDraft* draft) {
  // Only pending items are taken, so a second pass over the same list leaves finished ones alone.
  // Each worker writes to its own Item and needs no lock for that.
  std::vector<Item*> pending;
  for (Item& item : items) {
    if (item.pending()) pending.push_back(&item);
  }
  core::ForEach(pending.size(), limit, [&](std::size_t i) {
    Item& item = *pending[i];
    // Items not yet begun when ctx stops are marked as canceled, without a report or a word to the
    // draft.
    if (ctx.Done()) {
      item.err = core::Canceled;
      return;
    }
    try {
      make(ctx, item);
    } catch (const std::exception& e) {  // out of memory
      // Drops an article that may be half made, so that the item holds only the error.
      item.made.reset();
      item.err = core::newError(e.what());
    }
    // Gives each item that was run an outcome, so none is left pending for a later pass. This
    // comes before the report and the draft, which both read the item.
    if (item.pending()) item.err = core::newError("nothing came of it");
    report.Done(ctx, item);
    if (draft != nullptr) draft->Ended(item);
  });
}

core::Result<std::vector<Prepared*>> madeOrFirstFailure(const core::Context& ctx, std::vector<Item>& items) {
  // A stop wins even when some articles are ready, so no partial book is made of them.
  INKFOLD_TRY_VOID(ctx.Err());
  std::vector<Prepared*> made;
  for (Item& item : items) {
    if (item.made) made.push_back(&*item.made);
  }
  if (!made.empty()) return made;
  // The first failure in list order, not in time, so the error does not depend on which worker was
  // quicker.
  for (const Item& item : items) {
    if (item.err) return core::fail(item.err);
  }
  return core::fail(core::newError("no article to make a book of"));
}

std::vector<Item> entryItems(const feed::Feed& feed) {
  std::vector<Item> items;
  for (const feed::Entry& entry : feed.entries) {
    Item item;
    item.page = entry.link;
    item.address = entry.link ? entry.link->Href() : entry.contentBase.Href();
    // Points into feed.entries, so the feed must outlive the items and its entries must not be
    // moved meanwhile.
    item.entry = &entry;
    item.siteName = feed.title;
    items.push_back(std::move(item));
  }
  return items;
}

core::Result<feed::Feed> readFeed(const fetch::Page& page, std::size_t max) {
  auto feed = feed::Parse(*page.Feed, page.URL);
  if (!feed) return core::fail(core::errorf("%w: %w", {ErrFeed, feed.error()}));
  // Checked before the selection, so the message speaks of the feed itself and not of what max
  // left over.
  if (feed->entries.empty()) return core::fail(core::errorf("%w: %s has no entries", {ErrFeed, page.URL.Href()}));
  feed->entries = feed::Select(std::move(feed->entries), max);
  return feed;
}

core::Result<Book> convertMany(const core::Context& ctx, const Tools& tools, const Job& job, const Hooks& hooks) {
  const std::string title = job.title.empty() ? std::string(kReadingList) : job.title;
  const RunDay day = runDay(tools.guarded.runDate());
  // Asked before anything is fetched, so a refusal costs no download.
  if (hooks.exists) INKFOLD_TRY_VOID(hooks.exists(title, day.iso));

  std::vector<Item> list;
  for (const url::URL& address : job.addresses) {
    Item item;
    item.address = address.Href();
    item.page = address;
    list.push_back(std::move(item));
  }
  Reporter report(hooks, list.size());
  CoverDraft draft(title, day, tools.guarded.processor.Profile);
  // The list is complete by now; adding to it later could move the Items the draft points to.
  draft.Watch(list);
  makeAll(
      ctx, list, kArticlesAtOnce,
      [&](const core::Context& c, Item& item) { resolveAddress(c, tools, job, hooks.warn, item); }, report, &draft);
  // Feeds give way to their entries; a list without one stays where it is, and so does the draft of its cover.
  const bool feeds = std::any_of(list.begin(), list.end(), [](const Item& item) { return item.feed.has_value(); });
  std::vector<Item> expanded;
  if (feeds) {
    // Must come before expandFeeds, which moves items out of list while the cover thread might
    // still be reading them.
    draft.Drop();
    expanded = expandFeeds(list);
    draft.Watch(expanded);
  }
  std::vector<Item>& items = feeds ? expanded : list;
  report.SetTotal(items.size());
  // Makes the entries that came from feeds. Without a feed the first pass left nothing pending,
  // and this one has no work.
  makeAll(
      ctx, items, kArticlesAtOnce,
      [&](const core::Context& c, Item& item) { storeEntry(c, tools, hooks.warn, item); }, report, &draft);
  return finishMany(ctx, tools, job, items, title, day, draft);
}

core::Result<Book> convertFeed(const core::Context& ctx, const Tools& tools, const Job& job, const Hooks& hooks,
                               const fetch::Page& page) {
  INKFOLD_TRY(feed::Feed feed, readFeed(page, job.max));
  // The job's title comes first, then the feed's, then the general reading-list name.
  std::string title = job.title.empty() ? feed.title : job.title;
  if (title.empty()) title = std::string(kReadingList);
  const RunDay day = runDay(tools.guarded.runDate());
  if (hooks.exists) INKFOLD_TRY_VOID(hooks.exists(title, day.iso));

  // The items point into the local feed, which therefore has to stay until finishMany returns.
  std::vector<Item> items = entryItems(feed);
  Reporter report(hooks, items.size());
  CoverDraft draft(title, day, tools.guarded.processor.Profile);
  draft.Watch(items);
  makeAll(
      ctx, items, kArticlesAtOnce,
      [&](const core::Context& c, Item& item) { storeEntry(c, tools, hooks.warn, item); }, report, &draft);
  return finishMany(ctx, tools, job, items, title, day, draft);
}

}  // namespace inkfold::pipeline
