// Process entry: wires signals, streams, the test hooks and the exit status to cli::run.
#include <csignal>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/test_hooks.h"
#include "pipeline/pipeline.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::signal(SIGPIPE, SIG_IGN);
  inkfold::core::Context ctx;
  std::vector<std::string> args(argv + 1, argv + argc);
  const inkfold::cli::TestHooks hooks = inkfold::cli::readTestHooks();
  inkfold::cli::HookedFileSystem files(inkfold::save::defaultFileSystem(), hooks);
  auto convert = [&hooks](const inkfold::core::Context& c, const inkfold::url::URL& address,
                          const inkfold::pipeline::ExistsFn& exists, const inkfold::pipeline::WarnFn& warn,
                          inkfold::pipeline::Output output, inkfold::pipeline::Hosts hosts) {
    return inkfold::pipeline::Run(c, address, exists, warn, output, hosts, hooks.pipeline);
  };
  int status;
  {
    inkfold::cli::InterruptWatcher watcher(ctx);
    status = inkfold::cli::run(ctx, args, std::cout, std::cerr, convert, files);
    // A run stopped by SIGTERM or SIGHUP ends with that signal's 128 + n, as one stopped by Ctrl-C does.
    if (status == inkfold::cli::kInterruptedStatus && watcher.Signal() != 0) status = 128 + watcher.Signal();
  }
  std::cout.flush();
  return status;
}
