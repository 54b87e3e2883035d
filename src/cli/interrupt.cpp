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

// The handler may only touch these: an atomic number and a pipe to wake the watcher.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> caught{0};  // the first stop signal, or kQuit
int wakeFds[2] = {-1, -1};
struct sigaction previous[kSignalCount];
bool installed[kSignalCount] = {};

void onStopSignal(int number) {
  int saved = errno;
  int none = 0;
  if (caught.compare_exchange_strong(none, number)) {
    char b = 's';
    [[maybe_unused]] ssize_t n = write(wakeFds[1], &b, 1);
  }
  errno = saved;
}

// Installs the handler for each stop signal that is not ignored already.
void installHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    installed[i] = sigaction(kStopSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN &&
                   sigaction(kStopSignals[i], &sa, nullptr) == 0;
  }
}

void restoreHandlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (installed[i]) sigaction(kStopSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

}  // namespace

InterruptWatcher::InterruptWatcher(core::Context ctx) : ctx_(std::move(ctx)) {
  caught = 0;
  if (pipe2(wakeFds, O_CLOEXEC) != 0) return;  // without a pipe the signals keep their default actions
  watcher_ = std::thread([this] {
    char b = 0;
    ssize_t n;
    do {
      n = read(wakeFds[0], &b, 1);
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
    [[maybe_unused]] ssize_t n = write(wakeFds[1], &b, 1);
  }
  watcher_.join();
  close(wakeFds[0]);
  close(wakeFds[1]);
  wakeFds[0] = wakeFds[1] = -1;
}

int InterruptWatcher::Signal() const {
  int number = caught.load();
  return number > 0 ? number : 0;
}

}  // namespace inkfold::cli
