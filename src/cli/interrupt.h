// Ctrl-C handling: while an InterruptWatcher lives, the first SIGINT cancels
// the given context; further interrupts do nothing.
#pragma once

#include <thread>

#include "core/context.h"

namespace inkfold::cli {

class InterruptWatcher {
 public:
  // Installs the SIGINT handler and starts the watcher thread. One at a time.
  explicit InterruptWatcher(core::Context ctx);
  // Restores the previous handler and stops the watcher.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  core::Context ctx_;
  std::thread watcher_;
};

}  // namespace inkfold::cli
