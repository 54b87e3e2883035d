// Entry of the test build of the program (inkfold-testing): the program's
// own environment with the waits and file-system faults of the INKFOLD_TEST_*
// variables (see test_hooks.h), handed to the same process wiring.
#include <string>
#include <vector>

#include "cli/process.h"
#include "cli/testing/test_hooks.h"
#include "env/env.h"

int main(int argc, char** argv) {
  const inkfold::cli::TestHooks hooks = inkfold::cli::readTestHooks();
  inkfold::env::Env env = inkfold::env::Default();
  inkfold::cli::shortenWaits(hooks, env);
  inkfold::cli::HookedFileSystem files(*env.files, hooks);
  env.files = &files;
  return inkfold::cli::runProcess(std::vector<std::string>(argv + 1, argv + argc), env);
}
