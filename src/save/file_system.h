// The file operations the saver needs, behind an interface so that tests can
// fail any of them on demand. Every failure is an OsError that names the
// operation, the path and the system's reason ("open /x/y: Permission denied").
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/result.h"

namespace inkfold::save {

// A failed system call on a path. Its message reads "<op> <path>: <reason>",
// or "<op> <path> <newPath>: <reason>" for a rename or a link.
class OsError : public core::ErrorNode {
 public:
  OsError(std::string op, std::string path, int code, std::string newPath = {});
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  const std::string& newPath() const { return newPath_; }
  // The errno value.
  int code() const { return code_; }

 private:
  std::string op_;
  std::string path_;
  std::string newPath_;
  int code_;
};

// An OsError as an Error.
core::Error osError(std::string op, std::string path, int code, std::string newPath = {});

// True when err holds an OsError with the given errno value.
bool hasErrno(const core::Error& err, int code);

// An open file: its descriptor and the path it was opened under.
struct OpenFile {
  int fd = -1;
  std::string path;
};

// File operations on paths and open files. The caller owns every OpenFile it
// gets and must hand it to close exactly once.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates path and any missing ancestors with mode (before the umask);
  // success when path already is a folder.
  virtual core::Result<void> mkdirAll(const std::string& path, mode_t mode) = 0;
  // Creates a new private (0600) file in dir named by pattern, its last "*"
  // replaced by a random part that makes the name unique.
  virtual core::Result<OpenFile> createTemp(const std::string& dir, std::string_view pattern) = 0;
  // Writes all of bytes at the file's current position.
  virtual core::Result<void> write(const OpenFile& file, std::string_view bytes) = 0;
  // Flushes the file's data to stable storage.
  virtual core::Result<void> fsync(const OpenFile& file) = 0;
  // Closes the file; its descriptor is released even when this fails.
  virtual core::Result<void> close(const OpenFile& file) = 0;
  virtual core::Result<void> chmod(const std::string& path, mode_t mode) = 0;
  // Moves from onto to, replacing a file at to.
  virtual core::Result<void> rename(const std::string& from, const std::string& to) = 0;
  // Moves from to to in one step only while nothing has the name to; fails
  // with EEXIST when anything has it (a dangling symbolic link too), and with
  // EINVAL or ENOSYS where the kernel or the file system cannot do that.
  virtual core::Result<void> renameNoReplace(const std::string& from, const std::string& to) = 0;
  // Gives the file at from the further name to; fails with EEXIST when
  // anything has that name.
  virtual core::Result<void> link(const std::string& from, const std::string& to) = 0;
  // Removes a file (not a folder).
  virtual core::Result<void> remove(const std::string& path) = 0;
};

// The real file system through POSIX calls; one instance for the whole program.
FileSystem& defaultFileSystem();

}  // namespace inkfold::save
