/*
 * Exercises path cleaning, Resolve, Slug, CheckExists and Write on real files in temporary
 * folders, comparing exact names, messages, modes and folder listings. Most tests walk a table of
 * cases, with SCOPED_TRACE naming the case that failed. The Resolve tests share a fixture that
 * swaps the process's working folder and HOME, so they depend on its set-up and tear-down. The
 * Write tests put FaultyFileSystem between Write and the real file system: it makes one chosen
 * operation fail, records the attempts to give the book its name, and runs a hook just before each
 * attempt. Listing the folder afterwards shows whether a temporary file was left over.
 */
#include "save/save.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "core/testing/temp_folder.h"
#include "save/paths.h"

namespace inkfold::save {
namespace {

namespace fs = std::filesystem;

using core::testing::TempFolder;

// Replaces whatever bytes path held; binary mode keeps them exact. The stream is closed on return,
// so a following read sees the complete content.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened gives nullopt, while an empty file gives an empty string. The tests
// on what a name shows rely on that difference: an empty placeholder under the book's name must
// not pass for a free name.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  // For an empty file this insertion copies nothing and sets the fail bit on buf, yet str() still
  // returns the empty string, so no extra check is needed.
  buf << in.rdbuf();
  return buf.str();
}

// Uses lstat, not stat, so a symbolic link counts as present even when its target is missing.
bool present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Lists hidden names too, so a leftover ".inkfold-*.tmp" makes a comparison with the expected set
// fail. A folder that cannot be opened gives an empty set instead of an exception, which means a
// missing folder and an empty one look the same here.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// --- paths -----------------------------------------------------------------

TEST(Paths, CleanAndParent) {
  // The two functions treat the text differently. cleanPath folds "." , ".." and repeated slashes,
  // drops a ".." above the root ("/../..//x" gives "/x") but keeps one that leaves a relative path
  // ("a/../../b" gives "../b"). parentFolder cuts the last name off the text as it stands, after
  // dropping trailing slashes: "//a//b//c" gives "//a//b", not "/a/b".
  struct Case {
    const char* in;
    const char* clean;
    const char* parent;
  } cases[] = {
      {"", ".", "."},
      {"/", "/", "/"},
      {"a", "a", "."},
      {"/a/b/", "/a/b", "/a"},
      {"//a//b//c", "/a/b/c", "//a//b"},
      {"/a/./b/../c/.", "/a/c", "/a/./b/../c"},
      {"/../..//x", "/x", "/../.."},
      {"a/../../b", "../b", "a/../.."},
      {"./", ".", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.clean);
    EXPECT_EQ(parentFolder(c.in), c.parent);
  }
}

// --- Resolve ---------------------------------------------------------------

// Runs in a fresh folder that is also the working folder, with $HOME set to
// its "home" subfolder; both are restored afterwards.
class ResolveTest : public testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    oldCwd_ = fs::current_path(ec);
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    // Read back after the chdir instead of taken from tmp_, because the system may report the
    // folder under another name when a symbolic link leads to it. Expected paths must start with
    // the spelling the working folder reports.
    base_ = fs::current_path(ec).string();
    // Stays nullopt when HOME was not set, so that TearDown can tell an unset variable from an
    // empty one.
    if (const char* home = std::getenv("HOME")) oldHome_ = home;
    fs::create_directory(tmp_.at("home"), ec);
    // A folder whose name ends like a book: it lets the Targets test prove that an existing folder
    // wins over the extension.
    fs::create_directory(tmp_.at("shelf.epub"), ec);
    // The link's text is the relative "home", which the system resolves from the folder that holds
    // the link, so "linked" leads to the folder made above.
    fs::create_directory_symlink("home", tmp_.at("linked"), ec);
    ::setenv("HOME", (base_ + "/home").c_str(), 1);
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time tmp_ goes away. It also puts HOME back after a test that unset it.
  void TearDown() override {
    if (oldHome_) {
      ::setenv("HOME", oldHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    std::error_code ec;
    fs::current_path(oldCwd_, ec);
  }
  // Joins without cleaning, so rel must already be in clean form to match a resolved path. The
  // case with "../up.epub" calls cleanPath itself for that reason.
  std::string at(const std::string& rel) const { return base_ + "/" + rel; }

  TempFolder tmp_;
  fs::path oldCwd_;
  std::string base_;
  std::optional<std::string> oldHome_;
};

TEST_F(ResolveTest, Targets) {
  auto noteFor = [&](const std::string& name) { return "saving as " + name + " so Kobo opens it with the KEPUB renderer"; };
  // Exactly one of file and dir is non-empty in each case, and Known() is checked against file.
  // ext is filled for folder mode alone: it stays empty for a fixed file even where Resolve added
  // the extension, as with "notes.txt".
  struct Case {
    std::string path;
    Format format;
    std::string file, dir, ext, note;
  };
  // Extensions are matched without regard to case, and the user's spelling is kept when nothing
  // has to change. "My Book.EPUB" stays so for EPUB, but for KEPUB its last five characters give
  // way to ".kepub.epub" and a note is set. "new/deeper/" does not exist, so the trailing slash
  // alone selects folder mode. "~user.epub" is an ordinary name, because "~" stands for the home
  // folder when it is alone or followed by a slash.
  const std::vector<Case> cases = {
      {"books/", Format::kEpub, "", at("books"), ".epub", ""},
      {"books/", Format::kKepub, "", at("books"), ".kepub.epub", ""},
      {"new/deeper/", Format::kEpub, "", at("new/deeper"), ".epub", ""},
      {"shelf.epub", Format::kEpub, "", at("shelf.epub"), ".epub", ""},
      {"linked", Format::kKepub, "", at("linked"), ".kepub.epub", ""},
      {"My Book.EPUB", Format::kKepub, at("My Book.kepub.epub"), "", "", noteFor("My Book.kepub.epub")},
      {"My Book.EPUB", Format::kEpub, at("My Book.EPUB"), "", "", ""},
      {"sub/Story.Kepub.Epub", Format::kKepub, at("sub/Story.Kepub.Epub"), "", "", ""},
      {"notes.txt", Format::kEpub, at("notes.txt.epub"), "", "", ""},
      {"notes.txt", Format::kKepub, at("notes.txt.kepub.epub"), "", "", ""},
      {"a//b/./c/../d.epub", Format::kEpub, at("a/b/d.epub"), "", "", ""},
      {"../up.epub", Format::kEpub, cleanPath(base_ + "/../up.epub"), "", "", ""},
      {"/x/../y//z.epub", Format::kEpub, "/y/z.epub", "", "", ""},
      {"~", Format::kEpub, "", at("home"), ".epub", ""},
      {"~/", Format::kKepub, "", at("home"), ".kepub.epub", ""},
      {"~/out.epub", Format::kKepub, at("home/out.kepub.epub"), "", "", noteFor("out.kepub.epub")},
      {"~user.epub", Format::kEpub, at("~user.epub"), "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.format == Format::kKepub ? " -KEPUB" : ""));
    auto target = Resolve(c.path, c.format);
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ(target->file(), c.file);
    EXPECT_EQ(target->dir(), c.dir);
    EXPECT_EQ(target->ext(), c.ext);
    EXPECT_EQ(target->Note, c.note);
    EXPECT_EQ(target->Known(), !c.file.empty());
  }
}

TEST_F(ResolveTest, Errors) {
  auto empty = Resolve("", Format::kEpub);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "empty path");

  // The message starts with the path after "~" is expanded but before it is made absolute:
  // "out.kepub.epub" appears as typed, while "~/B.KEPUB.EPUB" appears with the home folder in
  // front. The error must still match ErrKepubName through that added prefix.
  struct Case {
    std::string path, message;
  } cases[] = {
      {"out.kepub.epub", "out.kepub.epub: a .kepub.epub file needs -KEPUB (or use a .epub filename)"},
      {"~/B.KEPUB.EPUB", at("home") + "/B.KEPUB.EPUB: a .kepub.epub file needs -KEPUB (or use a .epub filename)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto target = Resolve(c.path, Format::kEpub);
    ASSERT_FALSE(target);
    EXPECT_TRUE(is(target.error(), ErrKepubName));
    EXPECT_EQ(target.error().message(), c.message);
  }
  // The same name is accepted for KEPUB, so the refusal depends on the format and not on the name
  // alone.
  EXPECT_TRUE(Resolve("out.kepub.epub", Format::kKepub));
}

TEST_F(ResolveTest, HomeFromUserDatabaseWithoutHomeVariable) {
  ::unsetenv("HOME");
  const passwd* pw = ::getpwuid(::getuid());
  // A user id without an entry or without a home folder, as can happen in a container, leaves
  // nothing to compare with, so the test is skipped and does not fail.
  if (pw == nullptr || pw->pw_dir == nullptr || *pw->pw_dir == '\0') GTEST_SKIP() << "no user entry";
  auto target = Resolve("~/x.epub", Format::kEpub);
  ASSERT_TRUE(target) << target.error().message();
  // This path may lie in the real home folder of whoever runs the tests. Nothing is created there,
  // since the test stops at Resolve.
  EXPECT_EQ(target->file(), cleanPath(std::string(pw->pw_dir) + "/x.epub"));
}

TEST_F(ResolveTest, PathNamesTheFileFromTheTitle) {
  auto folder = Resolve("books/", Format::kKepub);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Path("Cr\u00e8me br\u00fbl\u00e9e"), at("books/creme-brulee.kepub.epub"));
  EXPECT_EQ(folder->Path(""), at("books/article.kepub.epub"));
  // Joining the root with a name must not double the slash: "/" and "a.epub" give "/a.epub", not
  // "//a.epub".
  auto root = Target::ForFolder("/", ".epub");
  EXPECT_EQ(root.Path("A"), "/a.epub");
  auto file = Resolve("fixed.epub", Format::kEpub);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Path("Anything"), at("fixed.epub"));
}

// A book of several articles passes the day of its run: it goes into the
// name the program makes, never into a file the user named in full.
TEST_F(ResolveTest, PathWithTheDayOfTheRun) {
  struct Case {
    std::string path;
    Format format;
    std::string title, day, want;
  };
  // The day goes in where the program supplied the extension. "notes" keeps its stem and becomes
  // "notes-2026-12-16.epub"; ".txt" is no book extension, so "sub/notes.txt" gets the day after
  // it. "fixed.epub" counts as named in full even when KEPUB changes its extension, so it gets no
  // day. An empty day adds no "-" either.
  const std::vector<Case> cases = {
      {"books/", Format::kEpub, "Reading list", "2026-12-16", at("books/reading-list-2026-12-16.epub")},
      {"books/", Format::kKepub, "Reading list", "2026-12-16", at("books/reading-list-2026-12-16.kepub.epub")},
      {"books/", Format::kEpub, "", "2026-12-16", at("books/article-2026-12-16.epub")},
      {"books/", Format::kEpub, "Reading list", "", at("books/reading-list.epub")},
      {"notes", Format::kEpub, "Reading list", "2026-12-16", at("notes-2026-12-16.epub")},
      {"notes", Format::kKepub, "Reading list", "2026-12-16", at("notes-2026-12-16.kepub.epub")},
      {"sub/notes.txt", Format::kEpub, "Reading list", "2026-12-16", at("sub/notes.txt-2026-12-16.epub")},
      {"notes", Format::kEpub, "Reading list", "", at("notes.epub")},
      {"fixed.epub", Format::kEpub, "Reading list", "2026-12-16", at("fixed.epub")},
      {"fixed.epub", Format::kKepub, "Reading list", "2026-12-16", at("fixed.kepub.epub")},
      {"Out.Kepub.Epub", Format::kKepub, "Reading list", "2026-12-16", at("Out.Kepub.Epub")},
      {"a/./b/../c", Format::kEpub, "Reading list", "2026-12-16", at("a/c-2026-12-16.epub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.format == Format::kKepub ? " -KEPUB" : "") + " " + c.day);
    auto target = Resolve(c.path, c.format);
    ASSERT_TRUE(target) << target.error().message();
    EXPECT_EQ(target->Path(c.title, c.day), c.want);
  }
}

// --- Slug ------------------------------------------------------------------

// Names of books already saved must not change: a run into the same folder
// finds the old book only by them. Titles with Latin letters, digits or
// nothing at all keep exactly these slugs.
TEST(Slug, KeepsTheNamesOfLatinTitles) {
  // These two lengths sit on either side of the limit of 80. a79 plus " tail" reaches 80
  // characters with the "-", which is then dropped from the end, leaving 79. b80 fills the limit,
  // so a further "c" is cut off.
  const std::string a79(79, 'a');
  const std::string b80(80, 'b');
  // The limit counts characters of the finished slug, not bytes of the title: 40 "x", one "é" that
  // becomes "e", and 39 of the 45 "y" make 80. Runs of separators shrink before the cut, so the
  // 100 dashes between "x" and "y" cost one character.
  struct Case {
    std::string title, want;
  } cases[] = {
      {"Cr\u00e8me br\u00fbl\u00e9e", "creme-brulee"},
      {"Hello, World!!! -- (Again)?", "hello-world-again"},
      {"  ...Leading and trailing...  ", "leading-and-trailing"},
      {"\u00c5NGSTR\u00d6M 2024", "angstrom-2024"},
      {"", "article"},
      {"!!!", "article"},
      {"\U0001F600 \u2603", "article"},              // symbols are no letters
      {"Stra\u00dfe", "stra-e"},                       // ß has no decomposition
      {"\u00df", "article"},                           // a Latin letter, spelled out nowhere
      {"\u00c6r\u00f8 \u0141\u00f3d\u017a", "r-odz"},  // Æ, ø and Ł stay separators
      {"\ufb01sh and o\ufb03ce", "sh-and-o-ce"},      // ligatures stay whole: separators
      {"a\u0301b \u0301 c", "ab-c"},                  // loose marks vanish without separating
      {"x\xff" "y", "x-y"},                            // invalid byte is a separator
      {"Moskva \u041c\u043e\u0441\u043a\u0432\u0430", "moskva"},  // other letters beside Latin ones
      {"\u0412\u044b\u0431\u043e\u0440\u044b 2024", "2024"},  // digits alone already name it
      {"\u00df \u041c\u043e\u0441\u043a\u0432\u0430", "article"},  // not only other scripts
      {a79 + " tail", a79},                            // cut at 80 leaves a "-" at the end
      {b80, b80},
      {b80 + "c", b80},
      {std::string(40, 'x') + "\u00e9" + std::string(45, 'y'), std::string(40, 'x') + "e" + std::string(39, 'y')},
      {"x " + std::string(100, '-') + " y", "x-y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(Slug(c.title), c.want);
  }
}

// A title whose letters are all of other scripts is spelled in ASCII first,
// so that two such articles get two names; the same rules, and the same cut
// at 80, then apply to the spelling.
TEST(Slug, SpellsOtherScriptsInAscii) {
  std::string longRussian;  // "слово " 20 times: "slovo-" is 6 characters
  for (int i = 0; i < 20; ++i) longRussian += "\u0441\u043b\u043e\u0432\u043e ";
  std::string cut;
  // 13 times 6 characters make 78, and "sl" fills the last two places up to 80, so the cut falls
  // inside a word.
  for (int i = 0; i < 13; ++i) cut += "slovo-";
  cut += "sl";
  // The spelling goes through the same separator rules as a Latin title. In the third title the
  // quotes and the dash fall away or become one "-", and the soft sign inside the first word also
  // ends up as a "-", giving "dal-nij-vot". When the spelling yields nothing, as in the last case,
  // the name falls back to "article".
  struct Case {
    std::string title, want;
  } cases[] = {
      {"\u041c\u043e\u0441\u043a\u0432\u0430 \u0432\u0435\u0441\u043d\u043e\u0439", "moskva-vesnoj"},
      {"\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", "privet-mir"},
      {"\u00ab\u0414\u0430\u043b\u044c\u043d\u0438\u0439\u00bb \u2014 \u0432\u043e\u0442!", "dal-nij-vot"},
      {"\u0391\u03b8\u03ae\u03bd\u03b1 \u03c4\u03bf\u03bd \u03c7\u03b5\u03b9\u03bc\u03ce\u03bd\u03b1",
       "athena-ton-cheimona"},
      {"\u6771\u4eac\u306e\u5929\u6c17", "dong-jingno-tian-qi"},
      {"\u5317\u4eac\u6b22\u8fce\u4f60", "bei-jing-huan-ying-ni"},
      {"\uc11c\uc6b8\uc758 \ubd04", "seoul-ui-bom"},
      {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", "mrhba-bal-alm"},
      {"\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e", "namaste-duniya"},
      {longRussian, cut},
      {"\u13a3\u13cf\u13f2", "article"},  // Cherokee: no spelling in ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(Slug(c.title), c.want);
  }
}

// --- CheckExists -------------------------------------------------------------

TEST(CheckExists, Cases) {
  TempFolder tmp;
  writeFile(tmp.at("file.epub"), "x");
  fs::create_directory(tmp.at("folder"));
  // The target is never created, so the link dangles; following it would make the path look free.
  fs::create_symlink(tmp.at("missing"), tmp.at("dangling"));

  EXPECT_TRUE(CheckExists(tmp.at("free.epub")));

  for (const char* name : {"file.epub", "dangling"}) {
    SCOPED_TRACE(name);
    auto taken = CheckExists(tmp.at(name));
    ASSERT_FALSE(taken);
    EXPECT_TRUE(is(taken.error(), ErrExists));
    EXPECT_EQ(taken.error().message(), tmp.at(name) + " already exists");
  }

  // A folder has its own message and does not match ErrExists, so a caller can tell it from a file
  // that could be replaced.
  auto folder = CheckExists(tmp.at("folder"));
  ASSERT_FALSE(folder);
  EXPECT_FALSE(is(folder.error(), ErrExists));
  EXPECT_EQ(folder.error().message(), tmp.at("folder") + " is a folder");

  // A path below a regular file fails with ENOTDIR. That must be reported as an error and not
  // taken for a free name, although nothing can exist there.
  auto unreadable = CheckExists(tmp.at("file.epub/inner"));
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(is(unreadable.error(), ErrExists));
  EXPECT_EQ(unreadable.error().message(), "lstat " + tmp.at("file.epub/inner") + ": Not a directory");
}

// --- Write -------------------------------------------------------------------

// A source that hands its bytes over in several pieces.
core::ByteSource piecesSource(std::vector<std::string> pieces) {
  // Captures the pieces by value, so the source owns its bytes and stays usable after the argument
  // is gone. The result is the sum of the piece sizes; an empty piece adds 0 but is still handed
  // to the sink.
  return [pieces](const core::Sink& sink) -> core::Result<std::size_t> {
    std::size_t n = 0;
    for (const auto& p : pieces) {
      INKFOLD_TRY_VOID(sink(p));
      n += p.size();
    }
    return n;
  };
}

// Follows links and keeps the permission bits together with the set-id and sticky bits, dropping
// the file type. An unreadable status gives 0, which matches none of the modes expected in these
// tests.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(Write, CreatesFoldersAndWritesExactBytes) {
  TempFolder tmp;
  const std::string path = tmp.at("books/deep/out.epub");
  constexpr char kBook[] = "PK\x03\x04\0binary\0\xff";
  // The length is given explicitly because the book contains zero bytes; building the string from
  // the pointer alone would stop at the first one. Subtracting 1 drops just the terminator of the
  // literal, which leaves 13 bytes.
  const std::string bytes(kBook, sizeof kBook - 1);
  // The first piece ends right after a zero byte and the second is empty, so neither may be taken
  // for the end of the content.
  ASSERT_TRUE(Write(path, piecesSource({bytes.substr(0, 5), "", bytes.substr(5)}), Existing::kKeep));
  EXPECT_EQ(readFile(path), bytes);
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(entries(tmp.at("books/deep")), std::set<std::string>{"out.epub"});
}

// Both writes use the same file: the refused one must leave the old bytes alone, and the replacing
// one must then succeed on the same path without leaving a temporary file.
TEST(Write, ExistingFileNeedsForce) {
  TempFolder tmp;
  const std::string path = tmp.at("out.epub");
  writeFile(path, "old book");

  auto refused = Write(path, core::bytesSource("new book"), Existing::kKeep);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is(refused.error(), ErrExists));
  EXPECT_EQ(refused.error().message(), path + " already exists");
  EXPECT_EQ(readFile(path), "old book");

  ASSERT_TRUE(Write(path, core::bytesSource("new book"), Existing::kReplace));
  EXPECT_EQ(readFile(path), "new book");
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"out.epub"});
}

TEST(Write, DanglingLinkCountsAsTaken) {
  TempFolder tmp;
  fs::create_symlink(tmp.at("elsewhere"), tmp.at("out.epub"));
  auto refused = Write(tmp.at("out.epub"), core::bytesSource("x"), Existing::kKeep);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is(refused.error(), ErrExists));
  // If Write opened the path itself, the system would follow the link and create its target.
  EXPECT_FALSE(present(tmp.at("elsewhere")));
}

TEST(Write, ParentBlockedByFile) {
  TempFolder tmp;
  writeFile(tmp.at("blocker"), "not a folder");
  auto failed = Write(tmp.at("blocker/sub/out.epub"), core::bytesSource("x"), Existing::kKeep);
  ASSERT_FALSE(failed);
  // The message names the folder that blocked the way, not the deepest one wanted. The "creating
  // folder: " prefix must not hide the errno, which the next check still finds.
  EXPECT_EQ(failed.error().message(), "creating folder: mkdir " + tmp.at("blocker") + ": Not a directory");
  EXPECT_TRUE(hasErrno(failed.error(), ENOTDIR));
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"blocker"});
  EXPECT_EQ(readFile(tmp.at("blocker")), "not a folder");
}

// The real file system, with one operation failing on demand. Descriptors
// are still released when a close "fails". With `unsupported` set, renaming
// without replacing fails with that errno, as on a kernel or a file system
// that cannot do it; onPublish runs just before the book would take its name.
class FaultyFileSystem final : public FileSystem {
 public:
  enum class Fault { kNone, kCreateTemp, kWriteNoSpace, kFsync, kCloseTemp, kChmod, kRename, kLink };

  explicit FaultyFileSystem(Fault fault, int unsupported = 0) : fault_(fault), unsupported_(unsupported) {}
  // The error handed out by the failing operation.
  const core::Error& injected() const { return injected_; }
  // The operations that tried to give the book its name, in order.
  const std::vector<std::string>& publishing() const { return publishing_; }

  std::function<void()> onPublish;

  core::Result<void> mkdirAll(const std::string& path, mode_t mode) override { return real_.mkdirAll(path, mode); }
  // Fails before the real call, so in this case there is no temporary file to remove.
  core::Result<OpenFile> createTemp(const std::string& dir, std::string_view pattern) override {
    if (fault_ == Fault::kCreateTemp) return core::fail(inject(osError("createtemp", dir, EMFILE)));
    return real_.createTemp(dir, pattern);
  }
  core::Result<void> write(const OpenFile& file, std::string_view bytes) override {
    // With this fault, half of the bytes really reach the file before the error, 2048 of 4096 for
    // instance. Write therefore has a partly filled temporary file to clean up, as on a full disk.
    if (fault_ != Fault::kWriteNoSpace) return real_.write(file, bytes);
    (void)real_.write(file, bytes.substr(0, bytes.size() / 2));
    return core::fail(inject(osError("write", file.path, ENOSPC)));
  }
  core::Result<void> fsync(const OpenFile& file) override {
    if (fault_ == Fault::kFsync) return core::fail(inject(osError("sync", file.path, EIO)));
    return real_.fsync(file);
  }
  core::Result<void> close(const OpenFile& file) override {
    // The real close comes first so that the descriptor is released even when the caller is told
    // that closing failed.
    auto closed = real_.close(file);
    if (fault_ == Fault::kCloseTemp) return core::fail(inject(osError("close", file.path, EIO)));
    return closed;
  }
  core::Result<void> chmod(const std::string& path, mode_t mode) override {
    if (fault_ == Fault::kChmod) return core::fail(inject(osError("chmod", path, EPERM)));
    return real_.chmod(path, mode);
  }
  core::Result<void> rename(const std::string& from, const std::string& to) override {
    // Recorded before a fault can return, so publishing() lists attempts and not successes.
    publishing("rename");
    if (fault_ == Fault::kRename) return core::fail(inject(osError("rename", from, EXDEV, to)));
    return real_.rename(from, to);
  }
  core::Result<void> renameNoReplace(const std::string& from, const std::string& to) override {
    publishing("renameNoReplace");
    // Checked before the rename fault and not passed through inject: this errno is meant to send
    // Write on to link, so it is not the failure a test expects back. When link then fails too,
    // injected() holds the error of link.
    if (unsupported_ != 0) return core::fail(osError("rename", from, unsupported_, to));
    if (fault_ == Fault::kRename) return core::fail(inject(osError("rename", from, EXDEV, to)));
    return real_.renameNoReplace(from, to);
  }
  core::Result<void> link(const std::string& from, const std::string& to) override {
    publishing("link");
    if (fault_ == Fault::kLink) return core::fail(inject(osError("link", from, EPERM, to)));
    return real_.link(from, to);
  }
  core::Result<void> remove(const std::string& path) override { return real_.remove(path); }

 private:
  // Keeps a copy of the error and hands it on, so a test can check that Write returned this very
  // error unchanged.
  core::Error inject(core::Error err) {
    injected_ = err;
    return err;
  }
  void publishing(const std::string& op) {
    publishing_.push_back(op);
    // Runs while the operation is still pending, so the hook sees the folder as it was before this
    // attempt. In the linked cases it runs twice, once for renameNoReplace and once for link.
    if (onPublish) onPublish();
  }

  Fault fault_;
  int unsupported_;
  core::Error injected_;
  std::vector<std::string> publishing_;
  FileSystem& real_ = defaultFileSystem();
};

using Fault = FaultyFileSystem::Fault;

TEST(Write, FailuresLeaveNothingBehind) {
  const core::Error sourceFailed = core::newError("rendering failed");
  // Delivers a piece before failing, so the temporary file already has content when Write must
  // give up.
  const core::ByteSource failingSource = [&](const core::Sink& sink) -> core::Result<std::size_t> {
    INKFOLD_TRY_VOID(sink("first half of the book"));
    return core::fail(sourceFailed);
  };
  // Fault::kNone means here that the source is what fails. The chmod fault is left out because
  // Write succeeds in spite of it.
  struct Case {
    const char* name;
    Fault fault;
    bool force;
    const char* message;  // how the error starts; the rest names the path
    int unsupported = 0;  // renaming without replacing fails with this
  } cases[] = {
      {"source fails", Fault::kNone, false, "rendering failed"},
      {"source fails, force", Fault::kNone, true, "rendering failed"},
      {"disk full", Fault::kWriteNoSpace, false, "write "},
      {"disk full, force", Fault::kWriteNoSpace, true, "write "},
      {"fsync", Fault::kFsync, false, "sync "},
      {"fsync, force", Fault::kFsync, true, "sync "},
      {"close", Fault::kCloseTemp, false, "close "},
      {"close, force", Fault::kCloseTemp, true, "close "},
      {"rename", Fault::kRename, false, "rename "},
      {"rename, force", Fault::kRename, true, "rename "},
      {"temporary file", Fault::kCreateTemp, false, "createtemp "},
      {"temporary file, force", Fault::kCreateTemp, true, "createtemp "},
      {"link, where renaming without replacing is unsupported", Fault::kLink, false, "link ", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    const std::string path = tmp.at("out.epub");
    // The old book is put there just for the replacing cases; with kKeep it would be refused as
    // existing and the fault would not be reached.
    if (c.force) writeFile(path, "old book");
    FaultyFileSystem faulty(c.fault, c.unsupported);
    // The const reference keeps the source alive for the whole iteration, also when the
    // conditional yields a temporary.
    const auto& source = c.fault == Fault::kNone ? failingSource : core::bytesSource(std::string(4096, 'b'));

    auto failed = Write(path, source, c.force ? Existing::kReplace : Existing::kKeep, faulty);
    ASSERT_FALSE(failed);
    const core::Error& want = c.fault == Fault::kNone ? sourceFailed : faulty.injected();
    EXPECT_EQ(failed.error(), want) << failed.error().message();
    // Searching backwards from position 0 can match at the start alone, so this tests for a prefix
    // without scanning the rest.
    EXPECT_EQ(failed.error().message().rfind(c.message, 0), 0u) << failed.error().message();
    if (c.force) {
      EXPECT_EQ(readFile(path), "old book");
      EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"out.epub"});
    } else {
      EXPECT_EQ(entries(tmp.path()), std::set<std::string>{});
    }
  }
}

// Until the book takes its name, the name shows what was there before: nothing,
// or the old book with -FORCE. Where the file system cannot rename without
// replacing (EINVAL from a file system, ENOSYS from an old kernel), a link
// and the removal of the temporary name do the same.
TEST(Write, NameShowsOnlyTheOldStateOrTheWholeBook) {
  const std::string book = std::string(3000, 'n') + "end of the new book";
  struct Case {
    const char* name;
    bool force;
    int unsupported;
    std::vector<std::string> publishing;
  } cases[] = {
      {"renamed without replacing", false, 0, {"renameNoReplace"}},
      {"linked: unsupported by the file system", false, EINVAL, {"renameNoReplace", "link"}},
      {"linked: unsupported by the kernel", false, ENOSYS, {"renameNoReplace", "link"}},
      {"renamed over the old book", true, 0, {"rename"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    const std::string path = tmp.at("out.epub");
    const std::optional<std::string> before = c.force ? std::optional<std::string>("old book") : std::nullopt;
    if (before) writeFile(path, *before);
    FaultyFileSystem watched(Fault::kNone, c.unsupported);
    std::vector<std::optional<std::string>> seen;  // what the name showed while the book was written
    watched.onPublish = [&] {
      seen.push_back(readFile(path));
      // The only other file is the finished book, under its temporary name.
      std::set<std::string> others = entries(tmp.path());
      // In the replacing case the old book is listed as well; erasing its name leaves the
      // temporary file in both modes.
      others.erase("out.epub");
      ASSERT_EQ(others.size(), 1u);
      EXPECT_EQ(readFile(tmp.at(*others.begin())), book);
    };
    const core::ByteSource source = [&](const core::Sink& sink) -> core::Result<std::size_t> {
      // The book has 3019 bytes, so it goes out in four pieces, the last of 19 bytes. The name is
      // looked at after each one, which gives four entries in seen, plus one for each attempt to
      // publish.
      for (std::size_t at = 0; at < book.size(); at += 1000) {
        INKFOLD_TRY_VOID(sink(std::string_view(book).substr(at, 1000)));
        seen.push_back(readFile(path));
      }
      return book.size();
    };

    ASSERT_TRUE(Write(path, source, c.force ? Existing::kReplace : Existing::kKeep, watched));
    EXPECT_EQ(watched.publishing(), c.publishing);
    ASSERT_FALSE(seen.empty());
    // before is nullopt or the old book. Since nullopt differs from an empty string, a name
    // reserved with an empty file would fail here.
    for (const auto& shown : seen) EXPECT_EQ(shown, before);
    EXPECT_EQ(readFile(path), book);
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"out.epub"});
  }
}

// Without -FORCE the name is decided when the book is complete: whatever took
// it while the book was written stays, and the book is dropped.
TEST(Write, NameTakenMeanwhileIsKept) {
  enum class Taker { kFile, kDanglingLink, kFolder };
  struct Case {
    const char* name;
    Taker taker;
    int unsupported;
  } cases[] = {
      {"a file", Taker::kFile, 0},
      {"a file, linking", Taker::kFile, EINVAL},
      {"a dangling link", Taker::kDanglingLink, 0},
      {"a dangling link, linking", Taker::kDanglingLink, ENOSYS},
      {"a folder", Taker::kFolder, 0},
      {"a folder, linking", Taker::kFolder, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    const std::string path = tmp.at("out.epub");
    FaultyFileSystem files(Fault::kNone, c.unsupported);
    // The name is taken from inside the source, after Write has begun and before the book is
    // complete. A check made up front cannot notice this; the step that gives the name has to
    // refuse.
    const core::ByteSource source = [&](const core::Sink& sink) -> core::Result<std::size_t> {
      switch (c.taker) {
        case Taker::kFile: writeFile(path, "another run's book"); break;
        case Taker::kDanglingLink: fs::create_symlink(tmp.at("nowhere"), path); break;
        case Taker::kFolder: fs::create_directory(path); break;
      }
      INKFOLD_TRY_VOID(sink("new book"));
      return 8;
    };

    auto refused = Write(path, source, Existing::kKeep, files);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is(refused.error(), ErrExists));
    // A folder that appears meanwhile gets this message as well, unlike in CheckExists, which
    // reports "is a folder".
    EXPECT_EQ(refused.error().message(), path + " already exists");
    EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"out.epub"});
    if (c.taker == Taker::kFile) {
      EXPECT_EQ(readFile(path), "another run's book");
    } else if (c.taker == Taker::kFolder) {
      EXPECT_EQ(entries(path), std::set<std::string>{});
    }
    // For the dangling link this shows that the book was not written through it; the listing above
    // shows that the link itself is still there.
    EXPECT_FALSE(present(tmp.at("nowhere")));
  }
}

TEST(Write, DiskFullReadsAsSuch) {
  TempFolder tmp;
  FaultyFileSystem faulty(Fault::kWriteNoSpace);
  auto failed = Write(tmp.at("out.epub"), core::bytesSource("book"), Existing::kKeep, faulty);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(hasErrno(failed.error(), ENOSPC));
  const std::string& message = failed.error().message();
  // The error names the temporary file, because that is the file being written when space runs
  // out. Its middle part varies, so the start and the end are checked separately.
  EXPECT_EQ(message.rfind("write " + tmp.at(".inkfold-"), 0), 0u) << message;
  EXPECT_TRUE(message.ends_with(".tmp: No space left on device")) << message;
}

TEST(Write, SwallowedSinkFailureStillFails) {
  TempFolder tmp;
  FaultyFileSystem faulty(Fault::kWriteNoSpace);
  // Drops both sink results and reports success with 16 bytes, 8 for each part. Write must
  // therefore remember a failed write itself and not rely on what the source returns; otherwise a
  // truncated book would take the name.
  const core::ByteSource careless = [](const core::Sink& sink) -> core::Result<std::size_t> {
    (void)sink("part one");
    (void)sink("part two");
    return 16;
  };
  auto failed = Write(tmp.at("out.epub"), careless, Existing::kKeep, faulty);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), faulty.injected());
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{});
}

// The permissions are the one step whose failure does not lose the book: it is complete and gets
// its name, but keeps the 0600 of the temporary file instead of 0644.
TEST(Write, ChmodFailureIsIgnored) {
  TempFolder tmp;
  FaultyFileSystem faulty(Fault::kChmod);
  ASSERT_TRUE(Write(tmp.at("out.epub"), core::bytesSource("book"), Existing::kKeep, faulty));
  EXPECT_EQ(readFile(tmp.at("out.epub")), "book");
  EXPECT_EQ(modeOf(tmp.at("out.epub")), 0600u);  // stays as private as it was made
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"out.epub"});
}

}  // namespace
}  // namespace inkfold::save
