// The whole process around the command, shared by the program's entry and
// its test build's: the character type, SIGPIPE, the stop signals and the
// exit status. The environment it runs in is the caller's to build.
#pragma once

#include <string>
#include <vector>

#include "env/env.h"

namespace inkfold::cli {

// Runs the command with args (without the program name): sets LC_CTYPE to
// C.UTF-8, ignores SIGPIPE, watches the stop signals while run converts with
// pipeline::Convert under env and saves through env.files (standard input for
// -LIST -, the progress line when standard error is a terminal), and flushes
// standard output. Returns run's exit status, except that a run a stop signal ended
// gives 128 + that signal's number.
int runProcess(const std::vector<std::string>& args, const env::Env& env);

}  // namespace inkfold::cli
