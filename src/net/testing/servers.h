// Loopback servers for the tests of net and fetch: an HTTP server (plain or
// TLS with a throwaway self-signed certificate), a raw socket server whose
// handler writes whatever bytes a test needs, a server that never answers and
// a small forwarding HTTP proxy. Everything listens on 127.0.0.1 only.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkfold::net::testing {

// An httplib server on 127.0.0.1 and a free port, serving from a thread
// until destroyed. Add routes through server() before the first request.
class HttpServer {
 public:
  enum class Tls { kOff, kSelfSigned };
  explicit HttpServer(Tls tls = Tls::kOff);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https with TLS on).
  std::string url(const std::string& path = "/") const;
  // PEM file of the self-signed certificate (empty without TLS).
  const std::string& certFile() const { return certFile_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::string certFile_;
};

// Accepts connections on 127.0.0.1 and runs handler(fd) for each on its own
// thread; the handler owns fd and closes it. Handlers must end by themselves.
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd)> handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  int connections() const { return connections_.load(); }

 private:
  void acceptLoop();
  std::function<void(int)> handler_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A listening socket that never accepts: the kernel completes the handshake
// and the request then waits forever for an answer.
class HungServer {
 public:
  HungServer();
  ~HungServer();
  HungServer(const HungServer&) = delete;
  HungServer& operator=(const HungServer&) = delete;
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  // True once a client has connected (the connection waits, never accepted).
  bool connected() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A forwarding HTTP proxy for plain requests: every request, whatever host
// it names, is sent to 127.0.0.1:<targetPort> in origin form with
// "Connection: close", and the answer is relayed back.
class ForwardProxy {
 public:
  explicit ForwardProxy(int targetPort);
  int port() const { return server_.port(); }
  // "http://127.0.0.1:<port>"
  std::string address() const;
  // The request lines the proxy received, in order.
  std::vector<std::string> requests() const;

 private:
  void handle(int fd);
  int targetPort_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  RawServer server_;
};

// Reads from fd until the end of a request head ("\r\n\r\n"); returns it.
std::string readRequestHead(int fd);
// Writes all of data to fd; false when the peer went away.
bool writeAll(int fd, std::string_view data);
// data compressed in the gzip format.
std::string gzip(std::string_view data);

}  // namespace inkfold::net::testing
