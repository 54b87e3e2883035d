/*
 * Carries out the saver's file operations through POSIX calls and turns each failure into an
 * OsError that keeps the errno value. Callers can therefore branch on the code through hasErrno,
 * as the choice between renaming and linking does, instead of reading messages. createTemp yields
 * the OpenFile that write, fsync and close work on; the remaining operations go by path. The class
 * holds no state, so one shared instance serves all callers.
 */
#include "save/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "save/paths.h"

namespace inkfold::save {

namespace {

// A second path goes between the first and the reason: "rename /a/x /a/y: File exists".
std::string osMessage(const std::string& op, const std::string& path, int code, const std::string& newPath) {
  std::string message = op + " " + path;
  if (!newPath.empty()) message += " " + newPath;
  return message + ": " + std::generic_category().message(code);
}

// stat follows symbolic links, so a link to a folder counts as one; a failing stat counts as no
// folder.
bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PosixFileSystem final : public FileSystem {
 public:
  core::Result<void> mkdirAll(const std::string& path, mode_t mode) override {
    // Walk up to the nearest ancestor that exists, then create the missing
    // folders from the top down.
    std::vector<std::string> missing;
    std::string current = path;
    struct stat st {};
    // With only /a present, /a/b/c collects /a/b/c and then /a/b, which is why creation runs in
    // reverse. Any stat failure counts as missing here; mkdir then reports the actual reason.
    while (::stat(current.c_str(), &st) != 0) {
      missing.push_back(current);
      std::string parent = parentFolder(current);
      // "/" and "." are their own parents, so without this stop the walk would not end.
      if (parent == current) break;
      current = std::move(parent);
    }
    // The walk ended either at an existing path, which is not in missing, or at the break, where
    // current was the last one added. Only in the first case does st describe current.
    if (missing.empty() || missing.back() != current) {
      if (!S_ISDIR(st.st_mode)) return core::fail(osError("mkdir", current, ENOTDIR));
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), mode) != 0) {
        int code = errno;
        if (code == EEXIST && isDir(*it)) continue;  // made meanwhile by someone else
        return core::fail(osError("mkdir", *it, code));
      }
    }
    return core::ok();
  }

  core::Result<OpenFile> createTemp(const std::string& dir, std::string_view pattern) override {
    std::size_t star = pattern.rfind('*');
    std::string_view prefix = star == std::string_view::npos ? pattern : pattern.substr(0, star);
    std::string_view suffix = star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
    std::string name = (dir.empty() ? std::string(".") : dir) + "/";
    // For ".book-*.tmp" this gives ".book-XXXXXX.tmp"; the suffix length of 4 tells mkostemps
    // where the X's end. A pattern without "*" gets the random part at its end.
    name.append(prefix).append("XXXXXX").append(suffix);
    // mkostemps draws the random part, creates the file 0600 with O_EXCL and
    // retries on collisions.
    int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
      return core::fail(osError("createtemp", (dir.empty() ? "." : dir) + "/" + std::string(pattern), errno));
    }
    // mkostemps replaced the X's inside name, so it now holds the real path.
    return OpenFile{fd, name};
  }

  core::Result<void> write(const OpenFile& file, std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return core::fail(osError("write", file.path, errno));
      }
      // The system may take fewer bytes than offered: after 6 of 10, the loop goes on with the
      // remaining 4.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return core::ok();
  }

  core::Result<void> fsync(const OpenFile& file) override {
    int rc;
    do {
      rc = ::fsync(file.fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return core::fail(osError("sync", file.path, errno));
    return core::ok();
  }

  core::Result<void> close(const OpenFile& file) override {
    // No retry on EINTR: Linux has released the descriptor already.
    if (::close(file.fd) != 0) return core::fail(osError("close", file.path, errno));
    return core::ok();
  }

  core::Result<void> chmod(const std::string& path, mode_t mode) override {
    if (::chmod(path.c_str(), mode) != 0) return core::fail(osError("chmod", path, errno));
    return core::ok();
  }

  core::Result<void> rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return core::fail(osError("rename", from, errno, to));
    return core::ok();
  }

  core::Result<void> renameNoReplace(const std::string& from, const std::string& to) override {
    // The check and the move are one step in the kernel, so no other process can take the name in
    // between. The errno is kept because publish falls back to a link on EINVAL or ENOSYS.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      return core::fail(osError("rename", from, errno, to));
    }
    return core::ok();
  }

  core::Result<void> link(const std::string& from, const std::string& to) override {
    // Leaves from in place as a second name of the same file; removing it is up to the caller.
    if (::link(from.c_str(), to.c_str()) != 0) return core::fail(osError("link", from, errno, to));
    return core::ok();
  }

  core::Result<void> remove(const std::string& path) override {
    // Removes a symbolic link itself, not the file it points to.
    if (::unlink(path.c_str()) != 0) return core::fail(osError("remove", path, errno));
    return core::ok();
  }
};

}  // namespace

// The base is initialised first, so the message is built before the strings are moved into the
// members.
OsError::OsError(std::string op, std::string path, int code, std::string newPath)
    : ErrorNode(osMessage(op, path, code, newPath)),
      op_(std::move(op)),
      path_(std::move(path)),
      newPath_(std::move(newPath)),
      code_(code) {}

core::Error osError(std::string op, std::string path, int code, std::string newPath) {
  return core::makeError<OsError>(std::move(op), std::move(path), code, std::move(newPath));
}

bool hasErrno(const core::Error& err, int code) {
  // An error that holds no OsError gives null and so matches no code.
  const OsError* os = core::as<OsError>(err);
  return os != nullptr && os->code() == code;
}

FileSystem& defaultFileSystem() {
  // Built on the first call; the language makes that safe when several threads arrive together.
  static PosixFileSystem fs;
  return fs;
}

}  // namespace inkfold::save
