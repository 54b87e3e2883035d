/*
 * Resolves a host name with the blocking getaddrinfo on a detached thread, so that the caller can
 * stop waiting when its context is cancelled. Both sides hold the Lookup through a shared_ptr, and
 * its mutex guards the result.
 */
#include "net/resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace inkfold::net {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* p) const noexcept { freeaddrinfo(p); }
};

// Shared by the waiting caller and the lookup thread, which may outlive it.
struct Lookup {
  std::mutex mu;
  // The _any variant is the one whose wait accepts a stop_token.
  std::condition_variable_any cv;
  bool done = false;
  int status = 0;
  std::vector<std::string> addrs;
};

void runLookup(const std::shared_ptr<Lookup>& lookup, const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  int status = getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  std::vector<std::string> addrs;
  for (addrinfo* ai = list.get(); status == 0 && ai != nullptr; ai = ai->ai_next) {
    char buf[NI_MAXHOST];
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, buf, sizeof buf, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    std::string text(buf);
    if (std::find(addrs.begin(), addrs.end(), text) == addrs.end()) addrs.push_back(std::move(text));
  }
  // Taken only after the slow calls, so a cancelled caller is never held up by them.
  std::lock_guard lock(lookup->mu);
  lookup->status = status;
  lookup->addrs = std::move(addrs);
  lookup->done = true;
  lookup->cv.notify_all();
}

}  // namespace

core::Result<std::vector<std::string>> lookupHost(const core::Context& ctx, const std::string& host) {
  INKFOLD_TRY_VOID(ctx.Err());
  auto lookup = std::make_shared<Lookup>();
  // Captures by value, because the thread may still run after the caller has returned.
  std::thread([lookup, host] { runLookup(lookup, host); }).detach();
  std::unique_lock lock(lookup->mu);
  std::stop_token token = ctx.token();
  lookup->cv.wait(lock, token, [&] { return lookup->done; });
  // Tests done, not the token: an answer that arrives together with the cancellation is still
  // used.
  if (!lookup->done) return core::fail(core::Canceled);
  if (lookup->status != 0) {
    return core::fail(core::makeError<ResolveError>(host, "lookup " + host + ": " + gai_strerror(lookup->status)));
  }
  if (lookup->addrs.empty()) {
    return core::fail(core::makeError<ResolveError>(host, "lookup " + host + ": no addresses"));
  }
  return std::move(lookup->addrs);
}

}  // namespace inkfold::net
