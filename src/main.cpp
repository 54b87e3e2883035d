// Process entry: the program's own environment, handed to the process wiring of cli.
#include <string>
#include <vector>

#include "cli/process.h"
#include "env/env.h"

int main(int argc, char** argv) {
  return inkfold::cli::runProcess(std::vector<std::string>(argv + 1, argv + argc), inkfold::env::Default());
}
