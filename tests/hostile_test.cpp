// Hostile pages, pictures, interrupts and file systems, end to end: the built
// program against loopback servers. Each case asserts the outcome a user sees
// (exit status, the kind of message, what is left in the target folder).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/png.h"
#include "core/testing/temp_folder.h"
#include "net/testing/servers.h"
#include "process.h"
#include "zip/zip.h"

namespace inkfold::tests {
namespace {

namespace fs = std::filesystem;
using net::testing::HttpServer;
using net::testing::RawServer;
using net::testing::readRequestHead;
using net::testing::writeAll;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Finished inkfold(const std::vector<std::string>& args, const RunOptions& opts = {}) {
  return runProgram(INKFOLD_BINARY, args, opts);
}

// The test build of the program, which alone reads the INKFOLD_TEST_* variables
// of opts.env (shorter waits, a failing or slow disk).
Finished inkfoldTesting(const std::vector<std::string>& args, const RunOptions& opts) {
  return runProgram(INKFOLD_TESTING_BINARY, args, opts);
}

// ---- Pages and pictures, made at run time ----

// A plain article: a title, enough paragraphs for the extractor and one
// figure per picture address, between the paragraphs.
std::string articlePage(const std::vector<std::string>& pictures, const std::string& head = "") {
  const std::string para =
      "<p>The tide went out early that morning, and the pools along the reef filled with small fish, crabs and "
      "anemones that waited in the warm water for the sea to return. We walked slowly and looked closely.</p>";
  std::string body = "<h1>Notes from the shore at low tide</h1>";
  std::size_t paragraphs = std::max<std::size_t>(8, pictures.size());
  for (std::size_t i = 0; i < paragraphs; ++i) {
    body += para;
    if (i < pictures.size()) {
      body += "<figure><img src=\"" + pictures[i] + "\" alt=\"picture " + std::to_string(i) + "\"></figure>";
    }
  }
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Notes from the shore</title>" + head +
         "</head><body><article>" + body + "</article></body></html>";
}

// A head element naming the lead picture.
std::string coverMeta(const std::string& src) { return "<meta property=\"og:image\" content=\"" + src + "\">"; }

// A grey gradient photograph-sized enough not to count as a tracking pixel.
std::string gradientPng(std::uint32_t w = 160, std::uint32_t h = 120) {
  return core::testing::pngOf(w, h, core::testing::kPngGray, [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
    return (x * 7 + y * 3) & 0xff;
  });
}

// A 16-bit RGBA PNG of w × h: a small file that decodes to 8 bytes a pixel
// unless the decoder narrows it as it goes.
std::string deepPng(std::uint32_t w, std::uint32_t h) {
  std::string row(1 + static_cast<std::size_t>(w) * 8, '\x7f');
  row[0] = '\0';
  std::string rows;
  rows.reserve(row.size() * h);
  for (std::uint32_t y = 0; y < h; ++y) rows += row;
  return core::testing::png(w, h, 16, core::testing::kPngRgba, rows);
}

// A pixel bomb: the header claims 40,000 × 40,000 pixels; the data is one row.
std::string pixelBombPng() {
  return core::testing::png(40'000, 40'000, 8, core::testing::kPngGray, std::string(40'001, '\0'));
}

// ---- Server behaviours ----

// Holds requests at a point until released (or 20 s pass) and counts those
// that got there, so a test can act at that moment. Shared with the handlers,
// which may outlive the test's scope.
class Gate {
 public:
  void arrive() {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_ || arrived_ >= release_at_; });
  }
  // Lets every held request go once `count` have arrived.
  void releaseAt(int count) {
    std::lock_guard lock(mu_);
    release_at_ = count;
    cv_.notify_all();
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  int arrived() {
    std::lock_guard lock(mu_);
    return arrived_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  int release_at_ = INT32_MAX;
  bool open_ = false;
};

// Opens the gate when the test ends, before the servers are stopped.
struct GateOpener {
  std::shared_ptr<Gate> gate;
  explicit GateOpener(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
  GateOpener(GateOpener&&) = default;
  ~GateOpener() {
    if (gate) gate->open();
  }
};

// Sends a head and then body bytes, one per second, until the peer goes away
// (at most 30 bytes).
void trickle(int fd, const std::string& head, const std::string& drip) {
  readRequestHead(fd);
  if (writeAll(fd, head)) {
    for (std::size_t i = 0; i < drip.size() && i < 30; ++i) {
      if (!writeAll(fd, drip.substr(i, 1))) break;
      char c;
      // Wait a second, or until the client hangs up (readable at end of stream).
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) != 0 && recv(fd, &c, 1, MSG_DONTWAIT) <= 0) break;
    }
  }
  close(fd);
}

// Closes fd with a reset (RST) instead of an orderly end.
void resetConnection(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

// ---- The fixture ----

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(books_); }
  void TearDown() override {
    if (mounted_) umount2(books_.c_str(), MNT_DETACH);
  }

  std::string book(const std::string& name) const { return (books_ / name).string(); }
  // The names in the target folder, sorted.
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(books_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  core::testing::TempFolder folder_{"inkfold-hostile"};
  fs::path books_ = folder_.path() / "books";
  bool mounted_ = false;
};

// Every line on standard error is an error, a warning or a note.
void expectMessageKinds(const std::string& err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("error: ") || line.starts_with("warning: ") || line.starts_with("note: ")) << line;
  }
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The text of every entry of a book but its pictures, one after another.
std::string bookText(const std::string& bytes) {
  auto archive = zip::Reader::Open(bytes);
  EXPECT_TRUE(archive) << archive.error().message();
  if (!archive) return "";
  std::string text;
  for (std::size_t i = 0; i < archive->Entries().size(); ++i) {
    const std::string& name = archive->Entries()[i].name;
    if (name.ends_with(".png") || name.ends_with(".jpg")) continue;
    auto content = archive->Read(i, 16 << 20);
    EXPECT_TRUE(content) << name;
    text += content.value_or("");
  }
  return text;
}

// ---- Pages ----

// Answers the request on fd with a gzip body that inflates to `gib` GiB of
// zeros, made of one deflated MiB repeated (after a full flush every MiB
// deflates to the same bytes), and returns how many body bytes were sent
// before the client hung up.
std::int64_t sendGzipBomb(int fd, int gib, const std::string& type) {
  std::string zeros(1 << 20, '\0');
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string piece(deflateBound(&zs, zeros.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
  zs.avail_in = static_cast<uInt>(zeros.size());
  zs.next_out = reinterpret_cast<Bytef*>(piece.data());
  zs.avail_out = static_cast<uInt>(piece.size());
  deflate(&zs, Z_FULL_FLUSH);
  piece.resize(zs.total_out);
  deflateEnd(&zs);

  const std::int64_t pieces = std::int64_t{gib} << 10;
  uLong crcPiece = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  uLong crc = 0;
  for (std::int64_t i = 0; i < pieces; ++i) crc = crc32_combine(crc, crcPiece, static_cast<z_off_t>(zeros.size()));
  const std::uint64_t inflated = static_cast<std::uint64_t>(pieces) * zeros.size();
  std::string tail("\x03\x00", 2);  // an empty final block, then the CRC and the length modulo 2^32
  for (int i = 0; i < 4; ++i) tail += static_cast<char>((crc >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) tail += static_cast<char>((inflated >> (8 * i)) & 0xff);
  const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);

  const std::int64_t total =
      static_cast<std::int64_t>(header.size() + tail.size()) + pieces * static_cast<std::int64_t>(piece.size());
  readRequestHead(fd);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(total) + "\r\nConnection: close\r\n\r\n";
  std::int64_t sent = 0;
  if (writeAll(fd, head) && writeAll(fd, header)) {
    sent += static_cast<std::int64_t>(header.size());
    for (std::int64_t i = 0; i < pieces && writeAll(fd, piece); ++i) sent += static_cast<std::int64_t>(piece.size());
    if (sent == total - static_cast<std::int64_t>(tail.size()) && writeAll(fd, tail)) sent = total;
  }
  close(fd);
  return sent;
}

TEST_F(Hostile, GzipBombIsRefusedAtTheCapWithoutInflatingItAll) {
  constexpr int kGiB = 10;  // about 10 MB on the wire, 10 GiB inflated
  std::atomic<std::int64_t> sent{-1};
  RawServer server([&](int fd) { sent = sendGzipBomb(fd, kGiB, "text/html; charset=utf-8"); });
  Finished f = inkfold({"-LOCAL", "-URL", server.url("/bomb"), "-SAVE", books_.string() + "/"});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "error: couldn't fetch the page: " + server.url("/bomb") + " is larger than 20 MB\n");
  EXPECT_EQ(server.connections(), 1);  // a size refusal is not retried
  // The client hung up long before the end of the stream.
  EXPECT_LT(sent.load(), std::int64_t{kGiB} << 20) << "the whole bomb was read";
  EXPECT_THAT(left(), ::testing::IsEmpty());
}

TEST_F(Hostile, DeeplyNestedPagesAreRefusedOrConvertedQuickly) {
  enum class Where { kAroundTheArticle, kInsideTheArticle };
  struct Case {
    const char* name;
    std::string open, close;
    int depth;
    Where where;
  };
  const Case cases[] = {
      {"60,000 nested divisions", "<div>", "</div>", 60'000, Where::kAroundTheArticle},
      {"60,000 unclosed formatting tags", "<b>", "", 60'000, Where::kAroundTheArticle},
      {"60,000 nested quotations", "<blockquote>", "</blockquote>", 60'000, Where::kInsideTheArticle},
      {"just under the parser's depth limit", "<div>", "</div>", 4'900, Where::kAroundTheArticle},
      {"quotations just under the limit", "<blockquote>", "</blockquote>", 4'900, Where::kInsideTheArticle},
      // The parser adds a tbody to each: the tree ends up deeper than the markup.
      {"1,650 nested tables", "<table><tr><td>", "</td></tr></table>", 1'650, Where::kInsideTheArticle},
  };
  const std::string article = articlePage({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t from = article.find("<article>"), to = article.find("</article>") + 10;
    if (c.where == Where::kInsideTheArticle) from += 9, to -= 10;
    std::string page = article.substr(0, from);
    for (int i = 0; i < c.depth; ++i) page += c.open;
    page += article.substr(from, to - from);
    for (int i = 0; i < c.depth; ++i) page += c.close;
    page += article.substr(to);
    HttpServer server;
    server.server().Get("/deep", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(page, "text/html; charset=utf-8");
    });
    // With -KEPUB every stage runs, the KEPUB conversion's own parsing included.
    RunOptions opts;
    opts.limit = std::chrono::seconds(60);
    Finished f = inkfold({"-LOCAL", "-KEPUB", "-URL", server.url("/deep"), "-SAVE", book("deep")}, opts);
    // Refused as too complex (4), no article (3), or a book (0); never a crash.
    EXPECT_THAT(f.status, ::testing::AnyOf(0, 3, 4)) << f.err;
    expectMessageKinds(f.err);
    if (f.status == 4) {
      EXPECT_THAT(f.err, HasSubstr("the page's markup is too complex to parse"));
    }
    if (f.status == 0) fs::remove(f.out.substr(0, f.out.size() - 1));
    EXPECT_THAT(left(), ::testing::IsEmpty());
  }
}

TEST_F(Hostile, TricklingServerMeetsTheRequestTimeOut) {
  struct Case {
    const char* name;
    std::string head, drip;
    std::string message;  // after "error: couldn't fetch the page: "
  };
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n";
  const Case cases[] = {
      {"the response head trickles", "", response, "127.0.0.1 took too long to respond\n"},
      {"the body trickles", response, std::string(1000, 'x'), "reading "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&](int fd) { trickle(fd, c.head, c.drip); });
    RunOptions opts;
    opts.env = {"INKFOLD_TEST_REQUEST_TIMEOUT_MS=300"};
    Finished f = inkfoldTesting({"-LOCAL", "-URL", server.url("/slow"), "-SAVE", books_.string() + "/"}, opts);
    EXPECT_EQ(f.status, 1);
    EXPECT_THAT(f.err, StartsWith("error: couldn't fetch the page: " + c.message));
    EXPECT_EQ(countOf(f.err, "\n"), 1u) << f.err;
    EXPECT_EQ(server.connections(), 3);  // a time-out is retried twice
    EXPECT_THAT(left(), ::testing::IsEmpty());
  }
}

TEST_F(Hostile, RedirectsStopAfterTenAndStayOnTheWeb) {
  HttpServer server;
  std::atomic<int> requests{0};
  const std::string page = articlePage({});
  server.server().Get(R"(/hop/(\d+)/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    int at = std::stoi(req.matches[1]), of = std::stoi(req.matches[2]);
    if (at < of) {
      res.set_redirect("/hop/" + std::to_string(at + 1) + "/" + std::to_string(of));
    } else {
      res.set_content(page, "text/html");
    }
  });
  server.server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });

  Finished ten = inkfold({"-LOCAL", "-URL", server.url("/hop/0/10"), "-SAVE", book("ten.epub")});
  EXPECT_EQ(ten.status, 0) << ten.err;
  EXPECT_EQ(requests.load(), 11);

  requests = 0;
  Finished eleven = inkfold({"-LOCAL", "-URL", server.url("/hop/0/11"), "-SAVE", book("eleven.epub")});
  EXPECT_EQ(eleven.status, 1);
  EXPECT_EQ(eleven.err,
            "error: couldn't fetch the page: GET " + server.url("/hop/10/11") + ": stopped after 10 redirects\n");
  EXPECT_EQ(requests.load(), 3 * 11);  // three attempts, each ending at the eleventh redirect

  // A redirect away from the web, to a file on this computer, is not followed.
  Finished file = inkfold({"-LOCAL", "-URL", server.url("/elsewhere"), "-SAVE", book("file.epub")});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err,
            "error: couldn't fetch the page: GET file:///etc/hostname: unsupported protocol scheme \"file\"\n");
  EXPECT_THAT(left(), ::testing::ElementsAre("ten.epub"));
}

// ---- Addresses ----

// A link to a data: address would open its content (an SVG with script, say)
// in the reader: it loses the address and keeps its words, in both formats.
TEST_F(Hostile, DataLinkKeepsOnlyItsText) {
  // <svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"/>
  const std::string svg = "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIG9ubG9hZD0iYWxlcnQoMSkiLz4=";
  std::string page = articlePage({});
  page.insert(page.find("</h1>") + 5,
              "<p>The tide table is <a href=\"data:image/svg+xml;base64," + svg + "\">behind this link</a>.</p>");
  HttpServer server;
  server.server().Get("/article", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  for (std::string name : {"link.epub", "link.kepub.epub"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args{"-LOCAL", "-URL", server.url("/article"), "-SAVE", book(name)};
    if (name.ends_with(".kepub.epub")) args.insert(args.begin(), "-KEPUB");
    Finished f = inkfold(args);
    ASSERT_EQ(f.status, 0) << f.err;
    const std::string text = bookText(slurp(book(name)));
    EXPECT_THAT(text, HasSubstr("behind this link"));
    EXPECT_EQ(text.find("data:"), std::string::npos);
    EXPECT_EQ(text.find(svg.substr(0, 40)), std::string::npos);
  }
}

// A user name and password in -URL go to the page's own server only: the
// picture requests' Referer and the book's addresses (source line,
// dc:source, links made absolute against the page) leave them out, and the
// Referer the fragment too.
TEST_F(Hostile, CredentialsInTheAddressStayOutOfRefererAndBook) {
  const std::string picture = gradientPng();
  HttpServer server;
  std::mutex mu;
  std::vector<std::string> referers;
  server.server().Get("/tide.png", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    referers.push_back(req.get_header_value("Referer"));
    res.set_content(picture, "image/png");
  });
  std::string page = articlePage({"/tide.png"});
  page.insert(page.find("</h1>") + 5, "<p>Yesterday's notes are <a href=\"/yesterday\">on this page</a>.</p>");
  server.server().Get("/article", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  const std::string port = std::to_string(server.port());
  const std::string withCredentials = "http://alice:s3cret@127.0.0.1:" + port + "/article#low-tide";
  for (std::string name : {"notes.epub", "notes.kepub.epub"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args{"-LOCAL", "-URL", withCredentials, "-SAVE", book(name)};
    if (name.ends_with(".kepub.epub")) args.insert(args.begin(), "-KEPUB");
    Finished f = inkfold(args);
    ASSERT_EQ(f.status, 0) << f.err;
    const std::string text = bookText(slurp(book(name)));
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("alice"), std::string::npos);
    EXPECT_THAT(text, HasSubstr("<dc:source>http://127.0.0.1:" + port + "/article#low-tide</dc:source>"));
    EXPECT_THAT(text, HasSubstr("href=\"http://127.0.0.1:" + port + "/article#low-tide\""));
    EXPECT_THAT(text, HasSubstr("href=\"http://127.0.0.1:" + port + "/yesterday\""));
  }
  std::lock_guard lock(mu);
  EXPECT_THAT(referers, ::testing::Each("http://127.0.0.1:" + port + "/article"));
  EXPECT_FALSE(referers.empty());
}

// ---- Pictures ----

TEST_F(Hostile, BrokenPicturesBecomeWarnings) {
  const std::string good = gradientPng();
  RawServer bomber([](int fd) { sendGzipBomb(fd, 1, "image/png"); });
  net::testing::HungServer hung;
  RawServer resetter([&](int fd) {
    readRequestHead(fd);
    writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(good.size()) +
                     "\r\n\r\n" + good.substr(0, good.size() / 2));
    resetConnection(fd);
  });
  HttpServer server;
  auto serve = [&server](const std::string& path, std::string bytes, const std::string& type) {
    server.server().Get(path, [bytes, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, type);
    });
  };
  serve("/good.png", good, "image/png");
  serve("/bomb.png", pixelBombPng(), "image/png");
  serve("/truncated.png", good.substr(0, good.size() / 2), "image/png");
  serve("/fake.jpg", "<html><body>not a picture</body></html>", "image/jpeg");
  serve("/noise.png", std::string(5000, '\x5a'), "image/png");
  serve("/huge.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900000\" height=\"900000\"><rect width=\"100%\" "
        "height=\"100%\" fill=\"gray\"/></svg>",
        "image/svg+xml");
  const std::vector<std::string> bad = {server.url("/bomb.png"), server.url("/truncated.png"),
                                        server.url("/fake.jpg"), server.url("/noise.png"),
                                        resetter.url("/reset.png"), bomber.url("/gzip.png"), hung.url("/hung.png")};
  // A good picture among them, and an SVG whose size claims 810 billion pixels: it is drawn at the device's size.
  std::vector<std::string> pictures = bad;
  pictures.insert(pictures.begin() + 2, server.url("/good.png"));
  pictures.push_back(server.url("/huge.svg"));
  serve("/cover.png", good, "image/png");
  serve("/article", articlePage(pictures, coverMeta(server.url("/cover.png"))), "text/html");

  RunOptions opts;
  opts.env = {"INKFOLD_TEST_REQUEST_TIMEOUT_MS=2500"};  // for the picture that never comes
  Finished f = inkfoldTesting({"-LOCAL", "-URL", server.url("/article"), "-SAVE", book("pictures.epub")}, opts);
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, book("pictures.epub") + "\n");
  expectMessageKinds(f.err);
  EXPECT_EQ(countOf(f.err, "\n"), bad.size()) << f.err;
  for (const auto& src : bad) EXPECT_THAT(f.err, HasSubstr("warning: image " + src + " skipped: "));
  EXPECT_THAT(f.err, HasSubstr("png image is too large (40000×40000)"));
  EXPECT_THAT(f.err, HasSubstr("/gzip.png skipped: larger than 10 MB\n"));
  EXPECT_THAT(f.err, HasSubstr("/hung.png skipped: 127.0.0.1 took too long to respond\n"));
  EXPECT_THAT(left(), ::testing::ElementsAre("pictures.epub"));
}

TEST_F(Hostile, HalfOfThreeHundredPicturesFail) {
  constexpr int kPictures = 300;
  const std::string good = gradientPng();
  HttpServer server;
  std::atomic<int> requests{0};
  server.server().Get(R"(/p/(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    int n = std::stoi(req.matches[1]);
    if (n % 2 == 0) {
      res.set_content(good, "image/png");
    } else {
      res.status = n % 4 == 1 ? 404 : 500;
      res.set_content("gone", "text/plain");
    }
  });
  std::vector<std::string> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(server.url("/p/" + std::to_string(i) + ".png"));
  const std::string page = articlePage(pictures, coverMeta(server.url("/cover.png")));
  server.server().Get("/article", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  server.server().Get("/cover.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(good, "image/png");
  });

  Finished f = inkfold({"-LOCAL", "-URL", server.url("/article"), "-SAVE", book("many.epub")});
  ASSERT_EQ(f.status, 0) << f.err;
  expectMessageKinds(f.err);
  EXPECT_EQ(countOf(f.err, "warning: image "), static_cast<std::size_t>(kPictures / 2)) << f.err;
  EXPECT_EQ(countOf(f.err, "\n"), static_cast<std::size_t>(kPictures / 2));
  EXPECT_EQ(requests.load(), kPictures);  // each picture once, no retries
  EXPECT_THAT(left(), ::testing::ElementsAre("many.epub"));
}

// Many large deep pictures at once: they take turns for memory and all arrive.
TEST_F(Hostile, LargeDeepPicturesAllArrive) {
  constexpr int kPictures = 8;
  const std::string deep = deepPng(3000, 2000);
  HttpServer server;
  server.server().Get(R"(/p/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(deep, "image/png");
  });
  std::vector<std::string> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(server.url("/p/" + std::to_string(i) + ".png"));
  const std::string page = articlePage(pictures);
  server.server().Get("/article", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });

  Finished f = inkfold({"-LOCAL", "-URL", server.url("/article"), "-SAVE", book("deep.epub")});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.err, "");
  EXPECT_THAT(left(), ::testing::ElementsAre("deep.epub"));
}

// ---- Interrupts ----

TEST_F(Hostile, InterruptAtEveryWaitLeavesNothing) {
  const std::string good = gradientPng();
  auto gate = std::make_shared<Gate>();
  std::atomic<int> unavailable{0};
  RawServer busy([&](int fd) {  // always 503: the fetcher pauses before its next attempt
    readRequestHead(fd);
    writeAll(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    close(fd);
    ++unavailable;
  });
  HttpServer server;
  server.server().Get("/held", [gate](const httplib::Request&, httplib::Response& res) {
    gate->arrive();
    res.set_content("<p>late</p>", "text/html");
  });
  server.server().Get("/held.png", [gate, good](const httplib::Request&, httplib::Response& res) {
    gate->arrive();
    res.set_content(good, "image/png");
  });
  const std::string withPicture = articlePage({server.url("/held.png")});
  server.server().Get("/pictures", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(withPicture, "text/html");
  });
  GateOpener opener{gate};  // before the servers stop

  struct Case {
    const char* phase;
    std::string url;
    std::function<bool()> due;
  };
  const Case cases[] = {
      {"fetching the page", server.url("/held"), [gate] { return gate->arrived() > 0; }},
      {"the pause between attempts", busy.url("/"), [&] { return unavailable.load() > 0; }},
      {"downloading pictures", server.url("/pictures"), [gate] { return gate->arrived() > 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    RunOptions opts;
    opts.interruptWhen = c.due;
    opts.limit = std::chrono::seconds(30);
    Finished f = inkfold({"-LOCAL", "-URL", c.url, "-SAVE", books_.string() + "/"}, opts);
    EXPECT_EQ(f.status, 130);
    EXPECT_EQ(f.err, "error: interrupted\n");
    EXPECT_EQ(f.out, "");
    EXPECT_THAT(left(), ::testing::IsEmpty());
  }
  EXPECT_EQ(unavailable.load(), 1);  // no attempt after the interrupt
}

// The warning about the cover photo is the last thing a run reports before the
// cover, the book and the KEPUB conversion; none of the first two looks at the
// interrupt, the conversion does, and saving never does.
TEST_F(Hostile, InterruptAfterTheDownloadsStopsOnlyTheKepubConversion) {
  HttpServer server;
  const std::string page = articlePage({}, coverMeta(server.url("/missing-cover.png")));
  server.server().Get("/article", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  RunOptions opts;
  opts.interruptWhenErrHas = "using a plain cover";
  opts.limit = std::chrono::seconds(30);

  Finished kepub = inkfold({"-LOCAL", "-KEPUB", "-URL", server.url("/article"), "-SAVE", book("k")}, opts);
  EXPECT_EQ(kepub.status, 130);
  EXPECT_THAT(kepub.err, ::testing::EndsWith("\nerror: interrupted\n"));
  EXPECT_THAT(left(), ::testing::IsEmpty());

  Finished epub = inkfold({"-LOCAL", "-URL", server.url("/article"), "-SAVE", book("e")}, opts);
  EXPECT_EQ(epub.status, 0) << epub.err;
  EXPECT_EQ(epub.out, book("e.epub") + "\n");
  EXPECT_THAT(left(), ::testing::ElementsAre("e.epub"));
}

// ---- SVG drawings ----

// A drawing of a few hundred bytes that takes minutes: every rectangle blurs
// and dilates over thousands of pixels.
std::string slowSvg(int rects) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\"><filter id=\"f\">"
                  "<feGaussianBlur stdDeviation=\"5000\"/><feMorphology radius=\"1000\"/></filter>";
  for (int i = 0; i < rects; ++i) s += "<rect width=\"1000\" height=\"1000\" filter=\"url(#f)\"/>";
  return s + "</svg>";
}

// The pid and the parent's pid in /proc/<pid>/stat, if it is an SVG helper
// (a zombie too); the name sits in brackets and may itself hold brackets.
std::optional<std::pair<pid_t, pid_t>> svgHelperStat(const fs::path& stat) {
  std::string text;
  std::getline(std::ifstream(stat), text);
  std::size_t open = text.find(" ("), close = text.rfind(") ");
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  if (text.substr(open + 2, close - open - 2) != "inkfold-svg") return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return std::pair{static_cast<pid_t>(std::stol(text.substr(0, open))), parent};
}

// The SVG helpers that descend from this test: children of our inkfold, or
// left to us (as the subreaper) after it ended.
std::vector<pid_t> svgHelpers() {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    auto helper = svgHelperStat(entry.path() / "stat");
    if (!helper) continue;
    std::string parentStat;
    std::getline(std::ifstream("/proc/" + std::to_string(helper->second) + "/stat"), parentStat);
    std::size_t close = parentStat.rfind(") ");
    std::istringstream rest(close == std::string::npos ? "" : parentStat.substr(close + 2));
    char state = 0;
    pid_t grandparent = 0;
    rest >> state >> grandparent;
    if (helper->second == getpid() || grandparent == getpid()) found.push_back(helper->first);
  }
  return found;
}

TEST_F(Hostile, SlowSvgBecomesOneWarning) {
  HttpServer server;
  const std::string good = gradientPng();
  server.server().Get("/slow.svg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(slowSvg(6), "image/svg+xml");
  });
  server.server().Get("/good.png", [good](const httplib::Request&, httplib::Response& res) {
    res.set_content(good, "image/png");
  });
  const std::string page = articlePage({server.url("/slow.svg"), server.url("/good.png")});
  server.server().Get("/article", [page](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });

  Finished f = inkfold({"-LOCAL", "-URL", server.url("/article"), "-SAVE", book("drawing.epub")});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.err, "warning: image " + server.url("/slow.svg") + " skipped: SVG image takes too long to draw\n");
  EXPECT_THAT(left(), ::testing::ElementsAre("drawing.epub"));
}

TEST_F(Hostile, InterruptWhileAnSvgIsDrawnLeavesNoHelper) {
  // Helpers orphaned by inkfold come to this process, where the check finds them.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  HttpServer server;
  server.server().Get("/slow.svg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(slowSvg(50), "image/svg+xml");
  });
  const std::string page = articlePage({server.url("/slow.svg")});
  server.server().Get("/article", [page](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });

  std::vector<pid_t> drawing;
  RunOptions opts;
  opts.interruptWhen = [&drawing] {  // asked again after the interrupt, too
    std::vector<pid_t> now = svgHelpers();
    if (drawing.empty()) drawing = now;
    return !now.empty();
  };
  opts.limit = std::chrono::seconds(60);
  Finished f = inkfold({"-LOCAL", "-URL", server.url("/article"), "-SAVE", books_.string() + "/"}, opts);
  std::vector<pid_t> leftBehind = svgHelpers();
  for (pid_t pid : leftBehind) {  // end and reap them, so a failure leaves nothing either
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);

  EXPECT_EQ(f.status, 130) << f.err;
  EXPECT_EQ(f.err, "error: interrupted\n");
  EXPECT_THAT(left(), ::testing::IsEmpty());
  EXPECT_EQ(drawing.size(), 1u);
  EXPECT_THAT(leftBehind, ::testing::IsEmpty()) << "helpers running or unreaped after inkfold ended";
}

// ---- Saving ----

// Serves one plain article at /article.
class HostileSave : public Hostile {
 protected:
  void SetUp() override {
    Hostile::SetUp();
    server_.server().Get("/article", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(page_, "text/html");
    });
  }
  Finished save(const std::vector<std::string>& extra, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args{"-LOCAL", "-URL", server_.url("/article")};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOptions opts;
    opts.env = env;
    return env.empty() ? inkfold(args, opts) : inkfoldTesting(args, opts);
  }
  const std::string page_ = articlePage({});
  const std::string old_ = "an older book";
  HttpServer server_;
};

TEST_F(HostileSave, FullDiskLeavesNoPartialFile) {
  std::ofstream(book("old.epub")) << old_;
  const std::vector<std::string> full = {"INKFOLD_TEST_DISK_FULL_AFTER=1000"};

  Finished fresh = save({"-SAVE", book("new.epub")}, full);
  EXPECT_EQ(fresh.status, 4);
  EXPECT_THAT(fresh.err, StartsWith("error: saving: write " + books_.string() + "/.inkfold-"));
  EXPECT_THAT(fresh.err, ::testing::EndsWith(".tmp: No space left on device\n"));

  Finished forced = save({"-FORCE", "-SAVE", book("old.epub")}, full);
  EXPECT_EQ(forced.status, 4);
  EXPECT_THAT(forced.err, HasSubstr("No space left on device"));
  EXPECT_EQ(slurp(book("old.epub")), old_);
  EXPECT_THAT(left(), ::testing::ElementsAre("old.epub"));
}

TEST_F(HostileSave, FullTmpfsLeavesNoPartialFile) {
  // 64 KiB of room, 48 KiB of it taken by the older book: a book does not fit.
  if (mount("tmpfs", books_.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here; FullDiskLeavesNoPartialFile covers this with a failing write";
  }
  mounted_ = true;
  const std::string old(48 << 10, 'o');
  std::ofstream(book("old.epub")) << old;

  Finished fresh = save({"-SAVE", book("new.epub")});
  EXPECT_EQ(fresh.status, 4);
  EXPECT_THAT(fresh.err, StartsWith("error: saving: "));
  EXPECT_THAT(fresh.err, HasSubstr("No space left on device"));

  Finished forced = save({"-FORCE", "-SAVE", book("old.epub")});
  EXPECT_EQ(forced.status, 4);
  EXPECT_THAT(forced.err, HasSubstr("No space left on device"));
  EXPECT_EQ(slurp(book("old.epub")), old);
  EXPECT_THAT(left(), ::testing::ElementsAre("old.epub"));
}

TEST_F(HostileSave, UnwritableFolderLeavesTheOldBook) {
  std::ofstream(book("old.epub")) << old_;
  const std::vector<std::string> denied = {"INKFOLD_TEST_DENY_CREATE=1"};

  Finished fresh = save({"-SAVE", book("new.epub")}, denied);
  EXPECT_EQ(fresh.status, 4);
  EXPECT_EQ(fresh.err, "error: saving: createtemp " + book(".inkfold-*.tmp") + ": Permission denied\n");

  Finished forced = save({"-FORCE", "-SAVE", book("old.epub")}, denied);
  EXPECT_EQ(forced.status, 4);
  EXPECT_EQ(forced.err, "error: saving: createtemp " + book(".inkfold-*.tmp") + ": Permission denied\n");
  EXPECT_EQ(slurp(book("old.epub")), old_);
  EXPECT_THAT(left(), ::testing::ElementsAre("old.epub"));

  // The program itself reads no test variable: with the same one set, it saves.
  RunOptions opts;
  opts.env = denied;
  Finished release = inkfold({"-LOCAL", "-URL", server_.url("/article"), "-SAVE", book("new.epub")}, opts);
  EXPECT_EQ(release.status, 0) << release.err;
  EXPECT_THAT(left(), ::testing::ElementsAre("new.epub", "old.epub"));
}

TEST_F(HostileSave, TwoRunsRaceForOnePath) {
  struct Case {
    const char* name;
    std::vector<std::string> save;
    bool force;  // both win, the last rename stays
  };
  const Case cases[] = {
      {"a file", {"-SAVE", book("race.epub")}, false},
      {"a folder", {"-SAVE", books_.string() + "/"}, false},
      {"a file with -FORCE", {"-FORCE", "-SAVE", book("race.epub")}, true},
  };
  // Both runs of a case fetch the page, then both go on to save at the same moment.
  std::vector<std::shared_ptr<Gate>> gates;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    gates.push_back(std::make_shared<Gate>());
    gates.back()->releaseAt(2);
  }
  server_.server().Get(R"(/together/(\d+))", [this, gates](const httplib::Request& req, httplib::Response& res) {
    gates.at(std::stoul(req.matches[1]))->arrive();
    res.set_content(page_, "text/html");
  });
  std::vector<GateOpener> openers;
  for (const auto& gate : gates) openers.push_back(GateOpener{gate});

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-LOCAL", "-URL", server_.url("/together/" + std::to_string(i))};
    args.insert(args.end(), c.save.begin(), c.save.end());
    auto first = std::async(std::launch::async, [&] { return inkfold(args); });
    auto second = std::async(std::launch::async, [&] { return inkfold(args); });
    Finished a = first.get(), b = second.get();
    EXPECT_EQ(gates[i]->arrived(), 2);
    const Finished& winner = a.status == 0 ? a : b;
    const Finished& other = a.status == 0 ? b : a;
    ASSERT_EQ(winner.status, 0) << a.err << b.err;
    ASSERT_THAT(winner.out, ::testing::EndsWith("\n"));
    const std::string path = winner.out.substr(0, winner.out.size() - 1);
    if (c.force) {
      EXPECT_EQ(other.status, 0) << other.err;
      EXPECT_EQ(other.out, winner.out);
    } else {
      EXPECT_EQ(other.status, 5) << other.err;
      EXPECT_EQ(other.err, "error: " + path + " already exists (use -FORCE to overwrite)\n");
    }
    // One whole book, nothing else.
    const std::string saved = slurp(path);
    EXPECT_THAT(saved, StartsWith("PK\x03\x04"));
    EXPECT_EQ(saved.rfind("PK\x05\x06"), saved.size() - 22);  // the archive's end record closes the file
    EXPECT_THAT(left(), ::testing::ElementsAre(fs::path(path).filename().string()));
    fs::remove(path);
  }
}

// ---- Stop signals ----

// The entries of the book at path as "name size" lines, each entry read in
// full (which checks its CRC); empty when the file is missing or no archive.
std::vector<std::string> bookEntries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  auto reader = zip::Reader::Open(bytes);
  if (!reader) return {};
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < reader->Entries().size(); ++i) {
    auto content = reader->Read(i, 64 << 20);
    if (!content) return {};
    lines.push_back(reader->Entries()[i].name + " " + std::to_string(content->size()));
  }
  return lines;
}

// A temporary file of a save in progress holds some of the book already.
bool halfWritten(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".inkfold-") && name.ends_with(".tmp") && fs::file_size(e.path(), ec) > 0) return true;
  }
  return false;
}

// SIGINT, SIGTERM and SIGHUP stop a run before saving, with 128 + the signal's
// number and nothing left behind; while saving they wait for the book, which
// is then whole. A SIGKILL while saving can leave only the temporary file: the
// book's name holds what it held before, and the next run ignores that file.
TEST_F(HostileSave, StopSignalsLeaveTheWholeBookOrNothing) {
  auto gate = std::make_shared<Gate>();
  server_.server().Get("/held", [this, gate](const httplib::Request&, httplib::Response& res) {
    gate->arrive();
    res.set_content(page_, "text/html");
  });
  GateOpener opener{gate};

  const std::string path = book("signal.epub");
  Finished reference = save({"-SAVE", path});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::vector<std::string> whole = bookEntries(path);
  ASSERT_FALSE(whole.empty());
  fs::remove(path);

  enum class Stage { kFetching, kSaving, kSavingOverAnOldBook };
  struct Case {
    const char* name;
    int signal;
    Stage stage;
  };
  std::vector<Case> cases;
  for (auto [signal, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                               {SIGKILL, "SIGKILL"}}) {
    cases.push_back({name, signal, Stage::kFetching});
    cases.push_back({name, signal, Stage::kSaving});
    cases.push_back({name, signal, Stage::kSavingOverAnOldBook});
  }
  for (const Case& c : cases) {
    const bool saving = c.stage != Stage::kFetching;
    const bool force = c.stage == Stage::kSavingOverAnOldBook;
    SCOPED_TRACE(std::string(c.name) + (saving ? force ? " while saving over an old book" : " while saving"
                                                      : " while fetching"));
    if (force) std::ofstream(path) << old_;
    const int arrivedBefore = gate->arrived();
    RunOptions opts;
    opts.signal = c.signal;
    opts.limit = std::chrono::seconds(30);
    if (saving) {
      // The pause only makes room for the signal; nothing waits for it to end.
      opts.env = {"INKFOLD_TEST_SLOW_WRITE_MS=2000"};
      opts.interruptWhen = [this] { return halfWritten(books_); };
    } else {
      opts.interruptWhen = [gate, arrivedBefore] { return gate->arrived() > arrivedBefore; };
    }
    std::vector<std::string> args{"-LOCAL", "-URL", server_.url(saving ? "/article" : "/held"), "-SAVE", path};
    if (force) args.push_back("-FORCE");
    Finished f = saving ? inkfoldTesting(args, opts) : inkfold(args, opts);

    if (c.signal == SIGKILL) {
      EXPECT_EQ(f.status, 128 + SIGKILL);
      if (force) {
        EXPECT_EQ(slurp(path), old_);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
      }
      for (const std::string& name : left()) {
        if (name != "signal.epub") {
          EXPECT_THAT(name, ::testing::MatchesRegex(R"(\.inkfold-.*\.tmp)"));
        }
      }
      // The next run, with the same options, saves the book beside whatever the killed one left.
      args[2] = server_.url("/article");
      Finished next = inkfold(args);
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(bookEntries(path), whole);
    } else if (saving) {
      EXPECT_EQ(f.status, 0) << f.err;
      EXPECT_EQ(f.out, path + "\n");
      EXPECT_EQ(bookEntries(path), whole);
      EXPECT_THAT(left(), ::testing::ElementsAre("signal.epub"));
    } else {
      EXPECT_EQ(f.status, 128 + c.signal);
      EXPECT_EQ(f.err, "error: interrupted\n");
      EXPECT_EQ(f.out, "");
      EXPECT_THAT(left(), ::testing::IsEmpty());
    }
    for (const std::string& name : left()) fs::remove(books_ / name);
  }
}

// A stop signal that the program starts with ignored (nohup ignores SIGHUP)
// stays ignored: the run goes on and saves the book.
TEST_F(HostileSave, IgnoredHangupStaysIgnored) {
  auto gate = std::make_shared<Gate>();
  server_.server().Get("/held", [this, gate](const httplib::Request&, httplib::Response& res) {
    gate->arrive();
    res.set_content(page_, "text/html");
  });
  GateOpener opener{gate};
  RunOptions opts;
  opts.signal = SIGHUP;
  opts.ignored = {SIGHUP};
  // The page is let go as the signal is sent: it arrives long before saving.
  opts.interruptWhen = [gate] {
    if (gate->arrived() == 0) return false;
    gate->open();
    return true;
  };
  Finished f = inkfold({"-LOCAL", "-URL", server_.url("/held"), "-SAVE", book("nohup.epub")}, opts);
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_FALSE(bookEntries(book("nohup.epub")).empty());
  EXPECT_THAT(left(), ::testing::ElementsAre("nohup.epub"));
}

// ---- Pictures against the clock ----

// The article's converted pictures in the book at path (the cover not counted).
std::size_t picturesIn(const std::string& path) {
  std::size_t n = 0;
  for (const std::string& entry : bookEntries(path)) {
    if (entry.starts_with("EPUB/images/") && !entry.starts_with("EPUB/images/cover.")) ++n;
  }
  return n;
}

// Serves `pictures` addresses that trickle a byte a second (a head promising a
// whole picture, then its bytes) and one good picture, on one article page.
class HostileClock : public Hostile {
 protected:
  void SetUp() override {
    Hostile::SetUp();
    server_.server().Get("/good.png", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(good_, "image/png");
    });
  }
  // The article with `slow` trickling pictures, then the good one.
  std::vector<std::string> serveArticle(int slow) {
    std::vector<std::string> slowOnes;
    for (int i = 0; i < slow; ++i) slowOnes.push_back(trickler_.url("/slow/" + std::to_string(i) + ".png"));
    std::vector<std::string> pictures = slowOnes;
    pictures.push_back(server_.url("/good.png"));
    const std::string page = articlePage(pictures);
    server_.server().Get("/article", [page](const httplib::Request&, httplib::Response& res) {
      res.set_content(page, "text/html");
    });
    return slowOnes;
  }
  Finished convert(const std::string& hook) {
    RunOptions opts;
    opts.env = {hook};
    opts.limit = std::chrono::seconds(90);  // without the hook a run would take minutes
    return inkfoldTesting({"-LOCAL", "-URL", server_.url("/article"), "-SAVE", book("clock.epub")}, opts);
  }

  const std::string good_ = gradientPng();
  const std::string head_ = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                            std::to_string(good_.size()) + "\r\n\r\n";
  RawServer trickler_{[this](int fd) { trickle(fd, head_, good_); }};
  HttpServer server_;
};

// When the pictures' time is up, those still coming are warnings and the
// book is made with the others.
TEST_F(HostileClock, PicturesStillComingAtTheDeadlineAreWarnings) {
  const std::vector<std::string> slow = serveArticle(5);
  Finished f = convert("INKFOLD_TEST_PICTURE_DEADLINE_MS=3000");
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, book("clock.epub") + "\n");
  expectMessageKinds(f.err);
  EXPECT_EQ(countOf(f.err, "\n"), slow.size()) << f.err;
  for (const std::string& src : slow) {
    EXPECT_THAT(f.err, HasSubstr("warning: image " + src +
                                 " skipped: not done in the time allowed for the article's pictures\n"));
  }
  EXPECT_EQ(picturesIn(book("clock.epub")), 1u);
  EXPECT_THAT(left(), ::testing::ElementsAre("clock.epub"));
}

// A download that stays under 1 KB/s for the low-speed window is given up;
// the good picture beside it arrives.
TEST_F(HostileClock, TooSlowADownloadIsGivenUp) {
  const std::vector<std::string> slow = serveArticle(1);
  Finished f = convert("INKFOLD_TEST_LOW_SPEED_TIME_S=1");
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(countOf(f.err, "\n"), 1u) << f.err;
  EXPECT_THAT(f.err, StartsWith("warning: image " + slow[0] + " skipped: "));
  EXPECT_THAT(f.err, HasSubstr("too slow"));
  EXPECT_EQ(picturesIn(book("clock.epub")), 1u);
  EXPECT_THAT(left(), ::testing::ElementsAre("clock.epub"));
}

}  // namespace
}  // namespace inkfold::tests
