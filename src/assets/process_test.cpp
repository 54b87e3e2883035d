#include "assets/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/test_pictures.h"
#include "codec/base64.h"
#include "codec/sha1.h"
#include "fetch/guard.h"
#include "html/parse.h"
#include "html/render.h"
#include "net/testing/servers.h"

namespace inkfold::assets {
namespace {

using namespace std::chrono_literals;
namespace tp = testpics;
using net::testing::HttpServer;

constexpr std::string_view kAcceptHeader = "image/jpeg,image/png,image/webp,image/gif,image/svg+xml;q=0.9,*/*;q=0.5";
constexpr std::string_view kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><rect width='12' height='12'/></svg>";

// Smooth shading with texture: a photograph to the line-art test.
std::string photoJpeg(int w, int h) {
  tp::Bytes px = tp::pixels(w, h, 3, [w, h](int x, int y, int c) {
    return (x * 255 / w + y * 255 / h + c * 40 + (x * y) % 7) % 256;
  });
  return tp::jpeg(px, w, h, TJPF_RGB);
}

// Black lines on white: line art.
std::string diagramPng(int w, int h) {
  tp::Bytes px = tp::pixels(w, h, 1, [](int x, int y, int) { return x % 10 == 0 || y % 10 == 0 ? 0 : 255; });
  return tp::png(px, w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8);
}

std::string dotPng() { return tp::png(tp::solid(1, 1, {0}), 1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8); }

net::ClientOptions testOptions() {
  net::ClientOptions o;
  o.proxy = net::ProxyEnv{};
  o.timeout = 10s;
  o.resolver = [](const core::Context&, const std::string& host) -> core::Result<std::vector<std::string>> {
    return core::fail(core::makeError<net::ResolveError>(host, "lookup " + host + ": no such host"));
  };
  return o;
}

// A cleaned tree: a body element whose children are parsed from markup.
struct Tree {
  html::Document doc;
  html::Node* body = nullptr;

  explicit Tree(std::string_view markup) {
    body = doc.createElement(html::Tag::kBody);
    auto nodes = html::parseFragment(markup, doc);
    for (html::Node* n : nodes.value_or(std::vector<html::Node*>{})) body->appendChild(n);
  }
  std::string render() const {
    std::string out;
    for (const html::Node* n = body->firstChild(); n != nullptr; n = n->nextSibling()) {
      out += html::renderHtml(n).value_or("<?>");
    }
    return out;
  }
};

std::string nameOf(const std::string& converted, std::string_view ext) {
  return codec::Sha1Hex(converted).substr(0, 12) + std::string(ext);
}

// A loopback picture server (the guard lifted for it), a processor that
// records its warnings, and per-path hit counts.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proc_ = New(fetch::newClient(fetch::Hosts::kAllowLocal, testOptions()), "inkfold-test/1");
    proc_.Warn = [this](const std::string& msg) { warnings_.push_back(msg); };
    serve("/photo.jpg", photo_, "image/jpeg");
    serve("/photo-copy", photo_, "image/jpeg");
    serve("/diagram.png", diagram_, "image/png");
    serve("/dot.png", dotPng(), "image/png");
    serve("/icon.svg", std::string(kSvg), "image/svg+xml; charset=utf-8");
    serve("/icon-octet", std::string(kSvg), "application/octet-stream");
    serve("/page.html", "<!doctype html><p>hello", "text/html; charset=utf-8");
    serve("/huge", std::string((10 << 20) + 1, 'x'), "image/jpeg");
    auto& s = http_.server();
    s.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.status = 404;
      res.set_content("gone", "text/plain");
    });
  }

  void TearDown() override {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  void serve(const std::string& path, std::string body, std::string type) {
    http_.server().Get(path, [this, body, type](const httplib::Request& req, httplib::Response& res) {
      count(req);
      res.set_content(body, type);
    });
  }

  // Answers without a Content-Type (which the HTTP server would add): the
  // photo at /photo, a few stray bytes elsewhere.
  void untyped(int fd) {
    std::string head = net::testing::readRequestHead(fd);
    std::string body = head.rfind("GET /photo ", 0) == 0 ? photo_ : "not a picture at all";
    net::testing::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body);
    ::close(fd);
  }

  void count(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    hits_[req.path]++;
    headers_ = {req.get_header_value("User-Agent"), req.get_header_value("Accept"),
                req.get_header_value("Referer")};
  }

  int hits(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }

  core::Result<std::vector<Image>> process(Tree& tree) {
    return proc_.Process(core::Context(), tree.doc, tree.body, page_);
  }

  // The one warning of a tree with a single img of this source.
  std::string warningFor(const std::string& src) {
    warnings_.clear();
    Tree tree("<img src=\"" + src + "\" alt=\"x\">");
    auto images = process(tree);
    EXPECT_TRUE(images && images->empty());
    EXPECT_EQ(tree.render(), "<span class=\"missing-image\">[Image: x]</span>");
    return warnings_.size() == 1 ? warnings_[0] : "(" + std::to_string(warnings_.size()) + " warnings)";
  }

  HttpServer http_;
  Processor proc_;
  url::URL page_ = *url::Parse("https://news.example/story?id=7");
  std::string photo_ = photoJpeg(64, 48);
  std::string diagram_ = diagramPng(100, 80);
  net::testing::RawServer raw_{[this](int fd) { untyped(fd); }};
  std::vector<std::string> warnings_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> hits_;
  std::vector<std::string> headers_;
  bool released_ = false;
};

TEST(New, ProgramSettings) {
  auto client = fetch::newClient(fetch::Hosts::kAllowLocal, testOptions());
  Processor p = New(client, "agent");
  EXPECT_EQ(p.Client, client);
  EXPECT_EQ(p.UserAgent, "agent");
  EXPECT_EQ(p.MaxBytes, 10485760);
  EXPECT_EQ(p.Concurrency, 8);
  EXPECT_EQ(p.Profile.MaxImageWidth, device::DefaultProfile.MaxImageWidth);
  EXPECT_EQ(p.Profile.GrayLevels, 16);
  ASSERT_TRUE(p.Budget);
  EXPECT_EQ(p.Budget, New(client, "another").Budget);  // one budget for every run
  EXPECT_EQ(p.Budget->Capacity(), std::int64_t{512} << 20);
  EXPECT_FALSE(p.Warn);
}

TEST(ShortSource, DataUrlsHiddenLongAddressesCut) {
  const std::string hundred = "http://a.example/" + std::string(83, 'p');
  ASSERT_EQ(hundred.size(), 100u);
  EXPECT_EQ(shortSource("data:image/png;base64,AAAA"), "(embedded data URL)");
  EXPECT_EQ(shortSource("DATA:image/png,x"), "DATA:image/png,x");
  EXPECT_EQ(shortSource(hundred), hundred);
  EXPECT_EQ(shortSource(hundred + "q"), hundred.substr(0, 97) + "...");
  EXPECT_EQ(shortSource(std::string(300, 'z')).size(), 100u);
}

TEST(ReplaceWithAlt, SpanWithTrimmedAltOrNothing) {
  struct Case {
    const char* markup;
    const char* want;
  } cases[] = {
      {"<p>a<img src=x alt=\" \t Two  words\xc2\xa0\n\">b</p>",
       "<p>a<span class=\"missing-image\">[Image: Two  words]</span>b</p>"},
      {"<p>a<img src=x>b</p>", "<p>ab</p>"},
      {"<p>a<img alt=\"  \">b</p>", "<p>ab</p>"},
      {"<p><img alt=\"<&>\"></p>", "<p><span class=\"missing-image\">[Image: &lt;&amp;&gt;]</span></p>"},
      // A caption that says what the alt text says is not said twice.
      {"<figure><img alt=\" The  harbour \"><figcaption>\n The harbour\xc2\xa0</figcaption></figure>",
       "<figure><span class=\"missing-image\">[Image: The  harbour]</span></figure>"},
      {"<figure><span><img alt=\"A b\"></span><figcaption>A <b>b</b></figcaption></figure>",
       "<figure><span><span class=\"missing-image\">[Image: A b]</span></span></figure>"},
      {"<figure><img alt=\"Harbour\"><figcaption>The harbour at dawn</figcaption></figure>",
       "<figure><span class=\"missing-image\">[Image: Harbour]</span><figcaption>The harbour at dawn</figcaption>"
       "</figure>"},
      {"<figure><img alt=\"harbour\"><figcaption>Harbour</figcaption></figure>",
       "<figure><span class=\"missing-image\">[Image: harbour]</span><figcaption>Harbour</figcaption></figure>"},
      {"<figure><img><figcaption>Only the caption</figcaption></figure>",
       "<figure><figcaption>Only the caption</figcaption></figure>"},
      {"<p><img alt=\"x\"></p><figure><figcaption>x</figcaption></figure>",
       "<p><span class=\"missing-image\">[Image: x]</span></p><figure><figcaption>x</figcaption></figure>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    Tree tree(c.markup);
    html::Node* img = nullptr;
    for (html::Node* n : html::elements(tree.body)) {
      if (n->is(html::Tag::kImg)) img = n;
    }
    ASSERT_NE(img, nullptr);
    replaceWithAlt(tree.doc, img);
    EXPECT_EQ(tree.render(), c.want);
  }
  html::Document doc;
  html::Node* lone = doc.createElement(html::Tag::kImg);
  replaceWithAlt(doc, lone);  // no parent: left alone
  EXPECT_EQ(lone->parent(), nullptr);
}

TEST_F(ProcessTest, GathersConvertsAndRewritesTheTree) {
  const std::string dataDiagram = diagramPng(60, 40);
  const std::string dataUrl = "data:image/png;base64," + codec::EncodeBase64(dataDiagram);
  Tree tree(
      "<p><img src=\"" + http_.url("/photo.jpg") + "\" alt=\"A photo\" width=\"640\" class=\"wide\" title=\"t\"></p>"
      "<p><img src=\"" + http_.url("/diagram.png") + "\"></p>"
      "<img src=\"" + http_.url("/photo.jpg") + "\" alt=\"again\" style=\"width: 150px\">"
      "<img src=\"" + http_.url("/photo-copy") + "\" alt=\"copy\">"
      "<img src=\"" + http_.url("/missing") + "\" alt=\"  Lost   picture \">"
      "<img src=\"" + http_.url("/missing") + "\">"
      "<img src=\"" + http_.url("/dot.png") + "\" alt=\"pixel\">"
      "<img alt=\"no source\"><img src=\"\">"
      "<img src=\"" + dataUrl + "\" alt=\"inline\">"
      "<img src=\"" + http_.url("/icon.svg") + "\">"
      "<img src=\"" + http_.url("/icon-octet") + "\">"
      "<img src=\"" + http_.url("/page.html") + "\" alt=\"\">");
  auto images = process(tree);
  ASSERT_TRUE(images) << images.error().message();

  // Converted files in the order of the sources' first appearance, one per content.
  const core::Context ctx;
  const auto photo = convert(ctx, photo_, false, device::DefaultProfile).value();
  const auto diagram = convert(ctx, diagram_, false, device::DefaultProfile).value();
  const auto inlined = convert(ctx, dataDiagram, false, device::DefaultProfile).value();
  const auto icon = convert(ctx, kSvg, true, device::DefaultProfile).value();
  ASSERT_EQ(photo.ext, ".jpg");
  ASSERT_EQ(diagram.ext, ".png");
  const std::string photoName = nameOf(photo.data, ".jpg"), diagramName = nameOf(diagram.data, ".png");
  const std::string inlineName = nameOf(inlined.data, ".png"), iconName = nameOf(icon.data, ".png");
  ASSERT_EQ(images->size(), 4u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {photoName, "image/jpeg"}, {diagramName, "image/png"}, {inlineName, "image/png"}, {iconName, "image/png"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*images)[i].Filename, want[i].first);
    EXPECT_EQ((*images)[i].Filename.size(), 16u);
    EXPECT_EQ((*images)[i].MediaType, want[i].second);
    EXPECT_EQ(nameOf((*images)[i].Data, want[i].first.substr(12)), want[i].first);
  }

  EXPECT_EQ(tree.render(),
            "<p><img src=\"" + photoName + "\" alt=\"A photo\"/></p>"
            "<p><img src=\"" + diagramName + "\" alt=\"\"/></p>"
            "<img src=\"" + photoName + "\" alt=\"again\" style=\"width: 150px\"/>"
            "<img src=\"" + photoName + "\" alt=\"copy\"/>"
            "<span class=\"missing-image\">[Image: Lost   picture]</span>"
            "<span class=\"missing-image\">[Image: pixel]</span>"
            "<span class=\"missing-image\">[Image: no source]</span>"
            "<img src=\"" + inlineName + "\" alt=\"inline\"/>"
            "<img src=\"" + iconName + "\" alt=\"\"/>"
            "<img src=\"" + iconName + "\" alt=\"\"/>");
  EXPECT_EQ(warnings_, (std::vector<std::string>{
                           "image " + http_.url("/missing") + " skipped: server returned 404 Not Found",
                           "image " + http_.url("/page.html") + " skipped: not an image (content type \"text/html\")",
                       }));
  for (const char* path : {"/photo.jpg", "/photo-copy", "/diagram.png", "/missing", "/dot.png", "/icon.svg"}) {
    EXPECT_EQ(hits(path), 1) << path;
  }
  EXPECT_EQ(headers_, (std::vector<std::string>{"inkfold-test/1", std::string(kAcceptHeader),
                                                "https://news.example/story?id=7"}));
}

TEST_F(ProcessTest, NoPicturesLeavesTheTreeAlone) {
  Tree tree("<p>Just <b>text</b>.</p><svg><image href=\"/x.png\"/></svg>");
  const std::string before = tree.render();
  auto images = process(tree);
  ASSERT_TRUE(images);
  EXPECT_TRUE(images->empty());
  EXPECT_EQ(tree.render(), before);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ProcessTest, WarningTexts) {
  const std::string longMissing = http_.url("/missing") + "?" + std::string(300, 'q');
  struct Case {
    std::string src;
    std::string warning;
  } cases[] = {
      {"images/a.png", "image images/a.png skipped: unsupported URL scheme \"\""},
      {"//cdn.example/a.png", "image //cdn.example/a.png skipped: unsupported URL scheme \"\""},
      {"ftp://files.example/a.png", "image ftp://files.example/a.png skipped: unsupported URL scheme \"ftp\""},
      {"DATA:image/png,x", "image DATA:image/png,x skipped: unsupported URL scheme \"data\""},
      {"http://[::1/a.png", "image http://[::1/a.png skipped: invalid URL \"http://[::1/a.png\": invalid IPv6 address"},
      {"data:image/png;base64,@@", "image (embedded data URL) skipped: bad data URL: "},
      {"data:,plain%20text", "image (embedded data URL) skipped: unsupported or damaged image: "},
      {raw_.url("/junk"), "image " + raw_.url("/junk") + " skipped: unsupported or damaged image: "},
      {longMissing, "image " + longMissing.substr(0, 97) + "... skipped: server returned 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::string got = warningFor(c.src);
    EXPECT_EQ(got.substr(0, c.warning.size()), c.warning) << got;
  }
  // A response without a Content-Type is left to the decoders, which take it.
  Tree untyped("<img src=\"" + raw_.url("/photo") + "\">");
  auto images = process(untyped);
  ASSERT_TRUE(images);
  EXPECT_EQ(images->size(), 1u);
}

TEST_F(ProcessTest, GuardRefusalIsExplained) {
  proc_.Client = fetch::newClient(fetch::Hosts::kPublicOnly, testOptions());  // loopback is not public
  std::string got = warningFor(http_.url("/photo.jpg"));
  EXPECT_EQ(got.rfind("image " + http_.url("/photo.jpg") + " skipped: 127.0.0.1 is a local or private address", 0), 0u)
      << got;
  EXPECT_EQ(hits("/photo.jpg"), 0);
}

TEST_F(ProcessTest, SizeLimit) {
  const std::string src = http_.url("/photo.jpg");
  proc_.MaxBytes = static_cast<std::int64_t>(photo_.size());
  Tree exact("<img src=\"" + src + "\">");
  auto images = process(exact);
  ASSERT_TRUE(images);
  EXPECT_EQ(images->size(), 1u);
  EXPECT_TRUE(warnings_.empty());

  proc_.MaxBytes = static_cast<std::int64_t>(photo_.size()) - 1;
  EXPECT_EQ(warningFor(src), "image " + src + " skipped: larger than 0 MB");

  proc_.MaxBytes = kMaxBytes;
  EXPECT_EQ(warningFor(http_.url("/huge")), "image " + http_.url("/huge") + " skipped: larger than 10 MB");
}

TEST_F(ProcessTest, FailuresWithoutWarnLeaveOnlyTheReplacedElements) {
  proc_.Warn = nullptr;
  Tree tree("<p><img src=\"" + http_.url("/missing") + "\" alt=\"gone\"><img src=\"" + http_.url("/dot.png") +
            "\"></p>");
  auto images = process(tree);
  ASSERT_TRUE(images);
  EXPECT_TRUE(images->empty());
  EXPECT_EQ(tree.render(), "<p><span class=\"missing-image\">[Image: gone]</span></p>");
}

TEST_F(ProcessTest, AtMostConcurrencyAtOnce) {
  constexpr int kLimit = 3, kPictures = 10;
  int inflight = 0, peak = 0, started = 0;
  http_.server().Get(R"(/slow/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::unique_lock lock(mu_);
      peak = std::max(peak, ++inflight);
      ++started;
      cv_.notify_all();
      // Hold each answer until the client has as many requests open as it may.
      cv_.wait_for(lock, 2s, [&] { return inflight >= kLimit || started >= kPictures || released_; });
      --inflight;
    }
    res.set_content(photo_, "image/jpeg");
  });
  proc_.Concurrency = kLimit;
  std::string markup;
  for (int i = 0; i < kPictures; ++i) markup += "<img src=\"" + http_.url("/slow/" + std::to_string(i)) + "\">";
  Tree tree(markup);
  auto images = process(tree);
  ASSERT_TRUE(images);
  EXPECT_EQ(images->size(), 1u);  // the same bytes everywhere: one file
  EXPECT_TRUE(warnings_.empty());
  std::lock_guard lock(mu_);
  EXPECT_EQ(started, kPictures);
  EXPECT_EQ(peak, kLimit);
}

// Runs of several articles at once share one limit through Slots: each run
// alone may have more pictures under way, together they never pass it.
TEST_F(ProcessTest, SharedSlotsBoundSeveralRunsTogether) {
  constexpr int kLimit = 3, kRuns = 2, kPictures = 5;
  int inflight = 0, peak = 0, started = 0;
  http_.server().Get(R"(/shared/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::unique_lock lock(mu_);
      peak = std::max(peak, ++inflight);
      ++started;
      cv_.notify_all();
      cv_.wait_for(lock, 2s, [&] { return inflight >= kLimit || started >= kRuns * kPictures || released_; });
      --inflight;
    }
    res.set_content(photo_, "image/jpeg");
  });
  proc_.Slots = std::make_shared<ByteBudget>(kLimit);
  std::vector<std::future<bool>> runs;
  for (int r = 0; r < kRuns; ++r) {
    runs.push_back(std::async(std::launch::async, [&, r] {
      Processor run = proc_;
      std::string markup;
      for (int i = 0; i < kPictures; ++i) {
        markup += "<img src=\"" + http_.url("/shared/" + std::to_string(r * kPictures + i)) + "\">";
      }
      Tree tree(markup);
      auto images = run.Process(core::Context(), tree.doc, tree.body, page_);
      return images && images->size() == 1;
    }));
  }
  for (auto& run : runs) EXPECT_TRUE(run.get());
  std::lock_guard lock(mu_);
  EXPECT_EQ(started, kRuns * kPictures);
  EXPECT_EQ(peak, kLimit);
  EXPECT_EQ(proc_.Slots->Waiting(), 0u);
}

TEST_F(ProcessTest, CancellationEndsTheRunAndLeavesTheTree) {
  int arrived = 0;
  http_.server().Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mu_);
    ++arrived;
    cv_.notify_all();
    // Released by TearDown, the fixture's pictures are about to go.
    if (cv_.wait_for(lock, 10s, [&] { return released_; })) return;
    res.set_content(photo_, "image/jpeg");
  });
  Tree tree("<img src=\"" + http_.url("/hang") + "\" alt=\"a\"><img src=\"" + http_.url("/missing") +
            "\" alt=\"b\"><img src=\"" + http_.url("/photo.jpg") + "\">");
  const std::string before = tree.render();
  core::Context ctx;
  std::thread canceller([&] {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 5s, [&] { return arrived > 0; });
    lock.unlock();
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto images = proc_.Process(ctx, tree.doc, tree.body, page_);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(images);
  EXPECT_EQ(images.error(), core::Canceled);
  EXPECT_LT(took, 4s);
  EXPECT_TRUE(warnings_.empty());
  EXPECT_EQ(tree.render(), before);

  // Already cancelled: nothing is requested at all.
  Tree again("<img src=\"" + http_.url("/diagram.png") + "\">");
  auto none = proc_.Process(ctx, again.doc, again.body, page_);
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::is(none.error(), core::Canceled));
  EXPECT_EQ(hits("/diagram.png"), 0);
}

// The Referer is the page's address as a browser would send it.
TEST_F(ProcessTest, RefererHasNoCredentialsNorFragment) {
  struct Case {
    const char* page;
    const char* referer;
  } cases[] = {
      {"https://alice:s3cret@news.example/story?id=7#part", "https://news.example/story?id=7"},
      {"http://bob@news.example:8080/a#", "http://news.example:8080/a"},
      {"https://news.example/story#top", "https://news.example/story"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    auto photo = proc_.Decode(core::Context(), http_.url("/photo.jpg"), *url::Parse(c.page));
    ASSERT_TRUE(photo) << photo.error().message();
    std::lock_guard lock(mu_);
    EXPECT_EQ(headers_.at(2), c.referer);
  }
}

// The pictures still missing when the run's time is up are warnings, like
// any failed picture; those that came in time stay.
TEST_F(ProcessTest, DeadlineTurnsMissingPicturesIntoWarnings) {
  http_.server().Get("/hang", [this](const httplib::Request& req, httplib::Response& res) {
    count(req);
    std::unique_lock lock(mu_);
    // Released by TearDown, the fixture's pictures are about to go.
    if (cv_.wait_for(lock, 20s, [&] { return released_; })) return;
    res.set_content(photo_, "image/jpeg");
  });
  const std::string why = "not done in the time allowed for the article's pictures";
  const std::string hang = http_.url("/hang"), photo = http_.url("/photo.jpg");

  // The photo takes moments; the deadline comes long after, while /hang still hangs.
  proc_.Deadline = std::chrono::steady_clock::now() + 2s;
  Tree tree("<img src=\"" + hang + "\" alt=\"a\"><img src=\"" + photo + "\">");
  auto images = process(tree);
  ASSERT_TRUE(images) << images.error().message();
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ(tree.render(), "<span class=\"missing-image\">[Image: a]</span><img src=\"" + images->front().Filename +
                               "\" alt=\"\"/>");
  EXPECT_EQ(warnings_, std::vector<std::string>{"image " + hang + " skipped: " + why});

  // Time already up: nothing is asked for, every picture is a warning.
  warnings_.clear();
  proc_.Deadline = std::chrono::steady_clock::now();
  Tree late("<img src=\"" + photo + "\"><img src=\"data:image/png;base64," + codec::EncodeBase64(diagram_) + "\">");
  auto none = process(late);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(warnings_, (std::vector<std::string>{"image " + photo + " skipped: " + why,
                                                 "image (embedded data URL) skipped: " + why}));
  EXPECT_EQ(hits("/photo.jpg"), 1);  // from the first run only
  auto cover = proc_.Decode(core::Context(), photo, page_);
  ASSERT_FALSE(cover);
  EXPECT_EQ(cover.error(), ErrOutOfTime);
}

// A conversion waits for memory while the budget is taken; the run's
// cancellation and its deadline both end that wait.
TEST_F(ProcessTest, WaitingForMemoryEndsWithTheRun) {
  proc_.Budget = std::make_shared<ByteBudget>(1);
  auto taken = proc_.Budget->Reserve(core::Context(), 1);
  ASSERT_TRUE(taken);
  auto waitsForMemory = [this] {
    for (int i = 0; i < 20'000 && proc_.Budget->Waiting() == 0; ++i) std::this_thread::sleep_for(1ms);
    return proc_.Budget->Waiting() > 0;
  };

  Tree tree("<img src=\"" + http_.url("/photo.jpg") + "\" alt=\"a\">");
  const std::string before = tree.render();
  core::Context ctx;
  auto run = std::async(std::launch::async, [&] { return proc_.Process(ctx, tree.doc, tree.body, page_); });
  EXPECT_TRUE(waitsForMemory());
  ctx.Cancel();
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  auto images = run.get();
  ASSERT_FALSE(images);
  EXPECT_EQ(images.error(), core::Canceled);
  EXPECT_EQ(tree.render(), before);

  proc_.Deadline = std::chrono::steady_clock::now() + 300ms;
  Tree timed("<img src=\"" + http_.url("/diagram.png") + "\" alt=\"b\">");
  auto late = proc_.Process(core::Context(), timed.doc, timed.body, page_);
  ASSERT_TRUE(late) << late.error().message();
  EXPECT_TRUE(late->empty());
  EXPECT_EQ(warnings_, std::vector<std::string>{"image " + http_.url("/diagram.png") +
                                                " skipped: not done in the time allowed for the article's pictures"});
  EXPECT_EQ(proc_.Budget->Waiting(), 0u);
}

TEST_F(ProcessTest, DecodeForTheCover) {
  auto photo = proc_.Decode(core::Context(), http_.url("/photo.jpg"), page_);
  ASSERT_TRUE(photo) << photo.error().message();
  EXPECT_EQ(photo->width, 64);  // its own size and colours
  EXPECT_EQ(photo->height, 48);
  EXPECT_NE(photo->layout, PixelLayout::kGray8);

  // Asked for no less than 20 × 15, the photo may shrink while decoding
  // (here to three eighths, the smallest scale that still covers it).
  auto smaller = proc_.Decode(core::Context(), http_.url("/photo.jpg"), page_, Extent{20, 15});
  ASSERT_TRUE(smaller) << smaller.error().message();
  EXPECT_EQ(smaller->width, 24);
  EXPECT_EQ(smaller->height, 18);

  auto icon = proc_.Decode(core::Context(), http_.url("/icon.svg"), page_);
  ASSERT_TRUE(icon) << icon.error().message();
  EXPECT_EQ(icon->width, 48);  // rasterised at twice its 24 × 24 view box

  auto inlined = proc_.Decode(core::Context(), "data:image/png;base64," + codec::EncodeBase64(diagram_), page_);
  ASSERT_TRUE(inlined);
  EXPECT_EQ(inlined->width, 100);

  auto dot = proc_.Decode(core::Context(), http_.url("/dot.png"), page_);
  ASSERT_FALSE(dot);
  EXPECT_EQ(dot.error(), errTrackingPixel);
  auto missing = proc_.Decode(core::Context(), http_.url("/missing"), page_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "server returned 404 Not Found");
  EXPECT_TRUE(warnings_.empty());  // Decode reports, never warns

  core::Context stopped;
  stopped.Cancel();
  auto cancelled = proc_.Decode(stopped, http_.url("/photo.jpg"), page_);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(core::is(cancelled.error(), core::Canceled));
}

// The cover photo that is also one of the article's pictures is the picture
// decoded for the book's copy (fetched and decoded once); an address no img
// names is left to Decode.
TEST_F(ProcessTest, GatherKeepsThePictureAskedFor) {
  auto decoded = proc_.Decode(core::Context(), http_.url("/photo.jpg"), page_);
  ASSERT_TRUE(decoded);
  struct Case {
    std::string also;
    bool named;        // an img of the tree names it
    std::string fails;  // the error's text; empty when it decodes
  } cases[] = {
      {http_.url("/photo.jpg"), true, ""},
      {http_.url("/missing"), true, "server returned 404 Not Found"},
      {http_.url("/dot.png"), true, errTrackingPixel.message()},
      {http_.url("/photo-copy"), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.also);
    {
      std::lock_guard lock(mu_);
      hits_.clear();
    }
    Tree tree("<img src=\"" + http_.url("/photo.jpg") + "\"><img src=\"" + http_.url("/missing") + "\"><img src=\"" +
              http_.url("/dot.png") + "\"><img src=\"" + http_.url("/diagram.png") + "\">");
    // The work beside the encoding sees the very picture kept, and has ended.
    Processor run = proc_;
    std::vector<Gray> beside;
    run.AlsoAlongside = [&beside](const Gray& kept) { beside.push_back(kept); };
    auto got = run.Gather(core::Context(), tree.doc, tree.body, page_, c.also);
    ASSERT_TRUE(got);
    EXPECT_EQ(beside.size(), c.named && c.fails.empty() ? 1u : 0u);
    if (beside.size() == 1 && *got->also) {
      EXPECT_EQ(beside[0].pix, (*got->also)->pix);
    }
    EXPECT_EQ(got->images.size(), 2u);
    EXPECT_EQ(hits("/photo.jpg"), 1);
    EXPECT_EQ(hits("/photo-copy"), 0);
    ASSERT_EQ(got->also.has_value(), c.named);
    if (!c.named) continue;
    if (!c.fails.empty()) {
      ASSERT_FALSE(*got->also);
      EXPECT_EQ(got->also->error().message(), c.fails);
      continue;
    }
    ASSERT_TRUE(*got->also) << got->also->error().message();
    // Its own size, not the book's copy; the grey of the JPEG's own luma.
    const Picture& also = **got->also;
    EXPECT_EQ(also.width, decoded->width);
    EXPECT_EQ(also.height, decoded->height);
    EXPECT_EQ(also.layout, PixelLayout::kGray8);
    // Luma and the grey of the rebuilt colours part only at sharp colour
    // edges, where clamping the colours moves them a little.
    Gray expected = ToGray(*decoded);
    ASSERT_EQ(also.pix.size(), expected.pix.size());
    int total = 0, most = 0;
    for (std::size_t p = 0; p < also.pix.size(); ++p) {
      int d = std::abs(also.pix[p] - expected.pix[p]);
      total += d;
      most = std::max(most, d);
    }
    EXPECT_LT(total, static_cast<int>(also.pix.size()));  // under a level on average
    EXPECT_LE(most, 16);
  }
}

}  // namespace
}  // namespace inkfold::assets

namespace inkfold::assets {
namespace {

// Many pictures, one picture many times, a huge data: URL, and an SVG that
// points at the server: the run succeeds, fetching each address at most once.
TEST_F(ProcessTest, CrowdedAndHostilePages) {
  constexpr int kDistinct = 300;
  http_.server().Get(R"(/p/(\d+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
    count(req);
    res.set_content(diagramPng(10 + std::stoi(req.matches[1]), 12), "image/png");
  });
  serve("/remote.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'><image width='8' height='8' href='" +
            http_.url("/diagram.png") + "'/><rect width='4' height='4'/></svg>",
        "image/svg+xml");
  std::string markup;
  for (int i = 0; i < kDistinct; ++i) markup += "<img src=\"" + http_.url("/p/" + std::to_string(i) + ".png") + "\">";
  for (int i = 0; i < 50; ++i) markup += "<img src=\"" + http_.url("/photo.jpg") + "\">";
  std::string padded = diagramPng(40, 30);
  padded.resize((10 << 20) * 3 / 4, '\0');  // bytes after the end of the picture
  markup += "<img src=\"data:image/png;base64," + codec::EncodeBase64(padded) + "\">";
  markup += "<img src=\"" + http_.url("/remote.svg") + "\">";
  Tree tree(markup);

  auto start = std::chrono::steady_clock::now();
  auto images = process(tree);
  ASSERT_TRUE(images) << images.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_EQ(images->size(), static_cast<std::size_t>(kDistinct) + 3);
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();
  EXPECT_EQ(hits("/photo.jpg"), 1);
  EXPECT_EQ(hits("/p/299.png"), 1);
  EXPECT_EQ(hits("/remote.svg"), 1);
  EXPECT_EQ(hits("/diagram.png"), 0);  // the SVG's reference is never followed
}

}  // namespace
}  // namespace inkfold::assets
