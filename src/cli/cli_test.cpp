/*
 * Drives the command in-process and checks its exit status, its two output streams and the files
 * it leaves. runWith replaces the conversion with a fake, so flag checks, address parsing, saving
 * and messages are the real ones while the articles are made up. The job handed to the fake is
 * copied out, which lets a test see what the flags became. Further tests call the parsers, the
 * status line and the test hooks directly. The hook tests set environment variables of the whole
 * process and clear them at their end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "cli/flags.h"
#include "cli/input.h"
#include "cli/status.h"
#include "cli/testing/test_hooks.h"
#include "cli/usage.h"
#include "cli/version.h"
#include "core/format.h"
#include "core/testing/temp_folder.h"
#include "save/save.h"

namespace inkfold::cli {
namespace {

namespace fs = std::filesystem;

// The fields from conversions on are filled by the fake conversion, so when a run stops before
// converting they keep their defaults; a default output or hosts then says nothing about the
// flags.
struct Outcome {
  int status;
  std::string out, err;
  int conversions = 0;
  bool gotExists = false;
  pipeline::Job job;
  save::Format output = save::Format::kEpub;
  fetch::Hosts hosts = fetch::Hosts::kPublicOnly;
};

// A conversion that records how it was called and answers with fn.
struct Fake {
  std::function<core::Result<pipeline::Book>(const pipeline::Hooks&)> fn;
};

// The lambda writes into o by reference, which holds because run calls it before returning. The
// default console has no input stream, so -LIST - reads as empty, and it is no terminal, so
// progress is not shown.
Outcome runWith(const std::vector<std::string>& args, Fake fake = {}, const Console& console = {}) {
  Outcome o;
  std::ostringstream out, err;
  core::Context ctx;
  Conversion convert = [&](const core::Context&, const pipeline::Job& job,
                           const pipeline::Hooks& hooks) -> core::Result<pipeline::Book> {
    ++o.conversions;
    // Whether the hook is set, not what it answers: convertAndSave sets it only without -FORCE and
    // for a target whose name depends on the book.
    o.gotExists = static_cast<bool>(hooks.exists);
    o.job = job;
    o.output = job.format;
    o.hosts = job.hosts;
    if (!fake.fn) return core::fail(core::newError("no conversion in this test"));
    return fake.fn(hooks);
  };
  o.status = run(ctx, args, out, err, convert, save::defaultFileSystem(), console);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// report ends its message with two line breaks and the usage text. The expected strings below hold
// the first break themselves, so this adds the second one and the text.
const std::string kReported = "\n" + std::string(kUsage);

TEST(Usage, IsTheFixedText) {
  EXPECT_EQ(kUsage.size(), 1342u);
  EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 32);
}

TEST(Run, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string u = std::string(kUsage);
  // An error of parseFlags is printed as it is, then one line break and the usage; errors found
  // later go through report, which puts "error: " before and a blank line after. In the row with
  // "--" the flags end there, so -SAVE is a leftover argument, named before the missing option
  // because run checks leftovers first.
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

// run looks at the version flag right after help, before leftover arguments and before -SAVE is
// resolved. So "left" and "over" raise no complaint, nor does x.kepub.epub without -KEPUB, which
// fails in the table above.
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
  // An explicit version wins over the build's. Next comes the build's own version unless it is
  // empty or "(devel)", then "dev-" with the first 12 characters of the revision: abcdef0123456789
  // gives dev-abcdef012345. A true last value adds "-dirty", and without a revision "dev" is left.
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
  // The reasons follow the order of checks in parseURL: a leading colon, the scheme, the
  // authority, then the full parse. "http:/x" has a good scheme but no "//" after it, so its
  // authority is empty; the host with a blank passes the first three and fails in url::Parse.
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

// GoogleTest builds a new fixture object for each test, so folder_ is made anew and files have to
// be set up within the test that needs them.
class TempDir : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return folder_.at(rel); }
  static std::string read(const std::string& p) {
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as empty, so a
    // match with non-empty content also shows that the file is there.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  core::testing::TempFolder folder_{"inkfold-cli"};
};

// A book of one article: without a day its file is named from the title alone, and one made of one
// asked for keeps the "N of M articles" note away.
core::Result<pipeline::Book> book(std::string title, std::string bytes) {
  return pipeline::Book{std::move(title), core::bytesSource(std::move(bytes)), "", 1, 1};
}

using RunSave = TempDir;

TEST_F(RunSave, FailuresMapToStatuses) {
  const core::Error fetchErr = core::errorf("%w: %w", {pipeline::ErrFetch, core::newError("example.com took too long to respond")});
  struct Case {
    core::Error e;
    int status;
    std::string err;
  };
  // conversionFailure tests the kinds in turn, and the wrapped errors show that a prefix does not
  // hide them. A cancelled run prints "interrupted" and drops the prefix, while ErrExists gets the
  // -FORCE hint. The last error matches no kind, so its message is printed whole with status 4.
  const Case cases[] = {
      {core::wrap("processing images: ", core::Canceled), 130, "error: interrupted\n"},
      {fetchErr, 1, "error: couldn't fetch the page: example.com took too long to respond\n"},
      {core::makeError<pipeline::LocalError>("example.com"), 2,
       "error: -URL example.com is on this computer or a private network; add -LOCAL to convert it\n"},
      {pipeline::ErrNoContent, 3, "error: " + pipeline::ErrNoContent.message() + "\n"},
      {core::errorf("%s %w", {"/x/t.epub", save::ErrExists}), 5,
       "error: /x/t.epub already exists (use -FORCE to overwrite)\n"},
      {core::wrap("building the book: ", core::newError("zip broke")), 4, "error: building the book: zip broke\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    Fake fake{[&](const pipeline::Hooks&) -> core::Result<pipeline::Book> {
      return core::fail(c.e);
    }};
    // A folder as the target leaves the file name open until there is a title, so no early check
    // ends the run and the fake is reached. The port does not show in the private-network message,
    // whose host comes from the LocalError.
    Outcome o = runWith({"-URL", "http://example.com:8080/a", "-SAVE", path("out/")}, fake);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(RunSave, SavesAndPrintsOnlyThePath) {
  Fake fake{[](const pipeline::Hooks& h) -> core::Result<pipeline::Book> {
    EXPECT_TRUE(h.exists("Crème brûlée", ""));
    h.warn("picture x skipped");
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

  Fake fake{[](const pipeline::Hooks&) { return book("T", "new"); }};
  // -FORCE skips the early check, leaves the exists hook unset, skips the check before writing and
  // asks save::Write to replace the file.
  o = runWith({"-URL", "https://example.com/", "-SAVE", path("old.epub"), "-FORCE"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(o.gotExists);
  EXPECT_EQ(read(path("old.epub")), "new");
}

TEST_F(RunSave, ExistsCallbackReportsTakenNames) {
  // This also makes the books folder, which lets "-SAVE books" without a slash count as a folder;
  // in a later test "notes", which is no folder, is taken as a file name.
  fs::create_directories(path("books/taken.epub"));
  std::ofstream(path("books/title.epub")) << "old";
  Fake fake{[](const pipeline::Hooks& h) -> core::Result<pipeline::Book> {
    INKFOLD_TRY_VOID(h.exists("Title", ""));
    return book("Title", "x");
  }};
  Outcome o = runWith({"-URL", "https://example.com/", "-SAVE", path("books")}, fake);
  EXPECT_EQ(o.status, 5);
  EXPECT_EQ(o.err, "error: " + path("books/title.epub") + " already exists (use -FORCE to overwrite)\n");
  EXPECT_EQ(read(path("books/title.epub")), "old");

  fake.fn = [](const pipeline::Hooks& h) -> core::Result<pipeline::Book> {
    INKFOLD_TRY_VOID(h.exists("Taken", ""));
    return book("Taken", "x");
  };
  o = runWith({"-URL", "https://example.com/", "-SAVE", path("books")}, fake);
  // A folder under the wanted name is not ErrExists: conversionFailure finds no kind for it and
  // returns 4, without "saving: " because the error came from the conversion.
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "error: " + path("books/taken.epub") + " is a folder\n");
}

TEST_F(RunSave, FolderInTheWayAfterConversionIsASavingFailure) {
  fs::create_directories(path("d"));
  // A file target whose name is taken by a folder only after Resolve: make the folder appear during the run.
  Fake fake{[&](const pipeline::Hooks&) {
    // By now the early check in run has passed. The folder is met by the second check, in
    // convertAndSave, whose error goes to savingFailure; that is why this message has "saving: "
    // and the one in the test above has not.
    fs::create_directories(path("d/book.epub"));
    return book("T", "x");
  }};
  Outcome o = runWith({"-URL", "https://example.com/", "-SAVE", path("d/book.epub")}, fake);
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "error: saving: " + path("d/book.epub") + " is a folder\n");
}

TEST_F(RunSave, KepubRenamesWithANote) {
  Fake fake{[](const pipeline::Hooks&) { return book("T", "kepub"); }};
  // Resolve turns My.EPUB into My.kepub.epub and gives the reason as a note, printed before the
  // conversion starts. The saved file and the printed path use the new name.
  Outcome o = runWith({"-URL", "https://example.com/", "-SAVE", path("My.EPUB"), "-KEPUB", "-LOCAL"}, fake);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.output, save::Format::kKepub);
  EXPECT_EQ(o.hosts, fetch::Hosts::kAllowLocal);
  EXPECT_EQ(o.err, "note: saving as My.kepub.epub so Kobo opens it with the KEPUB renderer\n");
  EXPECT_EQ(o.out, path("My.kepub.epub") + "\n");
  EXPECT_EQ(read(path("My.kepub.epub")), "kepub");
}

// Text options take the next argument whatever it looks like; -URL keeps
// every value, the others their last.
TEST(Flags, NewOptionsAndRepeatedAddresses) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> urls;
    std::optional<std::string> list = {}, title = {}, max = {}, cookies = {};
  };
  // In the third row -KEPUB is the title, -3 the maximum and -- the cookie file, so none of them
  // acts as a flag, and the later -LIST wins. parseFlags keeps -MAX as text: "07" stays "07" here
  // and becomes 7 in maxEntries.
  const Case cases[] = {
      {{"-URL", "http://a/", "--URL=http://b/", "-URL", "http://a/"}, {"http://a/", "http://b/", "http://a/"}},
      {{"-LIST", "-"}, {}, "-"},
      {{"-LIST", "one", "-LIST=two", "-TITLE", "-KEPUB", "-MAX", "-3", "-COOKIES", "--"},
       {},
       "two",
       "-KEPUB",
       "-3",
       "--"},
      {{"-TITLE=", "-MAX=07"}, {}, std::nullopt, "", "07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto f = parseFlags(c.args);
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->urls, c.urls);
    EXPECT_EQ(f->list, c.list);
    EXPECT_EQ(f->title, c.title);
    EXPECT_EQ(f->max, c.max);
    EXPECT_EQ(f->cookies, c.cookies);
    EXPECT_FALSE(f->kepub);
    EXPECT_TRUE(f->rest.empty());
  }
  for (const char* name : {"-LIST", "-TITLE", "-MAX", "-COOKIES"}) {
    auto f = parseFlags({"-URL", "http://a/", name});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message(), core::format("flag needs an argument: %s", {name}));
  }
}

TEST(ListLines, SkipsBlanksAndCommentsAndKeepsLineNumbers) {
  auto lines = listLines("\xEF\xBB\xBF# my reading\r\nhttp://a/1\r\n\n   \n  http://b/2  \n#http://c/\n\thttp://d/ # not a comment");
  std::vector<std::pair<int, std::string>> got;
  for (const ListLine& l : lines) got.emplace_back(l.number, l.text);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                     {2, "http://a/1"}, {5, "http://b/2"}, {7, "http://d/ # not a comment"}}));
  EXPECT_TRUE(listLines("").empty());
  EXPECT_TRUE(listLines("\n# only\n\n").empty());
}

using RunJob = TempDir;

// What the flags of a book of several articles turn into, and the usage
// errors they can give.
TEST_F(RunJob, AddressesFromFlagsAndListInOrder) {
  std::ofstream(path("list.txt")) << "# weekend\nhttp://b.example/2\n\nhttps://c.example/3\n";
  Fake fake{[](const pipeline::Hooks&) { return book("T", "x"); }};
  // -LIST stands between the two -URL options, yet its addresses come last, as addressesOf goes
  // through flags.urls before it reads the list. 100 is the largest -MAX allowed.
  Outcome o = runWith({"-URL", "http://a.example/1", "-LIST", path("list.txt"), "-URL", "http://d.example/4", "-TITLE",
                       "Weekend", "-MAX", "100", "-SAVE", path("out/")},
                      fake);
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> got;
  for (const url::URL& u : o.job.addresses) got.push_back(u.Href());
  EXPECT_EQ(got, (std::vector<std::string>{"http://a.example/1", "http://d.example/4", "http://b.example/2",
                                           "https://c.example/3"}));
  EXPECT_EQ(o.job.title, "Weekend");
  EXPECT_EQ(o.job.max, 100u);
  EXPECT_EQ(o.job.cookies, nullptr);

  std::istringstream in("http://e.example/5\n#x\nhttp://f.example/6\n");
  // The first run saved t.epub in the same folder, so without -FORCE the check before writing
  // would end this one with status 5.
  o = runWith({"-LIST", "-", "-SAVE", path("out/"), "-FORCE"}, fake, Console{&in, false});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(o.job.addresses.size(), 2u);
  EXPECT_EQ(o.job.addresses[1].Href(), "http://f.example/6");
  EXPECT_EQ(o.job.max, pipeline::kDefaultMax);
  EXPECT_EQ(o.job.title, "");
}

TEST_F(RunJob, BadListMaxOrCookiesAreUsageErrors) {
  std::ofstream(path("bad.txt")) << "http://a.example/\n\nftp://b.example/\n";
  std::ofstream(path("empty.txt")) << "# nothing yet\n";
  std::ofstream(path("cookies.txt")) << "example.com\tFALSE\t/\n";
  fs::create_directories(path("folder"));
  const std::string maxErr = "error: -MAX must be a whole number from 1 to 100\n" + kReported;
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  const Case cases[] = {
      {{"-MAX", "0"}, maxErr},
      {{"-MAX", "101"}, maxErr},
      {{"-MAX", "-1"}, maxErr},
      {{"-MAX", "ten"}, maxErr},
      {{"-MAX", "5.0"}, maxErr},
      {{"-MAX", " 5"}, maxErr},
      {{"-MAX", ""}, maxErr},
      {{"-MAX", "99999999999999999999999"}, maxErr},
      {{"-LIST", path("missing.txt")},
       "error: -LIST \"" + path("missing.txt") + "\": No such file or directory\n" + kReported},
      {{"-LIST", path("folder")}, "error: -LIST \"" + path("folder") + "\": Is a directory\n" + kReported},
      {{"-LIST", path("bad.txt")},
       "error: -LIST \"" + path("bad.txt") + "\" line 3: \"ftp://b.example/\": must start with http:// or https://\n" +
           kReported},
      {{"-COOKIES", path("missing.txt")},
       "error: -COOKIES \"" + path("missing.txt") + "\": No such file or directory\n" + kReported},
      {{"-COOKIES", path("cookies.txt")},
       "error: -COOKIES \"" + path("cookies.txt") +
           "\": bad cookie file: line 1: expected 7 tab-separated fields, found 3\n" + kReported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.extra));
    std::vector<std::string> args{"-URL", "http://a.example/", "-SAVE", path("out/")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Outcome o = runWith(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.conversions, 0);
  }
  // A list without addresses is an error only when no -URL gave one, so this run leaves -URL out.
  Outcome o = runWith({"-LIST", path("empty.txt"), "-SAVE", path("out/")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "error: -LIST \"" + path("empty.txt") + "\" holds no address\n" + kReported);
  o = runWith({"-LIST", "-", "-SAVE", path("out/")});
  EXPECT_EQ(o.status, 2) << "standard input with nothing on it";
  EXPECT_EQ(o.conversions, 0);
}

TEST_F(RunJob, CookieFileIsReadOnceAndLeftAsItWas) {
  const std::string text = "# Netscape HTTP Cookie File\n.example.com\tTRUE\t/\tFALSE\t0\tsession\tabc\n";
  std::ofstream(path("cookies.txt")) << text;
  Fake fake{[](const pipeline::Hooks&) { return book("T", "x"); }};
  Outcome o = runWith({"-URL", "http://a.example/", "-COOKIES", path("cookies.txt"), "-SAVE", path("out/")}, fake);
  ASSERT_EQ(o.status, 0) << o.err;
  // The copied job shares ownership of the jar, so it can be read after run has returned.
  ASSERT_NE(o.job.cookies, nullptr);
  ASSERT_EQ(o.job.cookies->cookies().size(), 1u);
  EXPECT_EQ(o.job.cookies->cookies()[0].value, "abc");
  EXPECT_EQ(read(path("cookies.txt")), text);
}

// A book of several articles: named with its day, the note when some
// articles failed, and the first failure's status when none was made.
TEST_F(RunJob, SeveralArticlesSaveWithTheirDayAndANote) {
  Fake fake{[](const pipeline::Hooks& h) -> core::Result<pipeline::Book> {
    INKFOLD_TRY_VOID(h.exists("Reading list", "2026-12-16"));
    h.warn("http://b.example/ skipped: couldn't fetch the page");
    return pipeline::Book{"Reading list", core::bytesSource("BOOK"), "2026-12-16", 3, 4};
  }};
  Outcome o = runWith({"-URL", "http://a.example/", "-URL", "http://b.example/", "-SAVE", path("books/")}, fake);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string want = path("books/reading-list-2026-12-16.epub");
  EXPECT_EQ(o.out, want + "\n");
  EXPECT_EQ(o.err, "warning: http://b.example/ skipped: couldn't fetch the page\nnote: 3 of 4 articles\n");
  EXPECT_EQ(read(want), "BOOK");

  // The same fake leads to the same name, now taken. The hook's error returns before h.warn is
  // reached, so standard error holds the error line alone.
  o = runWith({"-URL", "http://a.example/", "-URL", "http://b.example/", "-SAVE", path("books/")}, fake);
  EXPECT_EQ(o.status, 5);
  EXPECT_EQ(o.err, "error: " + want + " already exists (use -FORCE to overwrite)\n");

  fake.fn = [](const pipeline::Hooks&) -> core::Result<pipeline::Book> {
    return core::fail(core::errorf("%w: %s", {pipeline::ErrFeed, "XML syntax error on line 1"}));
  };
  o = runWith({"-URL", "http://a.example/feed", "-SAVE", path("books/")}, fake);
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err, "error: couldn't read the feed: XML syntax error on line 1\n");
}

// A file named without the book's extension takes the day of a book of
// several articles, so a book of one article under the plain name does not
// block it, while one of the same day does.
TEST_F(RunJob, AFileNamedWithoutExtensionTakesTheDay) {
  // fixedName compares the path without a day, notes.epub, with the path for a day,
  // notes-0000-00-00.epub. They differ, so run skips the early check and this file does not stop
  // it.
  std::ofstream(path("notes.epub")) << "one article";
  Fake fake{[](const pipeline::Hooks& h) -> core::Result<pipeline::Book> {
    INKFOLD_TRY_VOID(h.exists("Reading list", "2026-12-16"));
    return pipeline::Book{"Reading list", core::bytesSource("BOOK"), "2026-12-16", 2, 2};
  }};
  Outcome o = runWith({"-URL", "http://a.example/", "-URL", "http://b.example/", "-SAVE", path("notes")}, fake);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, path("notes-2026-12-16.epub") + "\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(read(path("notes.epub")), "one article");

  o = runWith({"-URL", "http://a.example/", "-URL", "http://b.example/", "-SAVE", path("notes")}, fake);
  EXPECT_EQ(o.status, 5);
  EXPECT_EQ(o.err, "error: " + path("notes-2026-12-16.epub") + " already exists (use -FORCE to overwrite)\n");
}

// The run hands the conversion's progress to standard error only when it is
// a terminal, and clears the line before the note that ends the run.
TEST_F(RunJob, ProgressReachesATerminalOnly) {
  Fake fake{[](const pipeline::Hooks& h) -> core::Result<pipeline::Book> {
    h.progress(1, 2, "First story");
    h.warn("http://b.example/ skipped: gone");
    h.progress(2, 2, "http://b.example/");
    return pipeline::Book{"Reading list", core::bytesSource("BOOK"), "2026-12-16", 1, 2};
  }};
  const std::string clear(kClearLine);
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    // Both rounds save under the same name, so the second needs -FORCE.
    Outcome o = runWith({"-URL", "http://a.example/", "-URL", "http://b.example/", "-SAVE", path("books/"), "-FORCE"},
                        fake, Console{nullptr, terminal});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string lines = "warning: http://b.example/ skipped: gone\n";
    // Each progress line starts with a clearing, and one precedes the warning because progress is
    // on show. The last clearing comes from err.Clear() after the conversion, so the note adds
    // none of its own.
    if (terminal) {
      EXPECT_EQ(o.err, clear + "[1/2] First story" + clear + lines + clear + "[2/2] http://b.example/" + clear +
                           "note: 1 of 2 articles\n");
    } else {
      EXPECT_EQ(o.err, lines + "note: 1 of 2 articles\n");
    }
  }
}

// On a terminal the progress line is drawn in place and cleared before any
// other line and at the end; elsewhere nothing of it is written.
TEST(StatusLine, ProgressOnlyOnATerminalAndClearedBeforeLines) {
  const std::string clear(kClearLine);
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    std::ostringstream err;
    {
      // The inner block ends the object's life before err is read, since its destructor clears the
      // last progress line.
      StatusLine line(err, terminal);
      line.Progress(1, 3, "First");
      line.Progress(2, 3, "Second");
      line.Line("warning: third skipped");
      // No progress line is on show after the first warning, so this one is written without a
      // clearing.
      line.Line("warning: again");
      line.Progress(3, 3, "Fourth");
    }
    if (terminal) {
      EXPECT_EQ(err.str(), clear + "[1/3] First" + clear + "[2/3] Second" + clear + "warning: third skipped\n" +
                               "warning: again\n" + clear + "[3/3] Fourth" + clear);
    } else {
      EXPECT_EQ(err.str(), "warning: third skipped\nwarning: again\n");
    }
  }
}

TEST(StatusLine, TitlesAreCutAndControlsBlanked) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  };
  // The limit counts characters, not bytes, and the ellipsis is one of them: with 8, "A little
  // longer" keeps 7 and adds the ellipsis, and each two-byte Cyrillic letter counts once. A
  // control character or a byte that is not valid UTF-8 becomes one blank, so \xff between two
  // blanks gives three.
  const Case cases[] = {
      {"Short", 10, "Short"},
      {"Exactly ten", 11, "Exactly ten"},
      {"A little longer", 8, "A littl\u2026"},
      {"Crème brûlée à la maison", 10, "Crème brû\u2026"},
      {"Москва весной", 7, "Москва\u2026"},
      {"tab\there\x1b[2J", 40, "tab here [2J"},
      {"bad \xff byte", 40, "bad   byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortTitle(c.in, c.max), c.want) << c.in;
}

// Lines written from several threads at once come out whole.
TEST(StatusLine, LinesFromThreadsDoNotInterleave) {
  std::ostringstream err;
  {
    StatusLine line(err, true);
    std::vector<std::thread> threads;
    // Each thread writes its own letter, small in warnings and capital in titles, so a mixture
    // within one line shows up below.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&line, t] {
        for (int i = 0; i < 50; ++i) {
          line.Line("warning: " + std::string(200, static_cast<char>('a' + t)));
          line.Progress(static_cast<std::size_t>(i), 50, std::string(30, static_cast<char>('A' + t)));
        }
      });
    }
    // The threads hold a reference to line, so they have to end before the block destroys it.
    for (std::thread& th : threads) th.join();
  }
  std::istringstream lines(err.str());
  std::string l;
  int count = 0;
  while (std::getline(lines, l)) {
    // What follows the last clearing; the cleared progress line at the end leaves nothing.
    std::size_t cleared = l.rfind(kClearLine);
    // Progress text has no line break, so it shares a line of output with the warning after it;
    // cutting after the last clearing leaves the warning alone.
    std::string rest = cleared == std::string::npos ? l : l.substr(cleared + kClearLine.size());
    // The end of the stream is asked for too, so an empty line in the middle still fails the check
    // below.
    if (rest.empty() && lines.eof()) break;
    ASSERT_EQ(rest.rfind("warning: ", 0), 0u) << l;
    std::string body = rest.substr(9);
    ASSERT_EQ(body.size(), 200u) << l;
    EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos) << l;
    ++count;
  }
  // 4 threads times 50 warnings.
  EXPECT_EQ(count, 200);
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
  // 60000 is the largest time taken and 60001 is refused; 0 is refused as a time but accepted as
  // the disk limit. A minus sign, a blank, an exponent or a number too large for 64 bits leaves
  // its hook off, and in these rows only "1" turns deny on.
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
  // A null value removes the variable, while "" sets it to empty text. Each round goes through all
  // four names, which keeps the previous row's values out.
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
  // The environment belongs to the process, so values left here would reach later tests that read
  // the hooks.
  for (const char* name : names) unsetenv(name);
}

// The pictures' hooks: milliseconds up to the fixed 3 minutes, seconds up to the fixed 30.
TEST(TestHooks, PictureTimesOnlyShorten) {
  struct Case {
    const char* deadline;
    const char* lowSpeed;
    std::optional<std::int64_t> wantDeadlineMs, wantLowSpeedS;
  };
  // Each limit is itself accepted and refused one past it: 180000 ms is 3 minutes, and 30 is in
  // seconds. Zero, a unit after the number and a leading blank leave the hook off.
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
  // The values are set straight on the struct, so the "longer" row can hold times that
  // readTestHooks refuses; shortenWaits has to keep the program's own 60 s, 3 minutes and 30 s
  // there.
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
    // Starting from the defaults in each round keeps a time shortened by one row out of the next.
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
