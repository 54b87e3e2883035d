#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/testing/test_hooks.h"
#include "cli/usage.h"
#include "cli/version.h"
#include "core/format.h"
#include "core/testing/temp_folder.h"
#include "save/save.h"

namespace inkfold::cli {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
  int conversions = 0;
  bool gotExists = false;
  save::Format output = save::Format::kEpub;
  fetch::Hosts hosts = fetch::Hosts::kPublicOnly;
};

// A conversion that records how it was called and answers with fn.
struct Fake {
  std::function<core::Result<pipeline::Book>(const pipeline::ExistsFn&, const pipeline::WarnFn&)> fn;
};

Outcome runWith(const std::vector<std::string>& args, Fake fake = {}) {
  Outcome o;
  std::ostringstream out, err;
  core::Context ctx;
  Conversion convert = [&](const core::Context&, const url::URL&, const pipeline::ExistsFn& exists,
                           const pipeline::WarnFn& warn, save::Format output,
                           fetch::Hosts hosts) -> core::Result<pipeline::Book> {
    ++o.conversions;
    o.gotExists = static_cast<bool>(exists);
    o.output = output;
    o.hosts = hosts;
    if (!fake.fn) return core::fail(core::newError("no conversion in this test"));
    return fake.fn(exists, warn);
  };
  o.status = run(ctx, args, out, err, convert);
  o.out = out.str();
  o.err = err.str();
  return o;
}

const std::string kReported = "\n" + std::string(kUsage);

TEST(Usage, IsTheFixedText) {
  EXPECT_EQ(kUsage.size(), 957u);
  EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 23);
}

TEST(Run, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string u = std::string(kUsage);
  const Case cases[] = {
      {{}, 2, "error: -URL is required\n" + kReported},
      {{"-URL", "http://example.com/"}, 2, "error: -SAVE is required\n" + kReported},
      {{"-URL", "ftp://x/", "-SAVE", "b/"}, 2,
       "error: -URL \"ftp://x/\": must start with http:// or https://\n" + kReported},
      {{"-URL", "http://", "-SAVE", "b/"}, 2, "error: -URL \"http://\": missing host name\n" + kReported},
      {{"-URL", "http://[::1/", "-SAVE", "b/"}, 2, "error: -URL \"http://[::1/\": not a valid URL\n" + kReported},
      {{"-URL", "http://a/", "-SAVE", "b/", "extra"}, 2, "error: unexpected argument \"extra\"\n" + kReported},
      {{"-URL", "http://a/", "-SAVE", "b/", "-", "x"}, 2, "error: unexpected argument \"-\"\n" + kReported},
      {{"-URL", "http://a/", "--", "-SAVE", "b/"}, 2, "error: unexpected argument \"-SAVE\"\n" + kReported},
      {{"-KEPUB=yes"}, 2, "invalid boolean value \"yes\" for -KEPUB: parse error\n" + u},
      {{"-NOPE"}, 2, "flag provided but not defined: -NOPE\n" + u},
      {{"---URL"}, 2, "bad flag syntax: ---URL\n" + u},
      {{"-=x"}, 2, "bad flag syntax: -=x\n" + u},
      {{"-URL"}, 2, "flag needs an argument: -URL\n" + u},
      {{"-url", "http://a/"}, 2, "flag provided but not defined: -url\n" + u},
      {{"-h"}, 0, u},
      {{"--help"}, 0, u},
      {{"-URL", "http://a/", "-SAVE", "x.kepub.epub"}, 2,
       "error: -SAVE: x.kepub.epub: a .kepub.epub file needs -KEPUB (or use a .epub filename)\n" + kReported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome o = runWith(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.conversions, 0);
  }
}

TEST(Run, VersionWinsOverEverythingElse) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-VERSION"}, {"--VERSION=true", "left", "over"}, {"-SAVE", "x.kepub.epub", "-VERSION"}}) {
    Outcome o = runWith(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "inkfold " + versionString() + "\n");
    EXPECT_EQ(o.err, "");
  }
}

TEST(Version, FallsBackToBuildMetadata) {
  struct Case {
    std::string version;
    BuildInfo info;
    std::string want;
  };
  const Case cases[] = {
      {"v1.2.0", {true, "x", "abc", true}, "v1.2.0"},
      {"", {}, "unknown"},
      {"", {true, "v9", "abcdef0123456789", false}, "v9"},
      {"", {true, "(devel)", "abcdef0123456789", false}, "dev-abcdef012345"},
      {"", {true, "", "abc", true}, "dev-abc-dirty"},
      {"", {true, "", "", false}, "dev"},
  };
  for (const auto& c : cases) EXPECT_EQ(versionFrom(c.version, c.info), c.want);
}

TEST(ParseURL, AcceptsHttpAnyCase) {
  for (std::string_view ok : {"http://example.com/a", "HTTPS://Example.COM", "https://[2001:db8::1]:8443/x"}) {
    EXPECT_TRUE(parseURL(ok)) << ok;
  }
  struct Case {
    std::string in, reason;
  };
  const Case bad[] = {
      {"example.com/page", "must start with http:// or https://"},
      {"mailto:a@b.c", "must start with http:// or https://"},
      // The scheme must open the text: the URL parser's own skipping of blanks and tabs does not apply.
      {" http://example.com/", "must start with http:// or https://"},
      {"ht\ttp://example.com/", "must start with http:// or https://"},
      {"https://", "missing host name"},
      {"http:/x", "missing host name"},
      {"://x", "not a valid URL"},
      {"http://exa mple.com/", "not a valid URL"},
  };
  for (const auto& c : bad) {
    auto r = parseURL(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.reason) << c.in;
  }
}

class TempDir : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return folder_.at(rel); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  core::testing::TempFolder folder_{"inkfold-cli"};
};

core::Result<pipeline::Book> book(std::string title, std::string bytes) {
  return pipeline::Book{std::move(title), core::bytesSource(std::move(bytes))};
}

using RunSave = TempDir;

TEST_F(RunSave, FailuresMapToStatuses) {
  const core::Error fetchErr = core::errorf("%w: %w", {pipeline::ErrFetch, core::newError("example.com took too long to respond")});
  struct Case {
    core::Error e;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {core::wrap("processing images: ", core::Canceled), 130, "error: interrupted\n"},
      {fetchErr, 1, "error: couldn't fetch the page: example.com took too long to respond\n"},
      {core::errorf("%w: %s", {pipeline::ErrLocal, "example.com"}), 2,
       "error: -URL example.com is on this computer or a private network; add -LOCAL to convert it\n"},
      {pipeline::ErrNoContent, 3, "error: " + pipeline::ErrNoContent.message() + "\n"},
      {core::errorf("%s %w", {"/x/t.epub", save::ErrExists}), 5,
       "error: /x/t.epub already exists (use -FORCE to overwrite)\n"},
      {core::wrap("building the book: ", core::newError("zip broke")), 4, "error: building the book: zip broke\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    Fake fake{[&](const pipeline::ExistsFn&, const pipeline::WarnFn&) -> core::Result<pipeline::Book> {
      return core::fail(c.e);
    }};
    Outcome o = runWith({"-URL", "http://example.com:8080/a", "-SAVE", path("out/")}, fake);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(RunSave, SavesAndPrintsOnlyThePath) {
  Fake fake{[](const pipeline::ExistsFn& exists, const pipeline::WarnFn& warn) -> core::Result<pipeline::Book> {
    EXPECT_TRUE(exists("Crème brûlée"));
    warn("picture x skipped");
    return book("Crème brûlée", "EPUB BYTES");
  }};
  Outcome o = runWith({"-URL", "https://example.com/a", "-SAVE", path("books/")}, fake);
  ASSERT_EQ(o.status, 0) << o.err;
  std::string want = path("books/creme-brulee.epub");
  EXPECT_EQ(o.out, want + "\n");
  EXPECT_EQ(o.err, "warning: picture x skipped\n");
  EXPECT_EQ(read(want), "EPUB BYTES");
}

TEST_F(RunSave, ExistingFileTargetStopsBeforeConverting) {
  std::ofstream(path("old.epub")) << "old";
  Outcome o = runWith({"-URL", "https://example.com/", "-SAVE", path("old.epub")});
  EXPECT_EQ(o.status, 5);
  EXPECT_EQ(o.err, "error: " + path("old.epub") + " already exists (use -FORCE to overwrite)\n");
  EXPECT_EQ(o.conversions, 0);

  Fake fake{[](const pipeline::ExistsFn&, const pipeline::WarnFn&) { return book("T", "new"); }};
  o = runWith({"-URL", "https://example.com/", "-SAVE", path("old.epub"), "-FORCE"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(o.gotExists);
  EXPECT_EQ(read(path("old.epub")), "new");
}

TEST_F(RunSave, ExistsCallbackReportsTakenNames) {
  fs::create_directories(path("books/taken.epub"));
  std::ofstream(path("books/title.epub")) << "old";
  Fake fake{[](const pipeline::ExistsFn& exists, const pipeline::WarnFn&) -> core::Result<pipeline::Book> {
    INKFOLD_TRY_VOID(exists("Title"));
    return book("Title", "x");
  }};
  Outcome o = runWith({"-URL", "https://example.com/", "-SAVE", path("books")}, fake);
  EXPECT_EQ(o.status, 5);
  EXPECT_EQ(o.err, "error: " + path("books/title.epub") + " already exists (use -FORCE to overwrite)\n");
  EXPECT_EQ(read(path("books/title.epub")), "old");

  fake.fn = [](const pipeline::ExistsFn& exists, const pipeline::WarnFn&) -> core::Result<pipeline::Book> {
    INKFOLD_TRY_VOID(exists("Taken"));
    return book("Taken", "x");
  };
  o = runWith({"-URL", "https://example.com/", "-SAVE", path("books")}, fake);
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "error: " + path("books/taken.epub") + " is a folder\n");
}

TEST_F(RunSave, FolderInTheWayAfterConversionIsASavingFailure) {
  fs::create_directories(path("d"));
  // A file target whose name is taken by a folder only after Resolve: make the folder appear during the run.
  Fake fake{[&](const pipeline::ExistsFn&, const pipeline::WarnFn&) {
    fs::create_directories(path("d/book.epub"));
    return book("T", "x");
  }};
  Outcome o = runWith({"-URL", "https://example.com/", "-SAVE", path("d/book.epub")}, fake);
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "error: saving: " + path("d/book.epub") + " is a folder\n");
}

TEST_F(RunSave, KepubRenamesWithANote) {
  Fake fake{[](const pipeline::ExistsFn&, const pipeline::WarnFn&) { return book("T", "kepub"); }};
  Outcome o = runWith({"-URL", "https://example.com/", "-SAVE", path("My.EPUB"), "-KEPUB", "-LOCAL"}, fake);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.output, save::Format::kKepub);
  EXPECT_EQ(o.hosts, fetch::Hosts::kAllowLocal);
  EXPECT_EQ(o.err, "note: saving as My.kepub.epub so Kobo opens it with the KEPUB renderer\n");
  EXPECT_EQ(o.out, path("My.kepub.epub") + "\n");
  EXPECT_EQ(read(path("My.kepub.epub")), "kepub");
}

// The hooks take only plain decimal numbers in range; anything else leaves them off.
TEST(TestHooks, OnlyShortenOrInjectFailures) {
  struct Case {
    const char* timeout;
    const char* diskFull;
    const char* deny;
    const char* slow;
    std::optional<std::int64_t> wantTimeoutMs, wantDiskFull;
    bool wantDeny;
    std::optional<std::int64_t> wantSlowMs;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, std::nullopt, std::nullopt, false, std::nullopt},
      {"300", "0", "1", "1", 300, 0, true, 1},
      {"60000", "4096", "0", "60000", 60'000, 4096, false, 60'000},
      {"60001", "-1", "yes", "60001", std::nullopt, std::nullopt, false, std::nullopt},
      {"0", " 5", "1 ", "0", std::nullopt, std::nullopt, false, std::nullopt},
      {"1e3", "99999999999999999999", "", "-5", std::nullopt, std::nullopt, false, std::nullopt},
  };
  const char* const names[] = {"INKFOLD_TEST_REQUEST_TIMEOUT_MS", "INKFOLD_TEST_DISK_FULL_AFTER",
                               "INKFOLD_TEST_DENY_CREATE", "INKFOLD_TEST_SLOW_WRITE_MS"};
  auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout ? c.timeout : "unset");
    set(names[0], c.timeout);
    set(names[1], c.diskFull);
    set(names[2], c.deny);
    set(names[3], c.slow);
    TestHooks hooks = readTestHooks();
    std::optional<std::int64_t> timeout, slow;
    if (hooks.requestTimeout) timeout = hooks.requestTimeout->count();
    if (hooks.slowWrite) slow = hooks.slowWrite->count();
    EXPECT_EQ(timeout, c.wantTimeoutMs);
    EXPECT_EQ(hooks.diskFullAfter, c.wantDiskFull);
    EXPECT_EQ(hooks.denyCreate, c.wantDeny);
    EXPECT_EQ(slow, c.wantSlowMs);
  }
  for (const char* name : names) unsetenv(name);
}

// The pictures' hooks: milliseconds up to the fixed 3 minutes, seconds up to the fixed 30.
TEST(TestHooks, PictureTimesOnlyShorten) {
  struct Case {
    const char* deadline;
    const char* lowSpeed;
    std::optional<std::int64_t> wantDeadlineMs, wantLowSpeedS;
  };
  const Case cases[] = {
      {nullptr, nullptr, std::nullopt, std::nullopt},
      {"1", "1", 1, 1},
      {"180000", "30", 180'000, 30},
      {"180001", "31", std::nullopt, std::nullopt},
      {"0", "0", std::nullopt, std::nullopt},
      {"2s", " 5", std::nullopt, std::nullopt},
  };
  const char* const names[] = {"INKFOLD_TEST_PICTURE_DEADLINE_MS", "INKFOLD_TEST_LOW_SPEED_TIME_S"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline ? c.deadline : "unset");
    const char* values[] = {c.deadline, c.lowSpeed};
    for (int i = 0; i < 2; ++i) {
      if (values[i] == nullptr) {
        unsetenv(names[i]);
      } else {
        setenv(names[i], values[i], 1);
      }
    }
    TestHooks hooks = readTestHooks();
    std::optional<std::int64_t> deadline, lowSpeed;
    if (hooks.pictureTime) deadline = hooks.pictureTime->count();
    if (hooks.lowSpeedTime) lowSpeed = hooks.lowSpeedTime->count();
    EXPECT_EQ(deadline, c.wantDeadlineMs);
    EXPECT_EQ(lowSpeed, c.wantLowSpeedS);
  }
  for (const char* name : names) unsetenv(name);
}

TEST(TestHooks, OnlyShortenTheProgramsTimeouts) {
  using std::chrono::milliseconds, std::chrono::seconds;
  struct Case {
    const char* name;
    std::optional<milliseconds> request, pictures;
    std::optional<seconds> lowSpeed;
    milliseconds wantRequest, wantPictures;
    seconds wantLowSpeed;
  } cases[] = {
      {"none", {}, {}, {}, milliseconds(60'000), milliseconds(180'000), seconds(30)},
      {"shorter", milliseconds(300), milliseconds(1500), seconds(2), milliseconds(300), milliseconds(1500),
       seconds(2)},
      {"longer", milliseconds(90'000), milliseconds(600'000), seconds(31), milliseconds(60'000),
       milliseconds(180'000), seconds(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHooks hooks;
    hooks.requestTimeout = c.request;
    hooks.pictureTime = c.pictures;
    hooks.lowSpeedTime = c.lowSpeed;
    env::Env e = env::Default();
    shortenWaits(hooks, e);
    EXPECT_EQ(e.timeouts.request, c.wantRequest);
    EXPECT_EQ(e.timeouts.connect, env::Default().timeouts.connect);
    EXPECT_EQ(e.timeouts.pictures, c.wantPictures);
    EXPECT_EQ(e.timeouts.lowSpeed, c.wantLowSpeed);
  }
}

}  // namespace
}  // namespace inkfold::cli
