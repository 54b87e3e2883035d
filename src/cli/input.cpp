/*
 * Reads whole inputs into memory, from a stream or a path, and splits list text into numbered
 * entries. Both readers work in 64 KiB chunks and stop with an error once the total passes
 * kMaxInput, so an endless source cannot fill memory.
 */
#include "cli/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/space.h"

namespace inkfold::cli {

namespace {

// A file descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

core::Error systemError() { return core::newError(std::strerror(errno)); }

core::Error tooLarge() { return core::newError("larger than 16 MB"); }

}  // namespace

std::vector<ListLine> listLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<ListLine> lines;
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before the skip below, so numbers match the source text: "#a\n\nb" yields one entry,
    // numbered 3.
    ++number;
    line = text::trimSpace(line);
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(ListLine{number, std::string(line)});
  }
  return lines;
}

core::Result<std::string> readAll(std::istream& in) {
  std::string text;
  char buf[65536];
  // A final short read sets the stream's fail state but still delivers bytes; gcount() keeps that
  // last chunk from being lost.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxInput) return core::fail(tooLarge());
  }
  if (in.bad()) return core::fail(core::newError("input/output error"));
  return text;
}

core::Result<std::string> readFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return core::fail(systemError());
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error text is built before fd's destructor runs, so close() cannot change errno first.
      return core::fail(systemError());
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxInput) return core::fail(tooLarge());
  }
}

}  // namespace inkfold::cli
