/*
 * Fills an Env with the program's real parts: the time-outs are copied from net::ClientOptions'
 * defaults and the picture constants, while resolve and proxy stay unset, which selects the
 * system's lookups and the environment's proxies.
 */
#include "env/env.h"

#include "assets/process.h"
#include "core/context.h"
#include "net/client.h"

namespace inkfold::env {

Env Default() {
  const net::ClientOptions client;
  Env env;
  env.dial = fetch::publicOnly;
  env.now = [] { return std::chrono::steady_clock::now(); };
  env.date = [] { return std::chrono::system_clock::now(); };
  env.sleep = [](const core::Context& ctx, fetch::Pause pause) { return core::sleepFor(ctx, pause); };
  env.files = &save::defaultFileSystem();
  env.timeouts.request = client.timeout;
  env.timeouts.connect = client.connectTimeout;
  env.timeouts.pictures = assets::kPictureTime;
  env.timeouts.lowSpeed = assets::kLowSpeedTime;
  return env;
}

}  // namespace inkfold::env
