#include "cli/process.h"

#include <malloc.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <iostream>

#include "cli/cli.h"
#include "cli/interrupt.h"
#include "pipeline/pipeline.h"

namespace inkfold::cli {

namespace {

constexpr int kMmapThreshold = 128 * 1024;  // the allocator's own starting value
// What each heap grows by beyond a request: the worker threads' heaps then grow
// (and shrink) in fewer, larger steps. Measured on a book of ten articles:
// about a fifth less CPU, for a few MiB more peak memory.
constexpr int kTopPad = 2 * 1024 * 1024;

}  // namespace

int runProcess(const std::vector<std::string>& args, const env::Env& env) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::signal(SIGPIPE, SIG_IGN);
  // Pixel buffers are large and short-lived: each goes back to the system
  // when freed. (By default the allocator raises this threshold after the
  // first such free and keeps later buffers in its heaps, which the peak
  // memory of a run with a few photographs then carries.)
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TOP_PAD, kTopPad);
  core::Context ctx;
  auto convert = [&env](const core::Context& c, const pipeline::Job& job, const pipeline::Hooks& hooks) {
    return pipeline::Convert(c, job, hooks, env);
  };
  const Console console{&std::cin, isatty(STDERR_FILENO) == 1};
  int status;
  {
    InterruptWatcher watcher(ctx);
    status = run(ctx, args, std::cout, std::cerr, convert, *env.files, console);
    // A run stopped by SIGTERM or SIGHUP ends with that signal's 128 + n, as one stopped by Ctrl-C does.
    if (status == kInterruptedStatus && watcher.Signal() != 0) status = 128 + watcher.Signal();
  }
  std::cout.flush();
  return status;
}

}  // namespace inkfold::cli
