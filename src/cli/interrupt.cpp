#include "cli/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace inkfold::cli {

namespace {

// The handler may only touch these: an atomic flag and a pipe to wake the watcher.
std::atomic<bool> interrupted{false};
int wakeFds[2] = {-1, -1};
struct sigaction previous;

void onSigint(int) {
  int saved = errno;
  if (!interrupted.exchange(true)) {
    char b = 'i';
    [[maybe_unused]] ssize_t n = write(wakeFds[1], &b, 1);
  }
  errno = saved;
}

}  // namespace

InterruptWatcher::InterruptWatcher(core::Context ctx) : ctx_(std::move(ctx)) {
  interrupted = false;
  if (pipe2(wakeFds, O_CLOEXEC) != 0) return;  // without a pipe Ctrl-C keeps its default action
  watcher_ = std::thread([this] {
    char b = 0;
    ssize_t n;
    do {
      n = read(wakeFds[0], &b, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1 && b == 'i') ctx_.Cancel();
  });
  struct sigaction sa = {};
  sa.sa_handler = onSigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &previous);
}

InterruptWatcher::~InterruptWatcher() {
  if (!watcher_.joinable()) return;
  sigaction(SIGINT, &previous, nullptr);
  if (!interrupted.exchange(true)) {
    char b = 'q';
    [[maybe_unused]] ssize_t n = write(wakeFds[1], &b, 1);
  }
  watcher_.join();
  close(wakeFds[0]);
  close(wakeFds[1]);
  wakeFds[0] = wakeFds[1] = -1;
}

}  // namespace inkfold::cli
