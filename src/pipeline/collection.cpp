#include "pipeline/collection.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "assets/budget.h"
#include "book/book.h"
#include "core/format.h"
#include "cover/cover.h"
#include "kepub/kepub.h"

namespace inkfold::pipeline {

namespace {

// Runs task(i) for every i in [0, n) on at most limit threads at once and
// returns once all have ended. task must not throw.
void forEach(std::size_t n, int limit, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < n; i = next++) task(i);
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min(n, static_cast<std::size_t>(std::max(1, limit)));
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: go on with those there are
    }
  }
  if (threads.empty()) worker();
  for (std::thread& t : threads) t.join();
}

// The web page's article at address; a feed there is not an article.
core::Result<Prepared> makePage(const core::Context& ctx, const Tools& tools, const url::URL& address,
                                const WarnFn& warn) {
  INKFOLD_TRY(const Pipeline* p, tools.For(ctx, address));
  INKFOLD_TRY(fetch::Page page, fetchPage(*p, ctx, address));
  if (page.Feed) return core::fail(core::errorf("%s is a feed, not an article", {page.URL.Href()}));
  return prepareArticle(*p, ctx, page, nullptr, warn);
}

// An entry's article: its page's, else the entry's own content when the
// feed carries it.
core::Result<Prepared> makeEntry(const core::Context& ctx, const Tools& tools, const Item& item, const WarnFn& warn) {
  core::Error failed;
  if (item.page) {
    auto made = makePage(ctx, tools, *item.page, warn);
    if (made || ctx.Done()) return made;
    failed = made.error();
  }
  if (item.entry->content.empty()) {
    return core::fail(failed ? failed : core::newError("the entry has neither a link nor content"));
  }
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

// The book of the articles made: its cover (the title, the number of
// articles, the day and the first lead photo among them) and the book.
core::Result<Book> finishMany(const core::Context& ctx, const Tools& tools, const Job& job, std::vector<Item>& items,
                              const std::string& title, const RunDay& day) {
  INKFOLD_TRY(std::vector<Prepared*> made, madeOrFirstFailure(ctx, items));
  std::vector<book::Chapter> chapters;
  const assets::Picture* lead = nullptr;
  for (Prepared* one : made) {
    chapters.push_back(book::Chapter{&one->article, one->tree.body, &one->images});
    if (lead == nullptr && one->photo) lead = &*one->photo;
  }
  const std::string& language = made.front()->article.Language;
  const std::string date = book::DisplayDate(day.time, language);
  auto cover =
      cover::Render(title, articleCount(made.size()), date, lead, tools.guarded.processor.Profile, language);
  if (!cover) return core::fail(core::wrap("drawing the cover: ", cover.error()));

  const book::Collection collection{title, std::chrono::floor<std::chrono::days>(
                                               std::chrono::sys_seconds{day.time.local().time_since_epoch()})};
  const book::Options options{tools.guarded.runDate()};
  INKFOLD_TRY(std::string bytes, writeCollection(ctx, chapters, collection, *cover, options, job.format));
  return Book{title, core::bytesSource(std::move(bytes)), day.iso, made.size(), items.size()};
}

}  // namespace

core::Result<const Pipeline*> Tools::For(const core::Context& ctx, const url::URL& address) const {
  std::string host = address.Hostname();
  bool local = fetch::IsLocal(ctx, host, net::defaultPort(address), env.resolve, env.dial);
  if (local && hosts != fetch::Hosts::kAllowLocal) return core::fail(core::makeError<LocalError>(host));
  return local ? &open : &guarded;
}

Tools makeTools(const Job& job, const env::Env& env) {
  Tools tools{New(fetch::Hosts::kAllowLocal, env, job.cookies), New(fetch::Hosts::kPublicOnly, env, job.cookies),
              job.hosts, env};
  auto slots = std::make_shared<assets::ByteBudget>(assets::kConcurrency);
  for (Pipeline* p : {&tools.open, &tools.guarded}) {
    p->fetcher.IsFeed = feed::IsFeed;
    p->processor.Slots = slots;
  }
  return tools;
}

void Reporter::SetTotal(std::size_t total) {
  std::lock_guard lock(mu_);
  total_ = total;
}

void Reporter::Done(const core::Context& ctx, const Item& item) {
  if (item.feed) return;
  std::lock_guard lock(mu_);
  if (ctx.Done()) return;
  ++done_;
  if (item.err && hooks_.warn) hooks_.warn(skipped(item.address, item.err));
  if (hooks_.progress) hooks_.progress(done_, total_, item.made ? item.made->article.Title : item.address);
}

std::string skipped(const std::string& address, const core::Error& err) {
  if (const auto* local = core::as<LocalError>(err)) {
    return core::format("%s skipped: %s is on this computer or a private network; add -LOCAL to convert it",
                        {address, local->Host()});
  }
  return core::format("%s skipped: %v", {address, err});
}

void makeAll(const core::Context& ctx, std::vector<Item>& items, int limit, const MakeFn& make, Reporter& report) {
  std::vector<Item*> pending;
  for (Item& item : items) {
    if (item.pending()) pending.push_back(&item);
  }
  forEach(pending.size(), limit, [&](std::size_t i) {
    Item& item = *pending[i];
    if (ctx.Done()) {
      item.err = core::Canceled;
      return;
    }
    try {
      make(ctx, item);
    } catch (const std::exception& e) {  // out of memory
      item.made.reset();
      item.err = core::newError(e.what());
    }
    if (item.pending()) item.err = core::newError("nothing came of it");
    report.Done(ctx, item);
  });
}

core::Result<std::vector<Prepared*>> madeOrFirstFailure(const core::Context& ctx, std::vector<Item>& items) {
  INKFOLD_TRY_VOID(ctx.Err());
  std::vector<Prepared*> made;
  for (Item& item : items) {
    if (item.made) made.push_back(&*item.made);
  }
  if (!made.empty()) return made;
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
    item.entry = &entry;
    item.siteName = feed.title;
    items.push_back(std::move(item));
  }
  return items;
}

core::Result<feed::Feed> readFeed(const fetch::Page& page, std::size_t max) {
  auto feed = feed::Parse(*page.Feed, page.URL);
  if (!feed) return core::fail(core::errorf("%w: %w", {ErrFeed, feed.error()}));
  if (feed->entries.empty()) return core::fail(core::errorf("%w: %s has no entries", {ErrFeed, page.URL.Href()}));
  feed->entries = feed::Select(std::move(feed->entries), max);
  return feed;
}

core::Result<Book> convertMany(const core::Context& ctx, const Tools& tools, const Job& job, const Hooks& hooks) {
  const std::string title = job.title.empty() ? std::string(kReadingList) : job.title;
  const RunDay day = runDay(tools.guarded.runDate());
  if (hooks.exists) INKFOLD_TRY_VOID(hooks.exists(title, day.iso));

  std::vector<Item> list;
  for (const url::URL& address : job.addresses) {
    Item item;
    item.address = address.Href();
    item.page = address;
    list.push_back(std::move(item));
  }
  Reporter report(hooks, list.size());
  makeAll(ctx, list, kArticlesAtOnce,
          [&](const core::Context& c, Item& item) { resolveAddress(c, tools, job, hooks.warn, item); }, report);
  std::vector<Item> items = expandFeeds(list);
  report.SetTotal(items.size());
  makeAll(ctx, items, kArticlesAtOnce,
          [&](const core::Context& c, Item& item) { storeEntry(c, tools, hooks.warn, item); }, report);
  return finishMany(ctx, tools, job, items, title, day);
}

core::Result<Book> convertFeed(const core::Context& ctx, const Tools& tools, const Job& job, const Hooks& hooks,
                               const fetch::Page& page) {
  INKFOLD_TRY(feed::Feed feed, readFeed(page, job.max));
  std::string title = job.title.empty() ? feed.title : job.title;
  if (title.empty()) title = std::string(kReadingList);
  const RunDay day = runDay(tools.guarded.runDate());
  if (hooks.exists) INKFOLD_TRY_VOID(hooks.exists(title, day.iso));

  std::vector<Item> items = entryItems(feed);
  Reporter report(hooks, items.size());
  makeAll(ctx, items, kArticlesAtOnce,
          [&](const core::Context& c, Item& item) { storeEntry(c, tools, hooks.warn, item); }, report);
  return finishMany(ctx, tools, job, items, title, day);
}

}  // namespace inkfold::pipeline
