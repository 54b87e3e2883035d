// Simple SVGs are drawn in process (svg_simple.h); every other one is drawn
// by the helper program inkfold-svg (svg_helper/), one process a picture,
// so the SVG libraries never run inside inkfold and a hostile
// document meets the helper's CPU and memory limits. The helper is started
// with posix_spawn (the caller has threads; a fork would copy them in the
// middle of whatever they hold), with only its two pipes open, the default
// signal actions and an empty environment. The caller feeds it and reads it
// in one poll loop, which also wakes for the run's stop and the wall-clock
// limit; whatever ends the loop, the helper is killed if need be and reaped.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/convert.h"
#include "assets/svg_simple.h"
#include "assets/svg_helper/protocol.h"
#include "core/format.h"

namespace inkfold::assets {

const core::Error errSvgTooSlow = core::newError("SVG image takes too long to draw");

namespace {

namespace helper = svghelper;
using Clock = std::chrono::steady_clock;

// The CPU limit is what stops a hostile drawing; this wall-clock limit only
// catches a helper that waits instead of working. It leaves room for eight
// drawings at once sharing two cores.
constexpr auto kWallLimit = std::chrono::seconds(3 * helper::kCpuSeconds);
// How often the loop looks again when it has nothing to sleep on: no process
// descriptor to wait for the helper's end (kernels before 5.3), or no event
// descriptor for the stop (out of descriptors).
constexpr int kTickMs = 10;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A started helper. Until it has been reaped, destroying this kills it with
// SIGKILL and reaps it: no helper outlives its drawing, not even as a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      kill();
      (void)reap(0);
    }
  }
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&&) = delete;

  pid_t pid() const { return pid_; }
  void kill() const { ::kill(pid_, SIGKILL); }
  // Reaps the helper if it has ended (options 0: waits until it has); true
  // once it is reaped, with its wait status in status.
  bool reap(int options, int* status = nullptr) {
    int st = 0;
    pid_t r;
    do {
      r = waitpid(pid_, &st, options);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    pid_ = -1;  // reaped, or not ours to wait for (ECHILD): never killed again
    if (status != nullptr) *status = r > 0 ? st : -1;
    return true;
  }

 private:
  pid_t pid_;
};

struct Spawned {
  Child child;
  Fd input;   // the helper's standard input: a socket, so a send cannot raise SIGPIPE
  Fd output;  // the helper's standard output
};

core::Error systemError(std::string_view what, int err) {
  return core::newError(core::format("cannot draw SVG images: %s: %s", {what, strerrordesc_np(err)}));
}

// posix_spawn's attributes and file actions, destroyed with the object.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Stdin and stdout from the given descriptors, nothing else open; every
  // signal at its default action and none blocked. The helper reports its
  // failures on stdout, so its stderr (library chatter that would break the
  // program's own message lines) goes nowhere, except in sanitizer builds,
  // whose reports must be seen.
  bool prepare(int stdinFd, int stdoutFd) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
           posix_spawnattr_setsigdefault(&attr_, &all) == 0 && posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, stdinFd, STDIN_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, stdoutFd, STDOUT_FILENO) == 0 &&
#if !defined(INKFOLD_SVG_HELPER_KEEP_STDERR)
           posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
#endif
           posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

core::Result<Spawned> spawnHelper(const std::string& program, const device::Profile& profile) {
  int in[2], out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return core::fail(systemError("socketpair", errno));
  Fd childIn(in[0]), input(in[1]);
  if (pipe2(out, O_CLOEXEC) != 0) return core::fail(systemError("pipe", errno));
  Fd output(out[0]), childOut(out[1]);
  // Only our end: the helper writes to a blocking pipe.
  if (fcntl(output.get(), F_SETFL, O_NONBLOCK) != 0) return core::fail(systemError("fcntl", errno));

  SpawnSetup setup;
  if (!setup.prepare(childIn.get(), childOut.get())) return core::fail(systemError("posix_spawn", ENOMEM));
  std::string width = std::to_string(profile.MaxImageWidth), height = std::to_string(profile.MaxImageHeight);
  char* argv[] = {const_cast<char*>(program.c_str()), width.data(), height.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv, envp);
  if (rc != 0) return core::fail(systemError("the helper program " + program, rc));
  return Spawned{Child(pid), std::move(input), std::move(output)};
}

// Sends what the helper accepts without blocking; closes input once all is
// sent (the end of the document) or when the helper stopped reading (its
// exit status then tells why).
void feed(Fd& input, std::string_view& rest) {
  while (!rest.empty()) {
    ssize_t n = send(input.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  input.reset();
}

// Reads what the helper wrote; closes output at its end. False once more
// than limit bytes came.
bool drain(Fd& output, std::string& into, std::size_t limit) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(output.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      output.reset();
      return true;
    }
    if (into.size() + static_cast<std::size_t>(n) > limit) return false;
    into.append(buf, static_cast<std::size_t>(n));
  }
}

// A descriptor that becomes readable when the process ends, or -1 (kernels
// before 5.3). The system call directly: glibc 2.36's <sys/pidfd.h> declares
// pidfd_open without C linkage.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u)); }

int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// How a drawing ended, before its frame is read.
enum class Ending { kExited, kStopped, kTimedOut, kOverflowed };

// Writes bytes to the helper and collects its answer until it has ended and
// been reaped, the run stops, the wall-clock limit passes or the answer grows
// past limit; in the last three cases the helper is killed and reaped.
Ending converse(const core::Context& ctx, Spawned& s, std::string_view bytes, std::size_t limit, std::string& answer,
                int& status) {
  Fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  auto onStop = [fd = wake.get()] {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
  };
  std::stop_callback<decltype(onStop)> stopping(ctx.token(), onStop);
  Fd exited(openPidfd(s.child.pid()));
  const auto deadline = Clock::now() + kWallLimit;
  std::string_view rest = bytes;
  if (rest.empty()) s.input.reset();
  for (;;) {
    if (ctx.Done()) return Ending::kStopped;
    if (Clock::now() >= deadline) return Ending::kTimedOut;
    if (!s.output.open() && s.child.reap(WNOHANG, &status)) return Ending::kExited;
    std::vector<pollfd> fds{{wake.get(), POLLIN, 0}};
    if (s.input.open()) fds.push_back({s.input.get(), POLLOUT, 0});
    if (s.output.open()) fds.push_back({s.output.get(), POLLIN, 0});
    if (!s.output.open() && exited.open()) fds.push_back({exited.get(), POLLIN, 0});
    int wait = msUntil(deadline);
    if (!wake.open() || (!s.output.open() && !exited.open())) wait = std::min(wait, kTickMs);
    // poll fails only when the kernel is out of memory: give up as at the time-out.
    if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return Ending::kTimedOut;
    if (s.input.open()) feed(s.input, rest);
    if (s.output.open() && !drain(s.output, answer, limit)) return Ending::kOverflowed;
  }
}

core::Error helperFailed(const std::string& how) {
  return core::newError("SVG image could not be drawn: its drawing program " + how);
}

std::uint32_t le32(std::string_view b) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
  return v;
}

// The picture in a 'P' frame that fits the box, or nothing.
core::Result<Picture> readPicture(std::string_view frame, const device::Profile& profile) {
  if (frame.size() < helper::kPictureHead || frame[0] != helper::kPicture) {
    return core::fail(helperFailed("gave a malformed answer"));
  }
  std::uint32_t w = le32(frame.substr(1)), h = le32(frame.substr(5));
  if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(profile.MaxImageWidth) ||
      h > static_cast<std::uint32_t>(profile.MaxImageHeight) ||
      frame.size() - helper::kPictureHead != std::size_t{w} * h * 4) {
    return core::fail(helperFailed("gave a malformed answer"));
  }
  Picture pic;
  pic.width = static_cast<int>(w), pic.height = static_cast<int>(h), pic.layout = PixelLayout::kRGBA8Premul;
  pic.pix.assign(frame.begin() + helper::kPictureHead, frame.end());
  return pic;
}

core::Result<Picture> outcome(int status, std::string_view answer, const device::Profile& profile) {
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (sig == SIGXCPU || sig == SIGKILL) return core::fail(errSvgTooSlow);  // the soft and the hard CPU limit
    const char* name = sigdescr_np(sig);
    return core::fail(helperFailed(core::format("stopped with signal %d (%s)", {sig, name ? name : "unknown"})));
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == helper::kExitPicture) return readPicture(answer, profile);
  if (code == helper::kExitFailure && !answer.empty() && answer[0] == helper::kFailure) {
    return core::fail(core::errorf("damaged SVG image: %w", {core::newError(std::string(answer.substr(1)))}));
  }
  return core::fail(helperFailed(core::format("ended with status %d", {code})));
}

}  // namespace

core::Result<std::string> svgHelperPath() {
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) return core::fail(systemError("/proc/self/exe", errno));
  self.resize(static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + helper::kProgramName;
}

core::Result<Picture> rasterizeSVGWith(const core::Context& ctx, const std::string& program, std::string_view bytes,
                                       const device::Profile& profile) {
  if (bytes.size() > helper::kMaxInput) {
    return core::fail(core::errorf("damaged SVG image: %w", {core::newError("larger than 32 MiB")}));
  }
  INKFOLD_TRY(Spawned s, spawnHelper(program, profile));
  const std::size_t limit = std::max(helper::kPictureHead + static_cast<std::size_t>(profile.MaxImageWidth) *
                                                                static_cast<std::size_t>(profile.MaxImageHeight) * 4,
                                     helper::kMaxMessage + 1);
  std::string answer;
  int status = 0;
  switch (converse(ctx, s, bytes, limit, answer, status)) {
    case Ending::kExited: return outcome(status, answer, profile);
    case Ending::kStopped: return core::fail(core::Canceled);
    case Ending::kTimedOut: return core::fail(errSvgTooSlow);
    case Ending::kOverflowed: return core::fail(helperFailed("gave a malformed answer"));
  }
  return core::fail(helperFailed("gave a malformed answer"));
}

core::Result<Picture> rasterizeSVG(const core::Context& ctx, std::string_view bytes, const device::Profile& profile) {
  if (ctx.Done()) return core::fail(core::Canceled);
  if (auto pic = drawSimpleSVG(bytes, profile.MaxImageWidth, profile.MaxImageHeight)) return std::move(*pic);
  INKFOLD_TRY(std::string program, svgHelperPath());
  return rasterizeSVGWith(ctx, program, bytes, profile);
}

}  // namespace inkfold::assets
