/*
 * Checks the helpers behind a book of several articles with fake makers, hand-filled items and
 * feeds held in strings, so no page is fetched. The MakeAll tests let makers write into Item
 * fields on several threads, gather what the hooks are told in Told, then read the outcome through
 * madeOrFirstFailure. The CoverDraft test plays the maker's part itself, ending items in a chosen
 * order and comparing the cover with one drawn in a single call.
 */
#include "pipeline/collection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "book/book.h"
#include "core/format.h"
#include "cover/cover.h"

namespace inkfold::pipeline {
namespace {

using namespace std::chrono_literals;

// What a run told its hooks.
struct Told {
  // Guards both lists while the hooks run. The tests read them without it, which holds because
  // makeAll returns only once every item has ended.
  std::mutex mu;
  std::vector<std::string> warnings;
  std::vector<std::string> progress;  // "done/total title"
  // The hooks capture this, so a Told has to stay in place and outlive them.
  Hooks hooks() {
    Hooks h;
    h.warn = [this](const std::string& m) {
      std::lock_guard lock(mu);
      warnings.push_back(m);
    };
    h.progress = [this](std::size_t done, std::size_t total, const std::string& title) {
      std::lock_guard lock(mu);
      progress.push_back(core::format("%d/%d %s", {done, total, title}));
    };
    return h;
  }
};

// Only the address is filled in, so each item starts out pending. Addresses count from 0 like the
// vector, so a warning can be matched to its item.
std::vector<Item> itemsFor(int n) {
  std::vector<Item> items(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) items[static_cast<std::size_t>(i)].address = "http://site.example/" + std::to_string(i);
  return items;
}

Prepared madeWithTitle(const std::string& title) {
  Prepared p;
  p.article.Title = title;
  return p;
}

const core::Error kGone = core::errorf("%w: %s", {ErrFetch, "http://site.example/1 returned 404 Not Found"});

// A fake article maker: the items named in failures fail with their error,
// the others are made with the title "Article <n>".
MakeFn fakeMaker(std::map<std::size_t, core::Error> failures, const std::vector<Item>& items) {
  // The map is copied but items is held by reference: the vector must outlive the maker and must
  // not grow. Calls may overlap, which works as each only looks up the map and writes its own
  // item.
  return [failures, &items](const core::Context&, Item& item) {
    // The index comes from the item's place in memory, so item must be an element of items and not
    // a copy: &items[3] gives 3.
    const auto index = static_cast<std::size_t>(&item - items.data());
    if (auto f = failures.find(index); f != failures.end()) {
      item.err = f->second;
      return;
    }
    item.made = madeWithTitle("Article " + std::to_string(index));
  };
}

TEST(MakeAll, FailedArticlesAreWarningsAndTheRestIsKeptInOrder) {
  std::vector<Item> items = itemsFor(5);
  Told told;
  Hooks hooks = told.hooks();
  Reporter report(hooks, items.size());
  core::Context ctx;
  makeAll(ctx, items, kArticlesAtOnce, fakeMaker({{1, kGone}, {3, article::ErrNoContent}}, items), report);

  auto made = madeOrFirstFailure(ctx, items);
  ASSERT_TRUE(made) << made.error().message();
  std::vector<std::string> titles;
  for (const Prepared* p : *made) titles.push_back(p->article.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Article 0", "Article 2", "Article 4"}));

  // The two failures may end in either order on their threads, so the warnings are sorted first.
  std::sort(told.warnings.begin(), told.warnings.end());
  EXPECT_EQ(told.warnings, (std::vector<std::string>{
                               "http://site.example/1 skipped: " + kGone.message(),
                               "http://site.example/3 skipped: " + article::ErrNoContent.message(),
                           }));
  ASSERT_EQ(told.progress.size(), 5u);
  // A failure counts as done too, hence five calls for three articles made. Which title comes with
  // which count is open, so only the start is compared: "1/5 ", "2/5 " and so on.
  for (std::size_t i = 0; i < told.progress.size(); ++i) {
    EXPECT_EQ(told.progress[i].rfind(std::to_string(i + 1) + "/5 ", 0), 0u) << told.progress[i];
  }
}

// Nothing made: the first failure in the list's order, whatever ended first;
// stopped: the cancellation, and nothing told.
TEST(MakeAll, NothingMadeGivesTheFirstFailureInOrder) {
  std::vector<Item> items = itemsFor(3);
  Told told;
  Hooks hooks = told.hooks();
  Reporter report(hooks, items.size());
  core::Context ctx;
  makeAll(ctx, items, 1, fakeMaker({{0, article::ErrNoContent}, {1, kGone}, {2, kGone}}, items), report);
  auto made = madeOrFirstFailure(ctx, items);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), article::ErrNoContent);
  EXPECT_EQ(told.warnings.size(), 3u);

  std::vector<Item> stopped = itemsFor(3);
  Told quiet;
  Hooks quietHooks = quiet.hooks();
  Reporter quietReport(quietHooks, stopped.size());
  core::Context cancelled;
  cancelled.Cancel();
  // This maker would succeed for any item, so both the error and the silence below come from the
  // stopped context.
  makeAll(cancelled, stopped, 2, fakeMaker({}, stopped), quietReport);
  auto none = madeOrFirstFailure(cancelled, stopped);
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::is(none.error(), core::Canceled));
  EXPECT_TRUE(quiet.warnings.empty());
  EXPECT_TRUE(quiet.progress.empty());
}

// Items already made or failed (the list's pages, a broken feed) are left
// alone; a maker that throws fails its item; a feed tells nothing.
TEST(MakeAll, OnlyPendingItemsAreMade) {
  std::vector<Item> items = itemsFor(4);
  items[0].made = madeWithTitle("Earlier");
  items[1].err = kGone;
  Told told;
  Hooks hooks = told.hooks();
  Reporter report(hooks, items.size());
  core::Context ctx;
  int calls = 0;
  makeAll(ctx, items, 2,
          [&](const core::Context&, Item& item) {
            ++calls;
            // makeAll has to catch this on the item's thread and turn what() into item.err; an
            // exception leaving a std::thread's function would end the process.
            if (&item == &items[2]) throw std::runtime_error("out of memory");
            item.feed.emplace();
          },
          report);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(items[0].made->article.Title, "Earlier");
  EXPECT_EQ(items[2].err.message(), "out of memory");
  EXPECT_TRUE(items[3].feed);
  EXPECT_EQ(told.warnings, (std::vector<std::string>{"http://site.example/2 skipped: out of memory"}));
  // The total covers all four items, but the two settled beforehand are not reported and the feed
  // adds nothing to the count, so the item that threw is 1 of 4 even if the feed ended first.
  EXPECT_EQ(told.progress, (std::vector<std::string>{"1/4 http://site.example/2"}));
}

TEST(MakeAll, AtMostTheLimitAtOnce) {
  constexpr int kLimit = 3, kItems = 9;
  std::vector<Item> items = itemsFor(kItems);
  std::mutex mu;
  std::condition_variable cv;
  int inflight = 0, peak = 0, started = 0;
  Hooks none;
  Reporter report(none, items.size());
  makeAll(core::Context(), items, kLimit,
          [&](const core::Context&, Item& item) {
            std::unique_lock lock(mu);
            peak = std::max(peak, ++inflight);
            ++started;
            // Makes the waiting makers test the counts again. The third to start sees 3 and
            // leaves; the others may then see 2 and wait until a new one makes it 3 again. Once
            // the ninth has started all may go, as no further one would fill the gap. The 2
            // seconds bound the wait if fewer run together than expected.
            cv.notify_all();
            // Hold each article until as many are under way as may be.
            cv.wait_for(lock, 2s, [&] { return inflight >= kLimit || started >= kItems; });
            --inflight;
            item.made = madeWithTitle("x");
          },
          report);
  EXPECT_EQ(started, kItems);
  // Equality checks both sides: more than 3 breaks the limit, fewer means the articles were not
  // made side by side.
  EXPECT_EQ(peak, kLimit);
}

// A grey picture large enough for a cover, different for each seed.
assets::Picture photoOf(int seed) {
  assets::Picture pic;
  pic.width = 400, pic.height = 300;
  pic.pix.resize(400 * 300);
  // Each byte is row times seed plus column, modulo 256: with seed 7, index 810 is row 2, column
  // 10 and gives 24. Row 0 is the same for every seed, so only the rows below tell pictures apart.
  for (std::size_t i = 0; i < pic.pix.size(); ++i) pic.pix[i] = static_cast<std::uint8_t>((i / 400 * seed + i % 400) & 0xff);
  return pic;
}

// Whatever order the articles end in, and whichever fail, the cover is the
// one of the articles made: "N articles", the first made article's language
// for the date, the first lead photo in order. A draft drawn while articles
// were still being made for a guess that did not hold is drawn again.
TEST(CoverDraft, ShowsTheArticlesMadeWhateverOrderTheyEndIn) {
  const RunDay day = runDay(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 12h);
  struct Article {
    bool made;
    std::string language;
    int photo;  // 0: none
  };
  struct Case {
    const char* name;
    std::vector<Article> articles;
    std::vector<std::size_t> endOrder;
  } cases[] = {
      {"photo in the second, ends last", {{true, "en", 0}, {true, "en", 7}, {true, "en", 3}}, {2, 0, 1}},
      {"photo in the first, ends first", {{true, "en", 5}, {true, "de", 0}, {true, "en", 0}}, {0, 2, 1}},
      {"no photo at all", {{true, "en", 0}, {true, "en", 0}}, {1, 0}},
      {"the first fails: language of the second, two articles", {{false, "", 0}, {true, "fr", 0}, {true, "en", 9}},
       {1, 2, 0}},
      {"the photo's article fails after the draft", {{true, "en", 0}, {true, "en", 0}, {false, "", 0}}, {0, 1, 2}},
      {"the photo comes after a failure", {{true, "en", 0}, {false, "", 0}, {true, "en", 4}}, {0, 2, 1}},
      // Drawn on a guess while the last article is made: the guess holds, or
      // that article brings the photo or comes first.
      {"no photo, the last ends last", {{true, "en", 0}, {true, "de", 0}, {true, "en", 0}}, {0, 1, 2}},
      {"the photo in the last to end", {{true, "en", 0}, {true, "en", 0}, {true, "en", 6}}, {0, 1, 2}},
      {"the first ends last", {{true, "de", 0}, {true, "en", 0}, {true, "en", 0}}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Item> items = itemsFor(static_cast<int>(c.articles.size()));
    CoverDraft draft("Week's reading", day, device::DefaultProfile);
    // Watched while every item is still pending. From here the elements may be filled in but the
    // vector must not be resized, since the draft keeps a pointer to it.
    draft.Watch(items);
    for (std::size_t i : c.endOrder) {
      const Article& a = c.articles[i];
      if (a.made) {
        items[i].made = madeWithTitle("Article");
        items[i].made->article.Language = a.language;
        if (a.photo != 0) items[i].made->photo = photoOf(a.photo);
      } else {
        items[i].err = kGone;
      }
      // Called last, when the item is complete: from now on the draft's own thread may read its
      // language and photo.
      draft.Ended(items[i]);
    }
    auto made = madeOrFirstFailure(core::Context(), items);
    ASSERT_TRUE(made);
    const assets::Picture* lead = nullptr;
    // The lead is the first photo in the list's order, not in the order of ending. In the first
    // case article 2 (seed 3) ends first, yet article 1 (seed 7) gives the picture.
    for (const Prepared* p : *made) {
      if (p->photo && lead == nullptr) lead = &*p->photo;
    }
    const std::string& language = made->front()->article.Language;
    const std::string count = core::format("%d articles", {static_cast<long long>(made->size())});
    auto expected = cover::Render("Week's reading", count, book::DisplayDate(day.time, language), lead,
                                  device::DefaultProfile, language);
    ASSERT_TRUE(expected);
    auto got = draft.Take(*made);
    ASSERT_TRUE(got) << got.error().message();
    // Compares the covers byte for byte; EXPECT_TRUE keeps those bytes out of a failure's message.
    EXPECT_TRUE(*got == *expected);
  }
}

TEST(Skipped, NamesTheAddressAndWhy) {
  EXPECT_EQ(skipped("http://10.0.0.7/a", core::makeError<LocalError>("10.0.0.7")),
            "http://10.0.0.7/a skipped: 10.0.0.7 is on this computer or a private network; add -LOCAL to convert it");
  EXPECT_EQ(skipped("http://a.example/", kGone), "http://a.example/ skipped: " + kGone.message());
}

fetch::Page feedPage(std::string body) {
  fetch::Page page;
  page.URL = *url::Parse("https://news.example/feed.xml");
  page.ContentType = "application/rss+xml";
  page.Feed = std::move(body);
  return page;
}

std::string rssOf(int entries, bool dated) {
  std::string items;
  // For 12 entries the days run 6, 11, 4, 9, 2 and so on, each once because 5 and 12 share no
  // factor. A multiple of 5 would repeat days (10 gives 6, 1, 6, 1), and more than 31 dated
  // entries would give days March lacks.
  for (int i = 1; i <= entries; ++i) {
    // Days 1..n in an order that is not the feed's: newest is day n.
    int day = (i * 5) % entries + 1;
    items += core::format("<item><title>Day %d</title><link>/day/%d</link>", {day, day});
    if (dated) items += core::format("<pubDate>%d Mar 2024 10:00:00 GMT</pubDate>", {day});
    items += "</item>";
  }
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title>" + items + "</channel></rss>";
}

TEST(ReadFeed, TakesTheNewestEntriesOrTheFirst) {
  auto dated = readFeed(feedPage(rssOf(12, true)), 5);
  ASSERT_TRUE(dated) << dated.error().message();
  EXPECT_EQ(dated->title, "News");
  std::vector<std::string> got;
  for (const feed::Entry& e : dated->entries) got.push_back(e.title + " " + e.link->Href());
  EXPECT_EQ(got, (std::vector<std::string>{"Day 12 https://news.example/day/12", "Day 11 https://news.example/day/11",
                                           "Day 10 https://news.example/day/10", "Day 9 https://news.example/day/9",
                                           "Day 8 https://news.example/day/8"}));

  // Without dates the feed's own order decides, and its first two entries are days 6 and 11.
  auto undated = readFeed(feedPage(rssOf(12, false)), 2);
  ASSERT_TRUE(undated);
  ASSERT_EQ(undated->entries.size(), 2u);
  EXPECT_EQ(undated->entries[0].title, "Day 6");
  EXPECT_EQ(undated->entries[1].title, "Day 11");
}

TEST(ReadFeed, BrokenOrEmptyFeedsAreErrFeed) {
  struct Case {
    std::string body, message;
  };
  const Case cases[] = {
      {"<rss><channel><title>x</channel></rss>", "couldn't read the feed: "},
      {"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Quiet</title></channel></rss>",
       "couldn't read the feed: https://news.example/feed.xml has no entries"},
      {"<html><body>not a feed</body></html>", "couldn't read the feed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto feed = readFeed(feedPage(c.body), 10);
    ASSERT_FALSE(feed);
    EXPECT_TRUE(core::is(feed.error(), ErrFeed));
    EXPECT_EQ(feed.error().message().rfind(c.message, 0), 0u) << feed.error().message();
  }
}

TEST(EntryItems, OneItemPerEntryNamedByItsLink) {
  feed::Feed f;
  f.title = "News";
  feed::Entry linked;
  linked.link = *url::Parse("https://news.example/a");
  linked.contentBase = *url::Parse("https://news.example/a");
  feed::Entry bare;
  bare.contentBase = *url::Parse("https://news.example/feed.xml");
  bare.content = "<p>Only here.</p>";
  // The vector holds copies, so the entry pointers are checked against f.entries, and f has to
  // outlive items.
  f.entries = {linked, bare};
  std::vector<Item> items = entryItems(f);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].address, "https://news.example/a");
  EXPECT_TRUE(items[0].page);
  EXPECT_EQ(items[0].entry, &f.entries[0]);
  // Without a link the item is named by the entry's content base, while page stays empty.
  EXPECT_EQ(items[1].address, "https://news.example/feed.xml");
  EXPECT_FALSE(items[1].page);
  EXPECT_EQ(items[1].siteName, "News");
  EXPECT_TRUE(items[1].pending());
}

// The day of the run in the local time zone: its offset for the display
// date, and the name's "YYYY-MM-DD".
TEST(RunDay, LocalCalendarDay) {
  const char* old = getenv("TZ");
  // Copied at once, since setenv below may change or free the string getenv returned.
  const std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    std::string iso;
    int offset;
  };
  // POSIX zones count west as positive: XST-9 is nine hours ahead of UTC, so 20:00 becomes 05:00
  // on the 16th, while YST10 is ten behind and has 10:00 on the 15th.
  const Case cases[] = {{"UTC0", "2026-12-15", 0}, {"XST-9", "2026-12-16", 540}, {"YST10", "2026-12-15", -600}};
  // 2026-12-15 20:00:00 UTC
  const auto time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 20h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    RunDay day = runDay(time);
    EXPECT_EQ(day.iso, c.iso);
    EXPECT_EQ(day.time.offsetMinutes, c.offset);
    EXPECT_TRUE(day.time.known);
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The zone belongs to the whole process; this puts it back for tests that run later.
  tzset();
}

}  // namespace
}  // namespace inkfold::pipeline
