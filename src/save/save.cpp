#include "save/save.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/format.h"
#include "save/paths.h"
#include "text/ascii.h"
#include "text/transliterate.h"
#include "text/unicode.h"

namespace inkfold::save {

const core::Error ErrExists = core::newError("already exists");
const core::Error ErrKepubName = core::newError("a .kepub.epub file needs -KEPUB (or use a .epub filename)");

namespace {

constexpr std::size_t kMaxSlugLength = 80;
constexpr std::string_view kFallbackSlug = "article";
constexpr std::string_view kEpubExt = ".epub";
constexpr std::string_view kKepubExt = ".kepub.epub";
constexpr std::string_view kTempPattern = ".inkfold-*.tmp";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

// $HOME when set, else the home folder of the user database's entry.
core::Result<std::string> homeFolder() {
  const char* env = std::getenv("HOME");
  if (env != nullptr && *env != '\0') return std::string(env);
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found)) == ERANGE &&
         buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (rc != 0) return core::fail(core::newError("looking up the user: " + std::generic_category().message(rc)));
  if (found == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') {
    return core::fail(core::newError("$HOME is not set and the user has no home folder"));
  }
  return std::string(entry.pw_dir);
}

// "~", "~/..." and "~\..." start at the home folder; other paths stay.
core::Result<std::string> expandHome(std::string_view path) {
  if (path != "~" && !path.starts_with("~/") && !path.starts_with("~\\")) return std::string(path);
  auto home = homeFolder();
  if (!home) return core::fail(core::errorf("expanding ~: %w", {home.error()}));
  return *home + std::string(path.substr(1));
}

core::Result<std::string> absolutePath(const std::string& path) {
  if (path.starts_with('/')) return cleanPath(path);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return core::fail(core::newError("finding the working folder: " + ec.message()));
  return cleanPath(cwd.string() + "/" + path);
}

bool isFolder(const std::string& path) {
  if (path.ends_with('/') || path.ends_with('\\')) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The slug of the ASCII letters and digits of title (accents dropped), "" when
// it has none. Books already saved carry these names, so a run into the same
// folder finds them only while these rules stay as they are.
std::string asciiSlug(std::string_view title) {
  std::string slug;
  bool separated = false;
  text::forEachCodePoint(text::nfd(title), [&](char32_t cp) {
    if (text::isNonspacingMark(cp)) return;
    const bool digit = cp >= U'0' && cp <= U'9';
    const bool letter = text::lowerAscii(cp) >= U'a' && text::lowerAscii(cp) <= U'z';
    if (!digit && !letter) {
      separated = true;
      return;
    }
    if (separated && !slug.empty()) slug += '-';
    separated = false;
    slug += static_cast<char>(text::lowerAscii(cp));
  });
  if (slug.size() > kMaxSlugLength) {
    slug.resize(kMaxSlugLength);
    if (slug.back() == '-') slug.pop_back();
  }
  return slug;
}

// True when title has letters and none of them is Latin: a title in another
// script, which gives no slug of its own however different it is from the next.
bool inOtherScriptsOnly(std::string_view title) {
  bool letters = false, latin = false;
  text::forEachCodePoint(title, [&](char32_t cp) {
    letters = letters || text::isLetter(cp);
    latin = latin || text::isLatinLetter(cp);
  });
  return letters && !latin;
}

std::string baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Undoes a half-done Write unless dismissed: closes and removes the temporary
// file. Its own failures are dropped: the failure that caused the clean-up is
// the one to report.
class WriteCleanup {
 public:
  explicit WriteCleanup(FileSystem& fs) : fs_(fs) {}
  WriteCleanup(const WriteCleanup&) = delete;
  WriteCleanup& operator=(const WriteCleanup&) = delete;
  ~WriteCleanup() {
    if (dismissed_) return;
    if (tempOpen_) (void)fs_.close(temp_);
    if (!temp_.path.empty()) (void)fs_.remove(temp_.path);
  }

  void temp(OpenFile file) {
    temp_ = std::move(file);
    tempOpen_ = true;
  }
  // The temporary file's descriptor is about to be released.
  void tempClosed() { tempOpen_ = false; }
  void dismiss() { dismissed_ = true; }

 private:
  FileSystem& fs_;
  OpenFile temp_;
  bool tempOpen_ = false;
  bool dismissed_ = false;
};

// Lets content write into file. The content's failure is the result; a sink
// failure that the content swallowed is the result too, and the sink takes no
// bytes after its first failure.
core::Result<void> fill(const core::ByteSource& content, const OpenFile& file, FileSystem& fs) {
  core::Error sinkError;
  core::Sink sink = [&](std::string_view bytes) -> core::Result<void> {
    if (sinkError) return core::fail(sinkError);
    auto written = fs.write(file, bytes);
    if (!written) sinkError = written.error();
    return written;
  };
  auto count = content(sink);
  if (!count) return core::fail(count.error());
  if (sinkError) return core::fail(sinkError);
  return core::ok();
}

core::Error taken(const std::string& path) { return core::errorf("%s %w", {path, ErrExists}); }

// Gives the finished temporary file the book's name in one step, so that the
// name never shows a partial book. With kKeep the kernel decides, at this
// moment, that the name is still free; where it cannot rename on that
// condition, a hard link takes the name just as exclusively and the temporary
// name goes afterwards.
core::Result<void> publish(const std::string& temp, const std::string& path, Existing existing, FileSystem& fs) {
  if (existing == Existing::kReplace) return fs.rename(temp, path);
  auto moved = fs.renameNoReplace(temp, path);
  if (moved) return moved;
  if (hasErrno(moved.error(), EEXIST)) return core::fail(taken(path));
  if (!hasErrno(moved.error(), EINVAL) && !hasErrno(moved.error(), ENOSYS)) return moved;
  auto linked = fs.link(temp, path);
  if (!linked) return core::fail(hasErrno(linked.error(), EEXIST) ? taken(path) : linked.error());
  // The book is whole under its name already; a temporary name that stays
  // behind is no reason to report a failure.
  (void)fs.remove(temp);
  return core::ok();
}

}  // namespace

Target Target::ForFile(std::string file, std::string note) {
  Target t;
  t.file_ = std::move(file);
  t.Note = std::move(note);
  return t;
}

Target Target::ForName(std::string stem, std::string_view ext) {
  Target t;
  t.file_ = stem + std::string(ext);
  t.stem_ = std::move(stem);
  return t;
}

Target Target::ForFolder(std::string dir, std::string ext) {
  Target t;
  t.dir_ = std::move(dir);
  t.ext_ = std::move(ext);
  return t;
}

std::string Target::Path(std::string_view title, std::string_view day) const {
  const std::string dated = day.empty() ? "" : "-" + std::string(day);
  if (!Known()) return cleanPath(dir_ + "/" + Slug(title) + dated + ext_);
  if (stem_.empty() || day.empty()) return file_;
  return stem_ + dated + file_.substr(stem_.size());
}

core::Result<Target> Resolve(std::string_view path, Format format) {
  const bool kepub = format == Format::kKepub;
  if (path.empty()) return core::fail(core::newError("empty path"));
  INKFOLD_TRY(std::string expanded, expandHome(path));
  if (isFolder(expanded)) {
    INKFOLD_TRY(std::string dir, absolutePath(expanded));
    return Target::ForFolder(std::move(dir), std::string(kepub ? kKepubExt : kEpubExt));
  }
  std::string lower = text::lowerAscii(expanded);
  std::string file = expanded;
  std::string note;
  if (lower.ends_with(kKepubExt)) {
    if (!kepub) return core::fail(core::errorf("%s: %w", {expanded, ErrKepubName}));
  } else if (lower.ends_with(kEpubExt)) {
    if (kepub) {
      file = file.substr(0, file.size() - kEpubExt.size()) + std::string(kKepubExt);
      note = core::format("saving as %s so Kobo opens it with the KEPUB renderer", {baseName(file)});
    }
  } else {
    // Cleaned with the extension on, so that the name is the one it has always been.
    const std::string_view ext = kepub ? kKepubExt : kEpubExt;
    INKFOLD_TRY(std::string absolute, absolutePath(file + std::string(ext)));
    absolute.resize(absolute.size() - ext.size());
    return Target::ForName(std::move(absolute), ext);
  }
  INKFOLD_TRY(std::string absolute, absolutePath(file));
  return Target::ForFile(std::move(absolute), std::move(note));
}

std::string Slug(std::string_view title) {
  std::string slug = asciiSlug(title);
  if (slug.empty() && inOtherScriptsOnly(title)) {
    if (auto ascii = text::toLatinAscii(title)) slug = asciiSlug(*ascii);
  }
  return slug.empty() ? std::string(kFallbackSlug) : slug;
}

core::Result<void> CheckExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return core::ok();
    return core::fail(osError("lstat", path, errno));
  }
  if (S_ISDIR(st.st_mode)) return core::fail(core::errorf("%s is a folder", {path}));
  return core::fail(taken(path));
}

core::Result<void> Write(const std::string& path, const core::ByteSource& content, Existing existing, FileSystem& fs) {
  const std::string dir = parentFolder(path);
  auto made = fs.mkdirAll(dir, kFolderMode);
  if (!made) return core::fail(core::errorf("creating folder: %w", {made.error()}));

  WriteCleanup cleanup(fs);
  INKFOLD_TRY(OpenFile temp, fs.createTemp(dir, kTempPattern));
  cleanup.temp(temp);

  INKFOLD_TRY_VOID(fill(content, temp, fs));
  INKFOLD_TRY_VOID(fs.fsync(temp));
  cleanup.tempClosed();
  INKFOLD_TRY_VOID(fs.close(temp));
  // The temporary file was created private; a failure here leaves the book
  // readable by its owner only, which is no reason to lose it.
  (void)fs.chmod(temp.path, kFileMode);
  INKFOLD_TRY_VOID(publish(temp.path, path, existing, fs));
  cleanup.dismiss();
  return core::ok();
}

}  // namespace inkfold::save
