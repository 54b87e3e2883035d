// Runs a program with arguments and collects its output and exit status.
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace inkfold::tests {

struct Finished {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
  std::chrono::steady_clock::duration sigintToExit{};  // when an interrupt was sent
};

struct RunOptions {
  // Send `signal` once this long after the start, once err contains this text,
  // or once interruptWhen returns true (asked about every 10 ms).
  std::optional<std::chrono::milliseconds> interruptAfter;
  std::string interruptWhenErrHas;
  std::function<bool()> interruptWhen;
  int signal = SIGINT;
  // Signals the program starts with ignored, as under nohup; the other stop
  // signals (SIGINT, SIGTERM, SIGHUP) start with their default actions.
  std::vector<int> ignored;
  // "NAME=value" entries added to the program's environment.
  std::vector<std::string> env;
  std::chrono::seconds limit{60};  // killed after this
};

Finished runProgram(const std::string& path, const std::vector<std::string>& args, const RunOptions& opts = {});

}  // namespace inkfold::tests
