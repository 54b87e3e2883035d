// How long a stopped context takes to end a request whose server never
// answers (goal: well under 100 ms), and what connection reuse saves on
// sequential requests to one loopback server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/client.h"

namespace inkfold::net {
namespace {

// The port in addr stays 0, which lets the kernel choose a free one; getsockname then reads back
// the choice. Fixed port numbers could collide with other programs.
int listenLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 64);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Accepts connections, reads each request head, then either stays silent
// (signalling that a request is waiting) or answers with a small page.
class LoopbackServer {
 public:
  // The socket is already listening when the thread starts, so a client may connect as soon as the
  // constructor returns: the connection waits in the backlog until loop accepts it.
  explicit LoopbackServer(bool answer) : answer_(answer) {
    fd_ = listenLoopback(port_);
    thread_ = std::thread([this] { loop(); });
  }
  ~LoopbackServer() {
    // The order matters: the thread still polls fd_ until it has seen stop_ and been joined, so
    // the socket may be closed only after that.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Consumes one waiting request. Because waiting_ is a count kept under the lock, a request that
  // arrives before this call is not lost, and each call pairs with one request.
  void waitForRequest() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return waiting_ > 0; });
    --waiting_;
  }

 private:
  void loop() {
    std::vector<int> conns;
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : conns) fds.push_back({c, POLLIN, 0});
      // The 20 ms timeout bounds how long an idle loop takes to notice stop_, and so how long the
      // destructor blocks.
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      // The new connection joins conns but not fds, so it is first polled on the next pass and the
      // indexes below stay valid.
      if (fds[0].revents & POLLIN) conns.push_back(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        // Zero means the client closed the connection. Erasing from conns is fine here because the
        // loop walks fds.
        if (n <= 0) {
          close(fds[i].fd);
          std::erase(conns, fds[i].fd);
        } else if (answer_) {
          // The Content-Length of 5 matches "hello" and tells the client where the reply ends, so
          // the connection can stay open for the next request. The size sent leaves out the
          // terminating NUL, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
          static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/html\r\n\r\nhello";
          send(fds[i].fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
        } else {
          std::lock_guard lock(mu_);
          ++waiting_;
          cv_.notify_all();
        }
      }
    }
    for (int c : conns) close(c);
  }
  bool answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  std::thread thread_;
};

Request requestFor(const std::string& text) {
  Request req;
  req.url = *url::Parse(text);
  return req;
}

ClientOptions quietOptions() {
  ClientOptions o;
  o.proxy = ProxyEnv{};
  return o;
}

// Measures from just before Cancel until Do returns in the other thread. Thread start, connecting
// and sending lie outside the measured span.
void BM_CancelHungRequest(benchmark::State& state) {
  LoopbackServer server(false);
  Client client(quietOptions());
  Request req = requestFor(server.url());
  std::vector<double> delays;
  for (auto _ : state) {
    core::Context ctx;
    std::chrono::steady_clock::time_point stopped, ended;
    // The task writes ended and the main thread reads it only after join, which orders the two
    // without a lock.
    std::thread task([&] {
      auto resp = client.Do(ctx, req);
      ended = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(resp);
    });
    // Cancelling before the server has read the request would time an interrupted connect or send
    // instead of a wait for an answer.
    server.waitForRequest();
    stopped = std::chrono::steady_clock::now();
    ctx.Cancel();
    task.join();
    double delay = std::chrono::duration<double>(ended - stopped).count();
    state.SetIterationTime(delay);
    delays.push_back(delay);
  }
  std::sort(delays.begin(), delays.end());
  state.counters["median_us"] = delays[delays.size() / 2] * 1e6;
  state.counters["max_us"] = delays.back() * 1e6;
}
// Manual time makes the library use the delay passed to SetIterationTime. The 100 iterations yield
// 100 delays, so the reported median is the 51st smallest.
BENCHMARK(BM_CancelHungRequest)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_SequentialRequests(benchmark::State& state) {
  LoopbackServer server(true);
  bool reuse = state.range(0) != 0;
  Client shared(quietOptions());
  Request req = requestFor(server.url());
  for (auto _ : state) {
    if (reuse) {
      benchmark::DoNotOptimize(shared.Do(core::Context(), req));
    } else {
      // Building and destroying this client falls inside the timed loop, so the figure covers its
      // set-up as well as the new connection.
      Client fresh(quietOptions());
      benchmark::DoNotOptimize(fresh.Do(core::Context(), req));
    }
  }
  state.SetLabel(reuse ? "one client, connections reused" : "new client per request");
}
BENCHMARK(BM_SequentialRequests)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Eight tasks sharing one client, as the picture downloads do.
void BM_ConcurrentRequests(benchmark::State& state) {
  // The library calls this function once in each thread, so the shared objects are static; thread
  // 0 alone creates and deletes them.
  static LoopbackServer* server = nullptr;
  static Client* client = nullptr;
  if (state.thread_index() == 0) {
    server = new LoopbackServer(true);
    client = new Client(quietOptions());
  }
  // Benchmark's start barrier orders the set-up above before every thread's loop.
  std::optional<Request> req;
  // Other threads may reach this point before thread 0 has set server, so the request is built on
  // the first pass through the loop, not ahead of it.
  for (auto _ : state) {
    if (!req) req = requestFor(server->url());
    auto resp = client->Do(core::Context(), *req);
    if (!resp) state.SkipWithError(resp.error().message().c_str());
    benchmark::DoNotOptimize(resp);
  }
  // The threads also meet at a barrier when their loops end, so no request is still running when
  // the client and then the server are deleted.
  if (state.thread_index() == 0) {
    delete client;
    delete server;
  }
}
// Real time is used because these threads mostly wait on sockets, which CPU time would not show.
BENCHMARK(BM_ConcurrentRequests)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace inkfold::net

BENCHMARK_MAIN();
