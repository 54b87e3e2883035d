// The world outside the program as its stages meet it: name lookups, which
// addresses may be dialled, the clocks, the pause between fetch attempts, the
// file system the book is saved through, and the time-outs. The process entry
// builds the program's own (Default) and hands it down; tests build theirs.
// Using it is left to the pipeline and the command.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "fetch/fetch.h"
#include "fetch/guard.h"
#include "net/proxy.h"
#include "net/resolve.h"
#include "save/file_system.h"

namespace inkfold::env {

struct Timeouts {
  std::chrono::milliseconds request{0};   // each HTTP request, redirects and body included
  std::chrono::milliseconds connect{0};   // each connect, TLS handshake included
  std::chrono::milliseconds pictures{0};  // the article's pictures and cover photo together
  std::chrono::seconds lowSpeed{0};       // a picture download under 1 KB/s for this long is given up
};

// Start from Default(): a value-initialised Env has no clocks, no file
// system and zero time-outs.
struct Env {
  // Name lookups, for the local-host check and every connection; empty: the
  // system's (curl's own for the connections).
  net::Resolver resolve;
  // The proxies; nullopt: read from the environment when the client is made.
  std::optional<net::ProxyEnv> proxy;
  // Which addresses and ports may be dialled directly while the address
  // guard is on; also what counts as a local article host.
  fetch::DialPolicy dial;
  // Now on the steady clock; the pictures' deadline is taken from it. The
  // waits that deadline bounds compare it with steady_clock itself, so a
  // fake must keep that clock's epoch.
  std::function<std::chrono::steady_clock::time_point()> now;
  // The wall-clock time: the date of the run, the book's modification time.
  std::function<std::chrono::system_clock::time_point()> date;
  // Waits between fetch attempts; fails with core::Canceled when ctx stops.
  fetch::Sleeper sleep;
  // Where the book is saved. Not owned: it outlives every use of the Env.
  save::FileSystem* files = nullptr;
  Timeouts timeouts;
};

// The program's own: the system resolver, proxies from the environment,
// fetch::publicOnly, the real clocks, core::sleepFor, save's default file
// system, and time-outs of 60 s a request, 30 s a connect, 3 minutes for the
// pictures and 30 s under 1 KB/s.
Env Default();

}  // namespace inkfold::env
