/*
 * Carries out one HTTP exchange through curl and turns its outcome into a Response or a
 * TransportError. transfer builds the header and pin lists, sets the options and lets run drive
 * the multi handle on the calling thread, from which curl calls onHeader, onBody and onOpenSocket
 * with one shared State. The end of the headers decides whether the body is kept or only drained.
 * A failure before that point fails the hop; a later one still yields the Response. Redirects are
 * returned to the caller, not followed.
 */
#include "net/transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <stop_token>

#include "core/format.h"
#include "net/curl_api.h"

namespace inkfold::net::detail {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A redirect or refused response's body is read up to this size so that its
// connection can be reused, then the transfer is ended.
constexpr std::int64_t kDrainLimit = 64 * 1024;

struct EasyFree {
  void operator()(CURL* p) const noexcept { curl().easy_cleanup(p); }
};
struct SlistFree {
  void operator()(curl_slist* p) const noexcept { curl().slist_free_all(p); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// kKeep appends body bytes to the response; kDrain only counts them. finishHeaders makes the
// choice before the first body byte is handled.
enum class Sink { kKeep, kDrain };

// What the callbacks of one transfer share.
struct State {
  const ClientOptions* opts = nullptr;
  const Request* req = nullptr;
  const Hop* hop = nullptr;
  Response resp;
  // Set at the blank line of a final response; later header lines are ignored from then on.
  bool headersDone = false;
  Sink sink = Sink::kKeep;
  std::int64_t drained = 0;
  bool stopped = false;  // the client ended the transfer on purpose
  // What dialCheck returned for refused addresses, in the order curl tried them.
  std::vector<core::Error> refusals;
  // Stays empty when curl has no message of its own; failure then falls back to the text for the
  // code.
  char errbuf[CURL_ERROR_SIZE] = {};
};

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// "HTTP/1.1 404 Not Found" gives 404, since from_chars stops at the space after the digits. A line
// without a number gives 0.
int parseStatus(std::string_view line) {
  std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  std::string_view rest = line.substr(sp + 1);
  int code = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), code);
  return code;
}

// Room for the body the headers announce, within the cap, so that a large
// picture is not copied again at every doubling of the buffer. Only a hint: a
// compressed body grows past it as usual.
void reserveBody(State& st) {
  const std::string text = st.resp.headers.Get("Content-Length");
  std::int64_t length = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), length);
  // Only a text that is a positive number to its last character counts; otherwise the buffer just
  // grows as data comes.
  if (err != std::errc() || end != text.data() + text.size() || length <= 0) return;
  std::int64_t cap = st.req->maxBytes;
  // One byte past the cap is the most onBody stores: an announced 5000000 with a cap of 1000
  // reserves 1001. A negative cap means no limit.
  if (cap >= 0) length = std::min(length, cap + 1);
  st.resp.body.reserve(static_cast<std::size_t>(length));
}

void finishHeaders(State& st) {
  st.headersDone = true;
  int s = st.resp.status;
  bool success = s >= 200 && s <= 299;
  // A 302 with a Location is drained under either policy. A 404 is drained only under kOnSuccess,
  // and a 302 without a Location is treated like it.
  if (followable(st.resp) || (st.req->body == BodyPolicy::kOnSuccess && !success)) {
    st.sink = Sink::kDrain;
  } else {
    reserveBody(st);
  }
}

// curl passes one header line per call and ends the transfer if the return value is not the length
// it gave, so lines that are skipped still return len.
size_t onHeader(char* data, size_t size, size_t n, void* userp) {
  auto& st = *static_cast<State*>(userp);
  size_t len = size * n;
  if (st.headersDone) return len;  // trailers
  std::string_view raw(data, len);
  // A status line begins a new header block. Interim answers such as 103 come before the final
  // one, and their fields must not mix with its fields.
  if (raw.rfind("HTTP/", 0) == 0) {
    st.resp.headers = Headers();
    st.resp.status = parseStatus(trimOws(raw));
    return len;
  }
  std::string_view line = trimOws(raw);
  if (line.empty()) {
    // The blank line after a 1xx answer ends nothing: with 100 followed by 200, only the second
    // block finishes the headers.
    if (st.resp.status >= 200) finishHeaders(st);
    return len;
  }
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    st.resp.headers.Add(std::string(trimOws(line.substr(0, colon))), std::string(trimOws(line.substr(colon + 1))));
  }
  return len;
}

// Returning 0 for a non-empty chunk makes curl end the transfer with CURLE_WRITE_ERROR; stopped is
// set first so that transfer can tell this from a real failure.
size_t onBody(char* data, size_t size, size_t n, void* userp) {
  auto& st = *static_cast<State*>(userp);
  size_t len = size * n;
  // Body bytes can come without a final blank line having counted, as after a status that parsed
  // as 0; the sink has to be chosen before it is used.
  if (!st.headersDone) finishHeaders(st);
  if (st.sink == Sink::kDrain) {
    st.drained += static_cast<std::int64_t>(len);
    if (st.drained <= kDrainLimit) return len;
    st.stopped = true;
    return 0;
  }
  std::int64_t cap = st.req->maxBytes;
  std::string& body = st.resp.body;
  if (cap >= 0 && static_cast<std::int64_t>(body.size() + len) > cap) {
    // Keeps exactly one byte past the cap. With a cap of 10, 8 bytes held and 5 arriving, 10 + 1 -
    // 8 = 3 are appended and the body ends at 11.
    body.append(data, static_cast<size_t>(cap + 1 - static_cast<std::int64_t>(body.size())));
    st.resp.overLimit = true;
    st.stopped = true;
    return 0;
  }
  body.append(data, len);
  return len;
}

// Sees every numeric address before curl connects to it.
curl_socket_t onOpenSocket(void* userp, curlsocktype purpose, curl_sockaddr* addr) {
  auto& st = *static_cast<State*>(userp);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (addr->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr->addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr->addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  } else {
    return CURL_SOCKET_BAD;
  }
  if (st.opts->dialCheck) {
    // The name has been resolved by now, so the check sees the very address and port about to be
    // dialled, which are the proxy's when there is one. CURL_SOCKET_BAD makes curl give up this
    // address.
    core::Error refusal = st.opts->dialCheck(DialInfo{st.hop->target, text, port, st.hop->proxy});
    if (refusal) {
      st.refusals.push_back(std::move(refusal));
      return CURL_SOCKET_BAD;
    }
  }
  return socket(addr->family, addr->socktype, addr->protocol);
}

std::string requestURL(const url::URL& u) {
  url::URL copy = u;
  // A fragment is not sent to servers. It is removed from a copy, so the hop's own URL keeps it
  // for the response and for errors.
  copy.fragment.reset();
  return copy.Href();
}

// The request's header fields in curl's form; fails on a field that would
// break the request line structure.
core::Result<SlistPtr> headerList(const Request& req, const Hop& hop) {
  Headers fields = req.headers;
  if (!hop.cookie.empty()) {
    // One Cookie field: the jar's cookies join any the caller set.
    std::string given = fields.Get("Cookie");
    // A caller's "a=1" and the jar's "b=2" are sent as "a=1; b=2".
    fields.Set("Cookie", given.empty() ? hop.cookie : given + "; " + hop.cookie);
  }
  SlistPtr list;
  for (const auto& [name, value] : fields.All()) {
    // A line break in a name or value would start another header line, and a colon or blank in a
    // name would move the point where the value begins.
    bool bad = name.empty() || name.find_first_of(":\r\n \t") != std::string::npos ||
               value.find_first_of("\r\n") != std::string::npos;
    if (bad) {
      return core::fail(hopError(hop.url, CURLE_BAD_FUNCTION_ARGUMENT, "invalid header field " + core::quote(name)));
    }
    // "Name;" is curl's way to send a field with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // slist_append returns the head of the list, or null on failure, when the old list is
    // untouched and still freed by list.
    curl_slist* next = curl().slist_append(list.get(), line.c_str());
    if (next == nullptr) return core::fail(hopError(hop.url, CURLE_OUT_OF_MEMORY, "out of memory"));
    // From the second field on, next is the same head that list already owns; without the release,
    // reset would free the list just extended.
    list.release();
    list.reset(next);
  }
  return list;
}

// Without pins the result is a null list. Ownership passes from step to step as in headerList.
core::Result<SlistPtr> pinList(const Hop& hop) {
  SlistPtr list;
  for (const std::string& pin : hop.pins) {
    curl_slist* next = curl().slist_append(list.get(), pin.c_str());
    if (next == nullptr) return core::fail(hopError(hop.url, CURLE_OUT_OF_MEMORY, "out of memory"));
    list.release();
    list.reset(next);
  }
  return list;
}

long millisLeft(const Hop& hop) {
  auto left = duration_cast<milliseconds>(hop.deadline - std::chrono::steady_clock::now()).count();
  // curl reads a timeout of 0 as no limit, so a deadline that has passed, say 250 ms ago, becomes
  // 1 ms instead.
  return static_cast<long>(std::max<long long>(left, 1));
}

// curl copies string options, so temporaries such as the URL text are fine. It keeps only pointers
// to the two lists, the State and its errbuf, so these must stay alive for the whole transfer.
void setOptions(CURL* easy, CURLSH* share, State& st, curl_slist* headers, curl_slist* pins) {
  const ClientOptions& o = *st.opts;
  const Hop& hop = *st.hop;
  long left = millisLeft(hop);
  curl().easy_setopt(easy, CURLOPT_URL, requestURL(hop.url).c_str());
  curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for timeouts, which act on the whole process and do not suit a
  // program with threads.
  curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Lets the cleanup leave a name lookup that is still running behind, instead of waiting for it
  // after a stop.
  curl().easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl().easy_setopt(easy, CURLOPT_SHARE, share);
  curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, st.errbuf);
  curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // curl unpacks gzip before it calls onBody, so maxBytes limits the unpacked size.
  curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, left);
  // Connecting never gets more than the hop has left: with 800 ms left and a connect timeout of
  // 10000 ms, it is 800.
  curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(left, static_cast<long>(o.connectTimeout.count())));
  curl().easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl().easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(o.keepAlive.count()));
  curl().easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(o.keepAlive.count()));
  curl().easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(o.idleTimeout.count()));
  // Set even when empty, because curl would otherwise take a proxy from the environment; the empty
  // NOPROXY likewise overrides the environment's exceptions.
  curl().easy_setopt(easy, CURLOPT_PROXY, hop.proxy.c_str());
  curl().easy_setopt(easy, CURLOPT_NOPROXY, "");
  // Keeps a proxy's answer to CONNECT away from onHeader, where it would pass for the server's
  // status.
  curl().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!o.caFile.empty()) curl().easy_setopt(easy, CURLOPT_CAINFO, o.caFile.c_str());
  curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl().easy_setopt(easy, CURLOPT_RESOLVE, pins);
  curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl().easy_setopt(easy, CURLOPT_HEADERDATA, &st);
  curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl().easy_setopt(easy, CURLOPT_WRITEDATA, &st);
  curl().easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl().easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &st);
  const Request& req = *st.req;
  if (req.lowSpeedTime.count() > 0) {
    curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(req.lowSpeedBytes));
    curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.lowSpeedTime.count()));
  }
}

// Drives the transfer; returns false when ctx stopped first.
bool run(const core::Context& ctx, CURLM* multi, CURL* easy, CURLcode& result) {
  // Runs on the thread that stops ctx and breaks the poll below; multi_wakeup is the multi call
  // made for use from other threads. The callback's destructor waits for a call in progress, so
  // multi is not touched after run returns.
  std::stop_callback wake(ctx.token(), [multi] { curl().multi_wakeup(multi); });
  while (!ctx.Done()) {
    int running = 0;
    curl().multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl().multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        result = msg->data.result;
        return true;
      }
    }
    // Sleeps until there is socket activity, a curl timer or a wakeup, and at most a second.
    // result is set only when run returns true.
    curl().multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  return false;
}

// Reads the system error from easy, so it must run before the handle is freed.
core::Error failure(const State& st, CURL* easy, CURLcode code) {
  long osErrno = 0;
  curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
  std::string detail = st.errbuf[0] != '\0' ? st.errbuf : curl().easy_strerror(code);
  // curl words a refused or unreachable peer only as "Couldn't connect".
  if (osErrno != 0 && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY)) {
    char buf[256];
    detail += std::string(" (") + strerror_r(static_cast<int>(osErrno), buf, sizeof buf) + ")";
  }
  std::vector<core::Error> causes;
  // Only the first refusal becomes a cause, even if several addresses were refused.
  if (!st.refusals.empty()) causes.push_back(st.refusals.front());
  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
    // The ResolveError names the host whose lookup failed: the proxy's or the hop's own.
    std::string name = code == CURLE_COULDNT_RESOLVE_PROXY ? st.hop->proxyHost : st.hop->url.Hostname();
    causes.push_back(core::makeError<ResolveError>(name, "lookup " + name + ": " + detail));
  }
  const url::URL& u = st.hop->url;
  return core::makeError<TransportError>(static_cast<int>(code), static_cast<int>(osErrno), u.Href(), u.Hostname(),
                                         std::move(detail), std::move(causes));
}

}  // namespace

bool followable(const Response& resp) {
  int s = resp.status;
  bool redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
  return redirect && !resp.headers.Get("Location").empty();
}

core::Error hopError(const url::URL& hop, int code, std::string detail, std::vector<core::Error> causes) {
  return core::makeError<TransportError>(code, 0, hop.Href(), hop.Hostname(), std::move(detail), std::move(causes));
}

core::Result<Response> transfer(const core::Context& ctx, CURLM* multi, CURLSH* share, const ClientOptions& opts,
                                const Request& req, const Hop& hop) {
  // Both lists are declared before easy, so they are destroyed after it and outlive curl's
  // pointers to them.
  INKFOLD_TRY(SlistPtr headers, headerList(req, hop));
  INKFOLD_TRY(SlistPtr pins, pinList(hop));
  EasyPtr easy(curl().easy_init());
  if (!easy) return core::fail(hopError(hop.url, CURLE_FAILED_INIT, "cannot start a transfer"));
  State st;
  st.opts = &opts;
  st.req = &req;
  st.hop = &hop;
  st.resp.url = hop.url;
  setOptions(easy.get(), share, st, headers.get(), pins.get());
  CURLMcode added = curl().multi_add_handle(multi, easy.get());
  if (added != CURLM_OK) return core::fail(hopError(hop.url, CURLE_FAILED_INIT, curl().multi_strerror(added)));
  CURLcode result = CURLE_OK;
  bool finished = run(ctx, multi, easy.get(), result);
  // The handle has to leave multi before EasyPtr frees it, and after a stop this is also what
  // breaks off the transfer.
  curl().multi_remove_handle(multi, easy.get());
  if (!finished) return core::fail(hopError(hop.url, CURLE_ABORTED_BY_CALLBACK, "context canceled", {core::Canceled}));
  // A write error counts as a normal end when onBody caused it, at the body cap or the drain
  // limit.
  bool ended = result == CURLE_OK || (result == CURLE_WRITE_ERROR && st.stopped);
  if (ended && st.headersDone) return std::move(st.resp);
  if (ended) return core::fail(hopError(hop.url, CURLE_WEIRD_SERVER_REPLY, "no response from the server"));
  core::Error err = failure(st, easy.get(), result);
  // Without complete headers there is no response to hand over. With them, a body cut short is
  // returned as far as it came, with the error in bodyError.
  if (!st.headersDone) return core::fail(std::move(err));
  if (st.sink == Sink::kDrain) return std::move(st.resp);  // an unwanted body may fail
  st.resp.bodyError = std::move(err);
  return std::move(st.resp);
}

}  // namespace inkfold::net::detail
