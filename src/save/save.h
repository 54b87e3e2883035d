// Where the book goes and how it gets there: Resolve turns the save option
// into a Target (a fixed file, or a folder where the file is named after the
// article), Slug makes that name, CheckExists tells whether a path is free and
// Write stores the bytes atomically. Nothing here looks at a cancellation token.
#pragma once

#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/result.h"
#include "save/file_system.h"

namespace inkfold::save {

// "already exists": the output path is taken (and no overwrite was asked for).
extern const core::Error ErrExists;
// "a .kepub.epub file needs -KEPUB (or use a .epub filename)".
extern const core::Error ErrKepubName;

// The output target: exactly one of file (known from the option alone) and
// dir (folder mode, the name comes from the title) is set. A plain value.
class Target {
 public:
  // A fixed output file; file is absolute and clean.
  static Target ForFile(std::string file, std::string note = {});
  // A file named without the book's extension: stem (absolute and clean) +
  // ext (".epub" or ".kepub.epub"), which a book dated by its run names
  // stem-DAY+ext.
  static Target ForName(std::string stem, std::string_view ext);
  // Folder mode: dir is absolute and clean; ext is ".epub" or ".kepub.epub".
  static Target ForFolder(std::string dir, std::string ext);

  // True when the file name is known without the article's title.
  bool Known() const { return !file_.empty(); }
  // The output path: the fixed file, or dir/Slug(title)+ext. A book of
  // several articles passes the day of its run ("2026-12-16"): in folder
  // mode, and for a file named without the book's extension, "-" + day then
  // comes before the extension (dir/reading-list-2026-12-16.epub,
  // notes-2026-12-16.epub); a file named with its extension stays as it is.
  std::string Path(std::string_view title, std::string_view day = {}) const;

  const std::string& file() const { return file_; }
  const std::string& dir() const { return dir_; }
  const std::string& ext() const { return ext_; }

  // A message for the user about a changed file name; usually empty.
  std::string Note;

 private:
  Target() = default;
  std::string file_;
  std::string stem_;  // file_ without the extension the program gave it; empty when it gave none
  std::string dir_;
  std::string ext_;
};

// The kind of book written: EPUB, or KEPUB (a ".kepub.epub" file).
enum class Format { kEpub, kKepub };

// Turns the save option into a Target. A path ending in "/" or "\" or naming
// an existing folder (links followed) is folder mode; otherwise the file gets
// ".epub" (".kepub.epub" for kKepub) unless it already ends so, and a ".epub"
// name with kKepub becomes ".kepub.epub" with a Note. A leading "~" is the
// home folder. Fails with "empty path", "expanding ~: ...", "<path>: " +
// ErrKepubName for a .kepub.epub name with kEpub, or the working-folder error.
core::Result<Target> Resolve(std::string_view path, Format format);

// The file name stem for a title: accents dropped, ASCII letters (lower case)
// and digits kept, every other run of characters one "-", at most 80
// characters. A title that keeps nothing so and whose letters are all of
// other scripts is first spelled in ASCII (text::toLatinAscii: "Москва
// весной" → "moskva-vesnoj"); "article" when still nothing is left.
std::string Slug(std::string_view title);

// Success when nothing is at path (a symbolic link counts, even dangling).
// Fails with "<path> is a folder", "<path> already exists" (is ErrExists), or
// an OsError when the path's status cannot be read.
core::Result<void> CheckExists(const std::string& path);

// What Write does when path exists: keep it and fail, or replace it (-FORCE).
enum class Existing { kKeep, kReplace };

// Writes content's bytes to path through a temporary file (".inkfold-*.tmp")
// in the same folder, creating missing folders (0755). The finished file
// takes the name in one step, so the name never shows a partial or empty
// file, even when the process is killed: path holds either its old state or
// the complete new bytes, 0644. With kKeep an existing path fails with
// "<path> already exists" (is ErrExists) and is never replaced, even by a
// file that appears meanwhile: the name is taken only if it is still free
// when the book is complete. Fails with "creating folder: ..." or with the
// failure of the content or of a file operation, unchanged; on every failure
// no temporary file remains (a killed process can leave one, which no later
// Write looks at). content is called once, here, with a sink that writes to
// the file.
core::Result<void> Write(const std::string& path, const core::ByteSource& content, Existing existing,
                         FileSystem& fs = defaultFileSystem());

}  // namespace inkfold::save
