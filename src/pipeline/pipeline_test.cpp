/*
 * Runs whole conversions against servers started inside the test on the loopback address, then
 * checks the book's bytes, the warnings and the number of requests the servers saw. The Stages
 * fixture serves one article; a test sets its lead image, extra text and clocks first, then calls
 * run, which gathers warnings in the fixture. Tests outside the fixture start their own servers,
 * for instance to let one port stand for a public host. Finished books are opened again as ZIP
 * files or compared byte for byte, so tests that compare two runs fix the date beforehand. Request
 * counters are atomic because the handlers run on the servers' threads.
 */
#include <gtest/gtest.h>

#include <unistd.h>


#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/testing/png.h"
#include "cover/cover.h"
#include "fetch/guard.h"
#include "kepub/kepub.h"
#include "net/testing/servers.h"
#include "pipeline/pipeline.h"
#include "zip/zip.h"

namespace inkfold::pipeline {
namespace {

// The size is used twice, for the root and for the rectangle, so the grey fills the whole picture.
std::string svg(int w, int h) {
  return core::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\"><rect width=\"%d\" height=\"%d\" "
      "fill=\"#888\"/></svg>",
      {w, h, w, h});
}

// A grey 8-bit PNG of w × h pixels, a shade a row.
std::string png(int w, int h) {
  // The remainder keeps the shade within one byte: row 255 has shade 255 and row 256 starts again
  // at 0.
  return core::testing::pngOf(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), core::testing::kPngGray,
                              [](std::uint32_t, std::uint32_t y, std::uint32_t) { return y % 256; });
}

// Builds a page whose picture stands after the first of three equal paragraphs and whose extra
// markup stands between the second and the third. The default picture is a relative path, so it is
// fetched from the server that gave the page.
std::string articlePage(const std::string& leadImage, const std::string& extra = "",
                        const std::string& picture = "/pic.svg") {
  // Without a lead image the tag is left out altogether, so the page names no cover photo.
  std::string meta = leadImage.empty() ? "" : "<meta property=\"og:image\" content=\"" + leadImage + "\">";
  std::string para =
      "<p>Tide pools hold a small world of their own, and a careful visitor who kneels at the edge and waits a "
      "minute sees shrimps, anemones and crabs come out again after the shadow has passed.</p>";
  return "<!DOCTYPE html><html lang=\"en\"><head><title>Rock pools</title>" + meta +
         "</head><body><article><h1>Rock pools</h1>" + para + "<p><img src=\"" + picture + "\" alt=\"a grey square\"></p>" +
         para + extra + para + "</article></body></html>";
}

// Serves the article, its picture and lead images of a chosen width. A test may run several
// conversions; warnings_ and pictureRequests_ add up over them unless the test resets them.
class Stages : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    // The handler reads lead_ and extra_ at each request, not at set-up, so a test can change them
    // between runs but should leave them alone while one is going.
    s.Get("/article", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(articlePage(lead_, extra_), "text/html; charset=utf-8");
    });
    s.Get("/pic.svg", [this](const httplib::Request&, httplib::Response& res) {
      ++pictureRequests_;
      res.set_content(svg(400, 300), "image/svg+xml");
    });
    // The number in the path is the width and the height stays 500. The shorter side is therefore
    // 299 for lead-299 and 300 for lead-300, but 500 for lead-600.
    s.Get(R"(/lead-(\d+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
      int side = std::stoi(req.matches[1]);
      res.set_content(png(side, 500), "image/png");
    });
  }

  // Goes through the free Run with kAllowLocal, since the server is on a loopback address that
  // would be refused otherwise. The warnings need no lock because Run calls warn from its own
  // flow.
  core::Result<Book> run(const ExistsFn& exists, save::Format format = save::Format::kEpub) {
    auto address = url::Parse(server_.url("/article"));
    EXPECT_TRUE(address);
    WarnFn warn = [this](const std::string& m) { warnings_.push_back(m); };
    return pipeline::Run(ctx_, *address, exists, warn, format, fetch::Hosts::kAllowLocal, env_);
  }

  // Shared by every run of a test, so once it is cancelled no later run in that test can succeed.
  core::Context ctx_;
  // Handed to each run as it stands at that moment, so clocks and the sleeper must be replaced
  // before run is called.
  env::Env env_ = env::Default();
  net::testing::HttpServer server_;
  std::string lead_;
  std::string extra_;  // more of the article, after its picture
  std::atomic<int> pictureRequests_{0};
  std::vector<std::string> warnings_;
};

// The callback knows the title, so extraction is done, and the picture count of zero shows that no
// picture was asked for before it failed.
TEST_F(Stages, ExistsCallbackStopsTheRunBeforeAnyPicture) {
  const core::Error taken = core::newError("taken");
  std::string seenTitle;
  auto book = run([&](const std::string& title) -> core::Result<void> {
    seenTitle = title;
    return core::fail(taken);
  });
  ASSERT_FALSE(book);
  // Compares with the very error the callback gave, since the run is to hand it back without
  // wrapping it.
  EXPECT_EQ(book.error(), taken);
  EXPECT_EQ(seenTitle, "Rock pools");
  EXPECT_EQ(pictureRequests_, 0);
}

TEST_F(Stages, WholeRunMakesABookEitherWay) {
  auto epub = run(nullptr);
  ASSERT_TRUE(epub) << epub.error().message();
  EXPECT_EQ(epub->Title, "Rock pools");
  // Checked before the KEPUB run below, which fetches the picture again and would raise the count
  // to 2.
  EXPECT_EQ(pictureRequests_, 1);
  std::string bytes;
  auto n = epub->Content([&](std::string_view b) -> core::Result<void> {
    bytes += b;
    return core::ok();
  });
  ASSERT_TRUE(n);
  // The source reports how many bytes it wrote, and that must match what the sink received.
  EXPECT_EQ(*n, bytes.size());
  // A ZIP local header has 30 fixed bytes, then the entry's name and its data: 8 characters of
  // mimetype and 20 of application/epub+zip make 28. The match holds only if this entry comes
  // first, is stored uncompressed and has no extra field, as EPUB requires.
  EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");

  auto kepub = run(nullptr, save::Format::kKepub);
  ASSERT_TRUE(kepub) << kepub.error().message();
  EXPECT_TRUE(warnings_.empty());
}

// Collects the book into one string. A failed write is recorded as a test failure, yet the
// function still returns what had arrived by then.
std::string contentOf(const Book& book) {
  std::string bytes;
  auto n = book.Content([&](std::string_view b) -> core::Result<void> {
    bytes += b;
    return core::ok();
  });
  EXPECT_TRUE(n);
  return bytes;
}

// With the clock fixed, the same page makes the same KEPUB byte for byte, and
// that KEPUB is the one converting the page's EPUB gives.
TEST_F(Stages, SamePageMakesTheSameKepub) {
  using namespace std::chrono_literals;
  env_.date = [] { return std::chrono::system_clock::time_point(981173106s); };
  // The h3 below an h2 gives the contents a second level, which the search for Colours in the
  // navigation file relies on.
  extra_ = "<h2>Anemones</h2><p>They close when touched. Then they open again.</p><h3>Colours</h3><p>Red, green.</p>"
           "<h2>Crabs</h2><p>Sideways, always.</p>";
  auto first = run(nullptr, save::Format::kKepub);
  auto second = run(nullptr, save::Format::kKepub);
  auto epub = run(nullptr, save::Format::kEpub);
  ASSERT_TRUE(first && second && epub);
  const std::string kepub = contentOf(*first);
  EXPECT_EQ(contentOf(*second), kepub);
  // Takes the longer way, from finished EPUB to KEPUB, and expects the same bytes as the direct
  // run.
  auto converted = kepub::Convert(ctx_, contentOf(*epub));
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_EQ(*converted, kepub);
  auto r = zip::Reader::Open(kepub);
  ASSERT_TRUE(r);
  auto nav = r->Find("EPUB/nav.xhtml");
  ASSERT_TRUE(nav);
  // A failed read becomes an empty string, so the search finds nothing and the test fails here
  // instead of reading a missing value.
  EXPECT_NE(r->Read(*nav, 1 << 20).value_or("").find("Colours"), std::string::npos);
}

// An inline svg diagram that the helper cannot draw (XML nested deeper than
// its parser takes) goes, with a warning like any other picture's, and the
// book is made.
TEST_F(Stages, InlineDiagramThatDoesNotDrawIsAWarning) {
  std::string deep;
  // Opens 300 groups and closes the same number below, so the markup is well formed and only its
  // depth stops the drawing.
  for (int i = 0; i < 300; ++i) deep += "<g>";
  deep += "<rect width=\"10\" height=\"10\"/>";
  for (int i = 0; i < 300; ++i) deep += "</g>";
  extra_ = "<figure><svg width=\"400\" height=\"200\">" + deep + "</svg><figcaption>Nested</figcaption></figure>";
  auto book = run(nullptr);
  ASSERT_TRUE(book) << book.error().message();
  ASSERT_EQ(warnings_.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  // What follows it is the detail of the drawing error and is left open.
  EXPECT_EQ(warnings_[0].rfind("image (embedded data URL) skipped: damaged SVG image: ", 0), 0u) << warnings_[0];
  // The page's ordinary picture is still fetched, so one bad diagram does not cost the article its
  // other pictures.
  EXPECT_EQ(pictureRequests_, 1);
}

TEST_F(Stages, CoverPhotoNeedsThreeHundredPixelsAndWarnsOnFailure) {
  auto base = url::Parse(server_.url("/article"));
  ASSERT_TRUE(base);
  Pipeline p = New(fetch::Hosts::kAllowLocal, env_);
  // Works on a copy with its own Warn, as the processor in the pipeline is a template that is not
  // to be changed.
  assets::Processor proc = p.processor;
  proc.Warn = [this](const std::string& m) { warnings_.push_back(m); };
  struct Case {
    std::string lead;
    bool photo;
    std::size_t warnings;
  };
  // The images are 500 high, so the width decides. At 299 the photo is dropped without a warning,
  // at 300 it is kept, and a missing file gives one warning. No address gives neither photo nor
  // warning.
  const Case cases[] = {
      {"", false, 0},
      {server_.url("/lead-299.png"), false, 0},
      {server_.url("/lead-300.png"), true, 0},
      {server_.url("/missing.png"), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lead);
    warnings_.clear();
    article::Article article;
    article.ImageURL = c.lead;
    auto photo = coverPhoto(ctx_, proc, article, *base);
    // Having no photo is still a success: the result holds an empty optional, and whether it is
    // empty is checked on the next line.
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->has_value(), c.photo);
    ASSERT_EQ(warnings_.size(), c.warnings);
    if (c.warnings > 0) {
      EXPECT_EQ(warnings_[0].rfind("cover image " + c.lead + " skipped, using a plain cover: ", 0), 0u) << warnings_[0];
    }
  }
  // Cancellation is the one failure that comes back as an error and not as a warning. The address
  // is one that worked above, so the cancelled context alone makes the difference; it stays
  // cancelled, hence its place at the end.
  ctx_.Cancel();
  article::Article article;
  article.ImageURL = server_.url("/lead-300.png");
  auto cancelled = coverPhoto(ctx_, proc, article, *base);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(core::is(cancelled.error(), core::Canceled));
}

// A lead image that the article shows too is downloaded once and still
// makes the cover.
TEST_F(Stages, LeadImageAlsoInTheArticleIsFetchedOnce) {
  // Makes a book with the given lead image and returns the bytes of its cover, or an empty string
  // if the run or the look-up fails. It sets the request count back to zero, so the count
  // afterwards belongs to the latest call.
  auto coverOf = [this](const std::string& lead) {
    lead_ = lead;
    pictureRequests_ = 0;
    auto book = run(nullptr);
    EXPECT_TRUE(book) << book.error().message();
    std::string bytes;
    if (book) {
      EXPECT_TRUE(book->Content([&](std::string_view b) -> core::Result<void> {
        bytes += b;
        return core::ok();
      }));
    }
    auto zip = zip::Reader::Open(bytes);
    auto at = zip ? zip->Find("EPUB/images/cover.jpg") : std::nullopt;
    return at ? zip->Read(*at, 1 << 24).value_or("") : std::string();
  };
  const std::string plain = coverOf("");
  const std::string photo = coverOf(server_.url("/pic.svg"));
  // Counts the second run alone. A value of 2 would mean the cover had fetched the picture again
  // instead of taking the one the article brought.
  EXPECT_EQ(pictureRequests_, 1);
  EXPECT_TRUE(warnings_.empty());
  // Needed before the comparison below, because an empty string for a missing cover would also
  // differ from the plain one.
  EXPECT_FALSE(photo.empty());
  EXPECT_NE(photo, plain);  // the picture is on the cover
}

// Once the pictures' time is up, the pictures and the cover photo still
// missing are warnings and the book is made without them.
TEST_F(Stages, PicturesOutOfTimeAreWarnings) {
  lead_ = server_.url("/lead-300.png");
  auto address = url::Parse(server_.url("/article"));
  ASSERT_TRUE(address);
  // Uses the pipeline directly, since the free Run offers no way to set pictureTime.
  Pipeline p = New(fetch::Hosts::kAllowLocal, env_);
  p.pictureTime = std::chrono::milliseconds(0);  // up before the first is asked for
  WarnFn warn = [this](const std::string& m) { warnings_.push_back(m); };
  auto book = p.Run(ctx_, *address, nullptr, warn, save::Format::kEpub);
  ASSERT_TRUE(book) << book.error().message();
  const std::string why = "not done in the time allowed for the article's pictures";
  // The order is part of the check: the article's picture is reported first, then the cover photo.
  EXPECT_EQ(warnings_, (std::vector<std::string>{"image " + server_.url("/pic.svg") + " skipped: " + why,
                                                 "cover image " + lead_ + " skipped, using a plain cover: " + why}));
  EXPECT_EQ(pictureRequests_, 0);
}

// A page published late in the evening west of Greenwich, in one language or
// another: the package's date, the byline and the cover all show the day the
// page gives (18 November), not the UTC day (19 November), written as readers
// of the language write it, and the cover is laid out in the page's language.
TEST_F(Stages, PublicationDayAgreesInPackageBylineAndCover) {
  struct Case {
    const char* language;
    const char* title;
    const char* day;
  } cases[] = {
      {"en", "Rock pools", "18 November 2018"},
      {"ru", "\u041F\u0440\u0438\u043B\u0438\u0432", "18 \u043D\u043E\u044F\u0431\u0440\u044F 2018\u202F\u0433."},
      {"ja", "\u76F4\u9AA8", "2018\u5E7411\u670818\u65E5"},
  };
  // The digit in the path picks the row of cases. The table is captured by reference and lives
  // until the end of the test, after the last request.
  server_.server().Get(R"(/dated/(\d))", [&cases](const httplib::Request& req, httplib::Response& res) {
    const Case& c = cases[std::stoi(req.matches[1])];
    std::string para = "<p>Tide pools hold a small world of their own, and a careful visitor who kneels at the edge "
                       "and waits a minute sees shrimps, anemones and crabs come out again.</p>";
    // The page gives 23:30 at five hours behind UTC, which is 04:30 on 19 November in UTC. A date
    // converted to UTC on the way would show the wrong day.
    res.set_content(core::format("<!DOCTYPE html><html lang=\"%s\"><head><title>%s</title>"
                                 "<meta property=\"og:site_name\" content=\"Shore Notes\">"
                                 "<meta property=\"article:published_time\" content=\"2018-11-18T23:30:00-05:00\">"
                                 "</head><body><article><h1>%s</h1>%s%s%s</article></body></html>",
                                 {c.language, c.title, c.title, para, para, para}),
                    "text/html; charset=utf-8");
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.language);
    auto address = url::Parse(server_.url("/dated/" + std::to_string(i)));
    ASSERT_TRUE(address);
    auto book = pipeline::Run(ctx_, *address, nullptr, nullptr, save::Format::kEpub, fetch::Hosts::kAllowLocal, env_);
    ASSERT_TRUE(book) << book.error().message();
    std::string bytes;
    ASSERT_TRUE(book->Content([&](std::string_view b) -> core::Result<void> {
      bytes += b;
      return core::ok();
    }));
    // Opens the book afresh for each look-up and gives an empty string for a missing entry, so the
    // checks below fail with a readable message.
    auto entry = [&](std::string_view name) {
      auto zip = zip::Reader::Open(bytes);
      auto at = zip ? zip->Find(name) : std::nullopt;
      return at ? zip->Read(*at, 1 << 24).value_or("") : std::string();
    };
    EXPECT_NE(entry("EPUB/package.opf").find("<dc:date>2018-11-18</dc:date>"), std::string::npos);
    // The closing tag is part of the searched text, so the day must end the byline with nothing
    // after it.
    EXPECT_NE(entry("EPUB/xhtml/chapter.xhtml").find(std::string("Shore Notes \u00B7 ") + c.day + "</p>"),
              std::string::npos)
        << entry("EPUB/xhtml/chapter.xhtml");
    const std::string cover = entry("EPUB/images/cover.jpg");
    EXPECT_FALSE(cover.empty());
    // Draws the expected cover directly and compares every byte, so a different title, site name,
    // day or layout language shows up. The null stands for no photo, as these pages name no lead
    // image.
    EXPECT_TRUE(cover == cover::Render(c.title, "Shore Notes", c.day, nullptr, device::DefaultProfile,
                                       c.language).value());
  }
}

// The book is stamped with the Env's date, the run's pictures get the Env's
// time from the Env's clock, and the fetcher pauses with the Env's sleeper.
TEST_F(Stages, DateClockAndPauseComeFromTheEnv) {
  using namespace std::chrono_literals;
  env_.date = [] { return std::chrono::system_clock::time_point(981173106s); };  // 2001-02-03 04:05:06 UTC
  // The pictures' three minutes began long ago.
  env_.now = [] { return std::chrono::steady_clock::now() - 1h; };
  // The run's clock is one hour behind the real steady clock, so three minutes counted from it
  // were over 57 minutes ago. The pictures time out at once, without the test having to wait.
  auto book = run(nullptr);
  ASSERT_TRUE(book) << book.error().message();
  std::string bytes;
  ASSERT_TRUE(book->Content([&](std::string_view b) -> core::Result<void> {
    bytes += b;
    return core::ok();
  }));
  auto zip = zip::Reader::Open(bytes);
  ASSERT_TRUE(zip);
  auto at = zip->Find("EPUB/package.opf");
  ASSERT_TRUE(at);
  EXPECT_NE(zip->Read(*at, 1 << 20).value_or("").find("<meta property=\"dcterms:modified\">2001-02-03T04:05:06Z</meta>"),
            std::string::npos);
  EXPECT_EQ(warnings_, (std::vector<std::string>{"image " + server_.url("/pic.svg") +
                                                 " skipped: not done in the time allowed for the article's pictures"}));
  EXPECT_EQ(pictureRequests_, 0);

  std::vector<fetch::Pause> pauses;
  // Notes the pause and returns at once, so the retries below cost no real time. Returning the
  // context's state still lets a cancellation end the waiting.
  env_.sleep = [&pauses](const core::Context& ctx, fetch::Pause p) {
    pauses.push_back(p);
    return ctx.Err();
  };
  server_.server().Get("/busy", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  auto busy = url::Parse(server_.url("/busy"));
  ASSERT_TRUE(busy);
  EXPECT_FALSE(pipeline::Run(ctx_, *busy, nullptr, nullptr, save::Format::kEpub, fetch::Hosts::kAllowLocal, env_));
  // Two pauses, of one and then two seconds, lie between three attempts at the page that keeps
  // answering 503.
  EXPECT_EQ(pauses, (std::vector<fetch::Pause>{1s, 2s}));
}

TEST(New, TakesTheEnvsTimeouts) {
  using namespace std::chrono_literals;
  env::Env e = env::Default();
  // The four values all differ, so a time-out that lands in the wrong field is caught by the
  // checks below.
  e.timeouts = {300ms, 200ms, 1500ms, 2s};
  Pipeline p = New(fetch::Hosts::kAllowLocal, e);
  EXPECT_EQ(p.fetcher.Client->options().timeout, 300ms);
  EXPECT_EQ(p.fetcher.Client->options().connectTimeout, 200ms);
  // Compares the pointers: pages and pictures must go through the same client, not through two
  // with equal settings.
  EXPECT_EQ(p.processor.Client, p.fetcher.Client);
  EXPECT_EQ(p.pictureTime, 1500ms);
  EXPECT_EQ(p.processor.LowSpeedTime, 2s);
}

// With -LOCAL the address guard is lifted only for an article whose host is
// local: an article on a public host keeps it for its pictures, so a picture
// on a local address is refused, while a local article's pictures come. The
// Env lets 127.0.0.1 at one server's port stand for a public server and
// resolves news.example to it; every connection stays on 127.0.0.1.
TEST(Run, LocalPicturesOnlyForALocalArticle) {
  net::testing::HttpServer publicServer, localServer;
  std::atomic<int> pictureRequests{0};
  const std::string picture = localServer.url("/pic.svg");
  for (net::testing::HttpServer* s : {&publicServer, &localServer}) {
    s->server().Get("/story", [picture](const httplib::Request&, httplib::Response& res) {
      res.set_content(articlePage("", "", picture), "text/html; charset=utf-8");
    });
  }
  localServer.server().Get("/pic.svg", [&pictureRequests](const httplib::Request&, httplib::Response& res) {
    ++pictureRequests;
    res.set_content(svg(400, 300), "image/svg+xml");
  });
  env::Env e = env::Default();
  // Replaces the default proxy settings with empty ones, so a proxy set on the machine cannot come
  // between the test and its servers.
  e.proxy = net::ProxyEnv{};
  const int publicPort = publicServer.port();
  e.dial = [publicPort](const net::IP& addr, int port) { return fetch::isPublic(addr) || port == publicPort; };
  e.resolve = [](const core::Context&, const std::string& host) -> core::Result<std::vector<std::string>> {
    if (host == "news.example") return std::vector<std::string>{"127.0.0.1"};
    return core::fail(core::makeError<net::ResolveError>(host, "lookup " + host + ": no such host"));
  };
  // Both rows run with kAllowLocal and show the same page, so the article's own host decides: the
  // public one loses its picture with a warning, the local one gets it with a single request.
  struct Case {
    const char* name;
    std::string address;
    std::vector<std::string> warnings;
    int pictureRequests;
  } cases[] = {
      {"a public article", "http://news.example:" + std::to_string(publicPort) + "/story",
       {"image " + picture + " skipped: 127.0.0.1 is a local or private address (127.0.0.1); inkfold connects to "
                             "those only with -LOCAL, when -URL is a local address too"},
       0},
      {"a local article", localServer.url("/story"), {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pictureRequests = 0;
    std::vector<std::string> warnings;
    auto address = url::Parse(c.address);
    ASSERT_TRUE(address);
    core::Context ctx;
    auto book = pipeline::Run(ctx, *address, nullptr, [&warnings](const std::string& m) { warnings.push_back(m); },
                              save::Format::kEpub, fetch::Hosts::kAllowLocal, e);
    ASSERT_TRUE(book) << book.error().message();
    EXPECT_EQ(book->Title, "Rock pools");
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(pictureRequests, c.pictureRequests);
  }
}

TEST(Run, LocalHostRefusedBeforeAnyRequest) {
  // Counts connections, not answers. Zero at the end shows that the refusal came before anything
  // was opened to the host.
  std::atomic<int> hits{0};
  net::testing::RawServer server([&](int fd) {
    ++hits;
    close(fd);
  });
  auto address = url::Parse(server.url("/a"));
  ASSERT_TRUE(address);
  core::Context ctx;
  auto book = pipeline::Run(ctx, *address, nullptr, [](const std::string&) {}, save::Format::kEpub, fetch::Hosts::kPublicOnly,
                            env::Default());
  ASSERT_FALSE(book);
  EXPECT_TRUE(core::is(book.error(), ErrLocal));
  EXPECT_EQ(book.error().message(), "local or private address: 127.0.0.1");
  EXPECT_EQ(hits, 0);
}

TEST(Run, FetchFailuresWrapErrFetch) {
  net::testing::HttpServer server;
  server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 410; });
  auto address = url::Parse(server.url("/gone"));
  ASSERT_TRUE(address);
  core::Context ctx;
  auto book = pipeline::Run(ctx, *address, nullptr, [](const std::string&) {}, save::Format::kEpub, fetch::Hosts::kAllowLocal,
                            env::Default());
  ASSERT_FALSE(book);
  EXPECT_TRUE(core::is(book.error(), ErrFetch));
  // The text puts ErrFetch's words first and the fetcher's own reason after them, with the address
  // and the status.
  EXPECT_EQ(book.error().message(), "couldn't fetch the page: " + server.url("/gone") + " returned 410 Gone; check the address");
}

// One address that is a web page and no other option: Convert makes the
// very book Run makes, byte for byte.
TEST_F(Stages, ConvertOfOnePageIsRunsBook) {
  using namespace std::chrono_literals;
  env_.date = [] { return std::chrono::system_clock::time_point(981173106s); };
  // A photo of 600 by 500 is large enough for the cover, so the comparison takes in the cover
  // photo as well.
  lead_ = server_.url("/lead-600.png");
  for (save::Format format : {save::Format::kEpub, save::Format::kKepub}) {
    auto byRun = run(nullptr, format);
    ASSERT_TRUE(byRun) << byRun.error().message();
    Job job;
    job.addresses = {*url::Parse(server_.url("/article"))};
    job.format = format;
    job.hosts = fetch::Hosts::kAllowLocal;
    std::vector<std::string> titles;
    Hooks hooks;
    // Joins title and day with a bar, so the expected "Rock pools|" shows an empty day, and the
    // list's single element shows one call for each run.
    hooks.exists = [&titles](const std::string& title, const std::string& day) -> core::Result<void> {
      titles.push_back(title + "|" + day);
      return core::ok();
    };
    auto byConvert = Convert(ctx_, job, hooks, env_);
    ASSERT_TRUE(byConvert) << byConvert.error().message();
    EXPECT_EQ(byConvert->Title, "Rock pools");
    EXPECT_EQ(byConvert->Day, "");
    EXPECT_EQ(contentOf(*byConvert), contentOf(*byRun));
    EXPECT_EQ(titles, (std::vector<std::string>{"Rock pools|"}));
  }
}

// -COOKIES: the jar's cookies go with the page and with its pictures.
TEST(Convert, CookiesGoWithThePageAndItsPictures) {
  net::testing::HttpServer server;
  std::atomic<int> pictureCookies{0};
  server.server().Get("/members", [&server](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Cookie") != "session=tide42") {
      res.status = 403;
      return;
    }
    res.set_content(articlePage("", "", server.url("/pic.svg")), "text/html; charset=utf-8");
  });
  server.server().Get("/pic.svg", [&pictureCookies](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Cookie") == "session=tide42") ++pictureCookies;
    res.set_content(svg(400, 300), "image/svg+xml");
  });
  // One line of the tab-separated cookies.txt format: domain, subdomain flag, path, secure flag,
  // expiry, name and value. The secure flag is FALSE because the test server speaks plain HTTP,
  // and expiry 0 marks a session cookie.
  auto jar = net::CookieJar::Parse("127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\ttide42\n");
  ASSERT_TRUE(jar);
  Job job;
  job.addresses = {*url::Parse(server.url("/members"))};
  job.hosts = fetch::Hosts::kAllowLocal;
  core::Context ctx;
  // The first try has no jar, so the server answers 403. This proves that the page really depends
  // on the cookie.
  auto refused = Convert(ctx, job, {}, env::Default());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::is(refused.error(), ErrFetch));

  // The job is otherwise unchanged, so the jar alone turns the refusal into a book.
  job.cookies = std::make_shared<net::CookieJar>(std::move(*jar));
  std::vector<std::string> warnings;
  Hooks hooks;
  hooks.warn = [&warnings](const std::string& m) { warnings.push_back(m); };
  auto book = Convert(ctx, job, hooks, env::Default());
  ASSERT_TRUE(book) << book.error().message();
  EXPECT_EQ(book->Title, "Rock pools");
  // The streamed text is evaluated only when the check fails, so front is not called on an empty
  // list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(pictureCookies, 1);
}

// In a book of several articles the guard is decided for each article as
// for one: with -LOCAL the local article's picture comes and the public
// article's local picture is refused; without it the local article itself
// is refused, with a warning, and the book holds the other.
TEST(Convert, AddressGuardIsDecidedForEachArticle) {
  net::testing::HttpServer publicServer, localServer;
  std::atomic<int> pictureRequests{0};
  const std::string picture = localServer.url("/pic.svg");
  for (net::testing::HttpServer* s : {&publicServer, &localServer}) {
    s->server().Get("/story", [picture](const httplib::Request&, httplib::Response& res) {
      res.set_content(articlePage("", "", picture), "text/html; charset=utf-8");
    });
  }
  localServer.server().Get("/pic.svg", [&pictureRequests](const httplib::Request&, httplib::Response& res) {
    ++pictureRequests;
    res.set_content(svg(400, 300), "image/svg+xml");
  });
  env::Env e = env::Default();
  e.proxy = net::ProxyEnv{};
  const int publicPort = publicServer.port();
  e.dial = [publicPort](const net::IP& addr, int port) { return fetch::isPublic(addr) || port == publicPort; };
  e.resolve = [](const core::Context&, const std::string& host) -> core::Result<std::vector<std::string>> {
    if (host == "news.example") return std::vector<std::string>{"127.0.0.1"};
    return core::fail(core::makeError<net::ResolveError>(host, "lookup " + host + ": no such host"));
  };
  const std::string publicStory = "http://news.example:" + std::to_string(publicPort) + "/story";
  const std::string refusedPicture =
      "image " + picture + " skipped: 127.0.0.1 is a local or private address (127.0.0.1); inkfold connects to "
                           "those only with -LOCAL, when -URL is a local address too";
  // With -LOCAL both articles are made and the one picture request comes from the local one.
  // Without it the local article is dropped with a warning, so one article is made and no picture
  // is fetched. The public article's picture is refused in both rows.
  struct Case {
    const char* name;
    fetch::Hosts hosts;
    std::vector<std::string> warnings;
    std::size_t made;
    int pictureRequests;
  } cases[] = {
      {"with -LOCAL", fetch::Hosts::kAllowLocal, {refusedPicture}, 2, 1},
      {"without -LOCAL",
       fetch::Hosts::kPublicOnly,
       {refusedPicture, localServer.url("/story") +
                            " skipped: 127.0.0.1 is on this computer or a private network; add -LOCAL to convert it"},
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pictureRequests = 0;
    std::mutex mu;
    std::vector<std::string> warnings;
    Hooks hooks;
    // Convert may call this from the threads of several articles at once, so the list is guarded
    // by a lock.
    hooks.warn = [&](const std::string& m) {
      std::lock_guard lock(mu);
      warnings.push_back(m);
    };
    Job job;
    job.addresses = {*url::Parse(publicStory), *url::Parse(localServer.url("/story"))};
    job.hosts = c.hosts;
    core::Context ctx;
    auto book = Convert(ctx, job, hooks, e);
    ASSERT_TRUE(book) << book.error().message();
    EXPECT_EQ(book->Title, "Reading list");
    EXPECT_EQ(book->Made, c.made);
    // Asked keeps counting the refused article, so the gap between Made and Asked tells how many
    // were lost.
    EXPECT_EQ(book->Asked, 2u);
    std::vector<std::string> want = c.warnings;
    // The articles are made side by side and their warnings come in no fixed order, so both lists
    // are sorted before they are compared.
    std::sort(warnings.begin(), warnings.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(warnings, want);
    EXPECT_EQ(pictureRequests, c.pictureRequests);
  }
}

}  // namespace
}  // namespace inkfold::pipeline
