/*
 * Spawns a child program with stdout and stderr on pipes, gathers both while it runs, and turns
 * its end into a Finished. One loop does the reading and also decides when to signal or kill the
 * child. The child is reaped only after both pipes have closed, so the output is complete by then.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

extern char** environ;

namespace inkfold::tests {

namespace {

using Clock = std::chrono::steady_clock;

// Does one read of at most 4096 bytes; the caller's loop comes back for the rest. False means end
// of file or a real error, while an interrupted read still counts as open.
bool drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

// Sets the stop signals to their default actions in the child, except those
// in ignored, which this process ignores around the spawn so that the child
// inherits that. Restores this process's actions when it goes.
class SpawnSignals {
 public:
  explicit SpawnSignals(const std::vector<int>& ignored) {
    posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    for (int s : ignored) {
      // A signal left in this set would be reset to its default in the child, undoing the ignore
      // set below.
      sigdelset(&defaults, s);
      struct sigaction ignore = {}, old = {};
      ignore.sa_handler = SIG_IGN;
      sigaction(s, &ignore, &old);
      restore_.push_back({s, old});
    }
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSignals() {
    for (const auto& [s, old] : restore_) sigaction(s, &old, nullptr);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSignals(const SpawnSignals&) = delete;
  SpawnSignals& operator=(const SpawnSignals&) = delete;
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  std::vector<std::pair<int, struct sigaction>> restore_;
};

}  // namespace

Finished runProgram(const std::string& path, const std::vector<std::string>& args, const RunOptions& opts) {
  Finished f;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the raw pipe ends out of the program; the copies that dup2 makes as 1 and
  // 2 stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return f;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The added entries come first: a lookup takes the first match.
  std::vector<char*> envp;
  for (const auto& e : opts.env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid;
  int rc;
  {
    SpawnSignals signals(opts.ignored);
    rc = posix_spawn(&pid, path.c_str(), &actions, signals.attr(), argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  // While this process holds a write end, the reads never see end of file and the loop below would
  // not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) return f;

  auto start = Clock::now();
  std::optional<Clock::time_point> interruptedAt;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // The 10 ms timeout lets the checks below run even when the child prints nothing.
    poll(fds, 2, 10);
    if (fds[0].revents != 0) outOpen = drain(outPipe[0], f.out);
    if (fds[1].revents != 0) errOpen = drain(errPipe[0], f.err);
    auto now = Clock::now();
    // The search covers all of err so far, so text split across two reads is still found.
    bool due = (opts.interruptAfter && now - start >= *opts.interruptAfter) ||
               (!opts.interruptWhenErrHas.empty() && f.err.find(opts.interruptWhenErrHas) != std::string::npos) ||
               (opts.interruptWhen && opts.interruptWhen());
    if (!interruptedAt && due) {
      kill(pid, opts.signal);
      interruptedAt = now;
    }
    if (now - start > opts.limit) kill(pid, SIGKILL);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (interruptedAt) f.sigintToExit = Clock::now() - *interruptedAt;
  close(outPipe[0]);
  close(errPipe[0]);
  // A child killed by SIGKILL (9) gives 137.
  f.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return f;
}

}  // namespace inkfold::tests
