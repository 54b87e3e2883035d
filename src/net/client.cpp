/*
 * Runs HTTP requests through libcurl and follows redirects itself, one hop at a time. For each hop
 * the client works out cookies, proxy and target, resolves the name to dial, borrows a multi
 * handle from a pool, runs the transfer and hands the handle back. A single deadline covers the
 * whole chain. Connections stay with the multi handle that opened them, while name and TLS session
 * caches are shared between handles under locks. Failures found here become hop errors that carry
 * a curl code and, where there is one, the cause.
 */
#include "net/client.h"

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include "core/format.h"
#include "net/curl_api.h"
#include "net/ip.h"
#include "net/transfer.h"

namespace inkfold::net {

namespace {

// Calls go through the function table of detail::curl(). A unique_ptr does not call its deleter on
// null, so a handle that was never created needs no check.
struct MultiFree {
  void operator()(CURLM* p) const noexcept { detail::curl().multi_cleanup(p); }
};
struct ShareFree {
  void operator()(CURLSH* p) const noexcept { detail::curl().share_cleanup(p); }
};
using MultiPtr = std::unique_ptr<CURLM, MultiFree>;
using SharePtr = std::unique_ptr<CURLSH, ShareFree>;

// At most this many multi handles (each with its own connection cache) are
// kept between requests; more concurrent requests get a temporary one.
constexpr std::size_t kPooledMultis = 8;

}  // namespace

// An explicit port wins; otherwise https gives 443 and other schemes 80.
int defaultPort(const url::URL& u) {
  if (u.port) return *u.port;
  return u.scheme == "https" ? 443 : 80;
}

// Connections live in the caches of multi handles; a request has one multi
// to itself while it runs (curl does not support sharing a connection cache
// between threads). Name and TLS session caches are shared under locks.
struct Client::Pool {
  // Guards idle alone. The other settings are made in the constructor, before requests run.
  std::mutex mu;
  std::vector<MultiPtr> idle;
  long maxConnects = 1;
  SharePtr share;
  // One mutex for each kind of shared data, indexed by curl's own lock number.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  MultiPtr take() {
    {
      // The lock covers only the list, so creating a new handle below does not hold up other
      // requests.
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        MultiPtr m = std::move(idle.back());
        idle.pop_back();
        return m;
      }
    }
    MultiPtr m(detail::curl().multi_init());
    // Set once at creation; a handle keeps the limit when it is reused. The result may be null,
    // which Do checks.
    if (m) detail::curl().multi_setopt(m.get(), CURLMOPT_MAXCONNECTS, maxConnects);
    return m;
  }

  void give(MultiPtr m) {
    std::lock_guard lock(mu);
    // When eight handles are already waiting, m is not stored and is cleaned up as the function
    // returns, after the lock is released.
    if (idle.size() < kPooledMultis) idle.push_back(std::move(m));
  }
};

namespace {

// The access mode is ignored, so readers exclude each other too. The user pointer must be the
// pool's array of locks, which stays in place because the pool lives on the heap.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* userp) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(userp)->at(data).lock();
}

void unlockShare(CURL*, curl_lock_data data, void* userp) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(userp)->at(data).unlock();
}

}  // namespace

// The base class is initialised first, so the message is built from url before url is moved into
// its member.
TransportError::TransportError(int code, int osErrno, std::string url, std::string host, std::string detail,
                               std::vector<core::Error> causes)
    : ErrorNode("GET " + url + ": " + detail, std::move(causes)),
      code_(code),
      osErrno_(osErrno),
      url_(std::move(url)),
      host_(std::move(host)) {}

bool TransportError::timeout() const { return code_ == CURLE_OPERATION_TIMEDOUT; }

// Curl reports a failed connection with one general code, so refusal is told by the system's
// errno.
bool TransportError::refused() const { return osErrno_ == ECONNREFUSED; }

bool TransportError::certificate() const {
  return code_ == CURLE_PEER_FAILED_VERIFICATION || code_ == CURLE_SSL_INVALIDCERTSTATUS ||
         code_ == CURLE_SSL_CACERT_BADFILE;
}

Client::Client(ClientOptions options)
    : options_(std::move(options)),
      proxy_(options_.proxy ? *options_.proxy : ProxyEnv::FromEnvironment()),
      pool_(std::make_unique<Pool>()) {
  // Divides the idle connections among the pooled handles, with at least one each: 100 gives 12,
  // while 4 would give 0 and becomes 1.
  pool_->maxConnects = std::max<long>(1, options_.maxIdle / static_cast<long>(kPooledMultis));
  if (!detail::Curl()) return;  // every request will say why
  pool_->share.reset(detail::curl().share_init());
  // Without a share handle the client still works, only without common caches.
  if (pool_->share) {
    CURLSH* sh = pool_->share.get();
    detail::curl().share_setopt(sh, CURLSHOPT_LOCKFUNC, lockShare);
    detail::curl().share_setopt(sh, CURLSHOPT_UNLOCKFUNC, unlockShare);
    detail::curl().share_setopt(sh, CURLSHOPT_USERDATA, &pool_->locks);
    detail::curl().share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    detail::curl().share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

// Defined here because destroying the unique_ptr needs the complete Pool.
Client::~Client() = default;

namespace {

core::Error canceled(const url::URL& u) {
  return detail::hopError(u, CURLE_ABORTED_BY_CALLBACK, "context canceled", {core::Canceled});
}

// The error of a hop whose name (the proxy's when proxied) did not resolve;
// its cause is always a ResolveError.
core::Error unresolved(const detail::Hop& hop, const std::string& name, core::Error cause) {
  bool viaProxy = !hop.proxy.empty();
  // An error that is already a ResolveError goes through unchanged; others are wrapped and kept as
  // the cause.
  if (!core::as<ResolveError>(cause)) {
    cause = core::makeError<ResolveError>(name, "lookup " + name + ": " + cause.message(), std::vector{cause});
  }
  return detail::hopError(hop.url, viaProxy ? CURLE_COULDNT_RESOLVE_PROXY : CURLE_COULDNT_RESOLVE_HOST,
                          (viaProxy ? "Could not resolve proxy: " : "Could not resolve host: ") + name, {cause});
}

// Resolves the name this hop dials through the resolver seam and pins the
// answer for curl ("name:port:addr,[v6addr]"), so curl itself looks nothing up.
core::Result<void> pinNames(const core::Context& ctx, const ClientOptions& opts, detail::Hop& hop) {
  // Without a resolver, the lookup is left to curl.
  if (!opts.resolver) return core::ok();
  // Through a proxy only the proxy's name is dialled, so the target's name is not looked up here.
  std::string name = hop.proxy.empty() ? hop.url.Hostname() : hop.proxyHost;
  if (name.empty() || parseIP(name)) return core::ok();
  auto addrs = opts.resolver(ctx, name);
  // Tested before the answer, so that a lookup stopped by cancellation is not reported as a name
  // that did not resolve.
  if (ctx.Done()) return core::fail(canceled(hop.url));
  if (!addrs) return core::fail(unresolved(hop, name, addrs.error()));
  if (addrs->empty()) return core::fail(unresolved(hop, name, core::newError("no addresses")));
  // The port is cut from the target: "host:443" gives ":443", and the pin begins "host:443:".
  std::string pin = name + hop.target.substr(hop.target.rfind(':')) + ":";
  for (std::size_t i = 0; i < addrs->size(); ++i) {
    const std::string& a = (*addrs)[i];
    pin += (i ? "," : "") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
  }
  hop.pins.push_back(std::move(pin));
  return core::ok();
}

}  // namespace

// The plan for one hop: its proxy and what is dialled.
detail::Hop Client::plan(const url::URL& u, std::chrono::steady_clock::time_point deadline) const {
  detail::Hop hop;
  hop.url = u;
  hop.deadline = deadline;
  int port = defaultPort(u);
  if (options_.cookies) {
    // Worked out again for each hop, as a redirect may lead to another host or path.
    hop.cookie = options_.cookies->HeaderFor(u, options_.date ? options_.date() : std::chrono::system_clock::now());
  }
  hop.proxy = proxyFor(proxy_, u.scheme, u.Hostname(), port);
  if (hop.proxy.empty()) {
    hop.target = joinHostPort(u.Hostname(), port);
  } else {
    hop.target = proxyKey(hop.proxy);
    // If the proxy does not parse, proxyHost stays empty and pinNames pins nothing.
    if (auto p = url::Parse(hop.proxy)) hop.proxyHost = p->Hostname();
  }
  return hop;
}

core::Result<Response> Client::Do(const core::Context& ctx, const Request& req) const {
  // Set once, before the loop, so redirects do not extend the time allowed.
  auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  url::URL current = req.url;
  for (int redirects = 0;; ++redirects) {
    // Checked on each round, because a redirect can point to another scheme.
    if (current.scheme != "http" && current.scheme != "https") {
      return core::fail(detail::hopError(current, CURLE_UNSUPPORTED_PROTOCOL,
                                         "unsupported protocol scheme " + core::quote(current.scheme)));
    }
    if (ctx.Done()) return core::fail(canceled(current));
    if (auto lib = detail::Curl(); !lib) {
      return core::fail(detail::hopError(current, CURLE_FAILED_INIT, lib.error().message(), {lib.error()}));
    }
    detail::Hop hop = plan(current, deadline);
    INKFOLD_TRY_VOID(pinNames(ctx, options_, hop));
    MultiPtr multi = pool_->take();
    if (!multi) return core::fail(detail::hopError(current, CURLE_FAILED_INIT, "cannot start a transfer"));
    auto resp = detail::transfer(ctx, multi.get(), pool_->share.get(), options_, req, hop);
    // Handed back before the result is looked at, so failed transfers return their handle as well.
    pool_->give(std::move(multi));
    if (!resp || !detail::followable(*resp)) return resp;
    // With a limit of 3, three redirects are followed and a fourth is an error; with 0, the first
    // one is.
    if (redirects == options_.maxRedirects) {
      return core::fail(detail::hopError(current, CURLE_TOO_MANY_REDIRECTS,
                                         core::format("stopped after %d redirects", {options_.maxRedirects})));
    }
    std::string location = resp->headers.Get("Location");
    // Location may be relative, so it is resolved against the URL of this hop and not the first
    // one.
    auto next = url::Resolve(current, location);
    if (!next) {
      return core::fail(detail::hopError(
          current, CURLE_URL_MALFORMAT,
          core::format("failed to parse Location header %q: %v", {location, next.error()}), {next.error()}));
    }
    current = std::move(*next);
  }
}

}  // namespace inkfold::net
