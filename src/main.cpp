// Process entry: wires signals, streams and the exit status to cli::run.
#include <csignal>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/interrupt.h"
#include "pipeline/pipeline.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::signal(SIGPIPE, SIG_IGN);
  inkfold::core::Context ctx;
  std::vector<std::string> args(argv + 1, argv + argc);
  int status;
  {
    inkfold::cli::InterruptWatcher watcher(ctx);
    status = inkfold::cli::run(ctx, args, std::cout, std::cerr, inkfold::pipeline::Run);
  }
  std::cout.flush();
  return status;
}
