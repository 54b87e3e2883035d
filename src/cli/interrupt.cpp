#include "cli/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>

namespace inkfold::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kStopSignals);
// In `caught` once the watcher is told to end without a signal.
constexpr int kQuit = -1;

// A signal handler is given nothing but the signal's number, so what it
// touches has to live here, and may only be atomic: the first stop signal
// (or kQuit) and the pipe end that wakes the watcher. The one live
// InterruptWatcher sets them up and takes them down.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> caught{0};
std::atomic<int> wakeWrite{-1};

void onStopSignal(int number) {
  int saved = errno;
  int none = 0;
  if (caught.compare_exchange_strong(none, number)) {
    char b = 's';
    [[maybe_unused]] ssize_t n = write(wakeWrite.load(), &b, 1);
  }
  errno = saved;
}

}  // namespace

// Installs the handler for each stop signal that is not ignored already.
void InterruptWatcher::installHandlers() {
  static_assert(kSignals == static_cast<int>(kSignalCount));
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    installed_[i] = sigaction(kStopSignals[i], nullptr, &previous_[i]) == 0 && previous_[i].sa_handler != SIG_IGN &&
                    sigaction(kStopSignals[i], &sa, nullptr) == 0;
  }
}

void InterruptWatcher::restoreHandlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (installed_[i]) sigaction(kStopSignals[i], &previous_[i], nullptr);
    installed_[i] = false;
  }
}

InterruptWatcher::InterruptWatcher(core::Context ctx) : ctx_(std::move(ctx)) {
  caught = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;  // without a pipe the signals keep their default actions
  wakeRead_ = fds[0];
  wakeWrite = fds[1];
  watcher_ = std::thread([this] {
    char b = 0;
    ssize_t n;
    do {
      n = read(wakeRead_, &b, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1 && b == 's') ctx_.Cancel();
  });
  installHandlers();
}

InterruptWatcher::~InterruptWatcher() {
  if (!watcher_.joinable()) return;
  restoreHandlers();
  int none = 0;
  if (caught.compare_exchange_strong(none, kQuit)) {
    char b = 'q';
    [[maybe_unused]] ssize_t n = write(wakeWrite.load(), &b, 1);
  }
  watcher_.join();
  close(wakeRead_);
  close(wakeWrite.exchange(-1));
  wakeRead_ = -1;
}

int InterruptWatcher::Signal() const {
  int number = caught.load();
  return number > 0 ? number : 0;
}

}  // namespace inkfold::cli
