// Stop signals: while an InterruptWatcher lives, the first SIGINT, SIGTERM or
// SIGHUP cancels the given context and is remembered; further ones do nothing.
// A signal that the process started with ignored (as under nohup) stays ignored.
#pragma once

#include <signal.h>

#include <thread>

#include "core/context.h"

namespace inkfold::cli {

class InterruptWatcher {
 public:
  // Installs the signal handlers and starts the watcher thread. One at a time.
  explicit InterruptWatcher(core::Context ctx);
  // Restores the previous handlers and stops the watcher.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // The number of the first stop signal received, or 0 when none came.
  int Signal() const;

 private:
  static constexpr int kSignals = 3;  // SIGINT, SIGTERM, SIGHUP

  void installHandlers();
  void restoreHandlers();

  core::Context ctx_;
  int wakeRead_ = -1;  // the watcher's end of the pipe the handler writes to
  struct sigaction previous_[kSignals] = {};
  bool installed_[kSignals] = {};
  std::thread watcher_;
};

}  // namespace inkfold::cli
