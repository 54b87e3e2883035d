/*
 * Runs loopback peers inside the test process, each on a free port that the kernel picks. The
 * constructors return only once the port is listening, so a url can be used at once; a socket,
 * pipe or certificate file that cannot be had aborts the process. RawServer hands each accepted
 * connection to a worker thread, and ForwardProxy is a RawServer whose handler rewrites the
 * request and relays the answer. The threaded servers stop accepting first, then join their
 * threads.
 */
#include "net/testing/servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace inkfold::net::testing {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test server: %s\n", what);
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const noexcept { X509_free(p); }
};

// The zeroed addr asks for port 0, so the kernel picks a free one; getsockname then overwrites
// addr with the choice, which goes out through port. The caller owns the returned descriptor.
int listenLoopback(int backlog, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    die("cannot listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

std::string loopbackURL(const char* scheme, int port, const std::string& path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject here, because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // X509_add_ext stores a copy, so the local extension is freed afterwards; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A fresh P-256 key and a self-signed certificate for 127.0.0.1 and localhost.
void makeSelfSigned(std::unique_ptr<EVP_PKEY, PkeyFree>& key, std::unique_ptr<X509, X509Free>& cert) {
  key.reset(EVP_EC_gen("P-256"));
  cert.reset(X509_new());
  // Versions count from zero: 2 means X.509 v3, the first that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Validity starts an hour in the past, so that a small clock difference does not make the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signing comes last because the signature covers all the fields set above.
  X509_sign(cert.get(), key.get(), EVP_sha256());
}

std::string writeCertFile(X509* cert) {
  static std::atomic<int> counter{0};
  // The process id separates parallel test runs and the counter separates servers within one run:
  // process 4321 writes names ending in 4321-0.pem, then 4321-1.pem.
  auto path = std::filesystem::temp_directory_path() /
              ("inkfold-test-cert-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".pem");
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) die("cannot write the test certificate");
  PEM_write_X509(f, cert);
  std::fclose(f);
  return path.string();
}

}  // namespace

HttpServer::HttpServer(Tls tls) : tls_(tls == Tls::kSelfSigned) {
  if (tls_) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    std::unique_ptr<X509, X509Free> cert;
    makeSelfSigned(key, cert);
    certFile_ = writeCertFile(cert.get());
    server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // An idle kept-alive connection is dropped after one second, which bounds how long it can hold
  // up the destructor.
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) die("cannot listen on 127.0.0.1");
  // The socket is bound already, so the thread only serves. The wait below matters to the
  // destructor too: stop() has no effect on a server that is not running yet, and join would then
  // hang.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
  server_->stop();
  thread_.join();
  if (!certFile_.empty()) std::filesystem::remove(certFile_);
}

std::string HttpServer::url(const std::string& path) const { return loopbackURL(tls_ ? "https" : "http", port_, path); }

RawServer::RawServer(std::function<void(int)> handler) : handler_(std::move(handler)) {
  listenFd_ = listenLoopback(64, port_);
  if (pipe2(wakeFds_, O_CLOEXEC) != 0) die("pipe");
  // Started last, since acceptLoop uses the listening socket and the pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The byte wakes the poll in acceptLoop. Once the acceptor is joined nothing adds to workers_, so
// it can be walked without mu_; the descriptors are closed only when no thread polls them. A
// handler that does not end blocks here.
RawServer::~RawServer() {
  char byte = 0;
  (void)!write(wakeFds_[1], &byte, 1);
  acceptor_.join();
  for (auto& w : workers_) w.join();
  close(listenFd_);
  close(wakeFds_[0]);
  close(wakeFds_[1]);
}

void RawServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the worker starts, so a handler already finds its own connection in
    // connections().
    connections_++;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] { handler_(fd); });
  }
}

std::string RawServer::url(const std::string& path) const { return loopbackURL("http", port_, path); }

HungServer::HungServer() { fd_ = listenLoopback(16, port_); }
HungServer::~HungServer() { close(fd_); }
std::string HungServer::url(const std::string& path) const { return loopbackURL("http", port_, path); }

bool HungServer::connected() const {
  pollfd p{fd_, POLLIN, 0};
  // A zero timeout makes this a plain question that does not block: a listening socket is readable
  // while a finished handshake waits in its queue.
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// server_ is the last member, so its thread starts after mu_ and requests_ exist and is joined
// before they go.
ForwardProxy::ForwardProxy(int targetPort) : targetPort_(targetPort), server_([this](int fd) { handle(fd); }) {}

std::string ForwardProxy::address() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> ForwardProxy::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void ForwardProxy::handle(int fd) {
  std::string head = readRequestHead(fd);
  std::size_t eol = head.find("\r\n");
  std::string line = head.substr(0, eol);
  {
    std::lock_guard lock(mu_);
    requests_.push_back(line);
  }
  // "GET http://host:port/path HTTP/1.1" -> "GET /path HTTP/1.1"
  std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t slash = target.find('/', target.find("//") + 2);
  // "Connection: close" goes in right after the request line. It makes the target close when done,
  // and that end of data is what ends the relay loop below.
  std::string out = line.substr(0, sp1 + 1) + (slash == std::string::npos ? "/" : target.substr(slash)) +
                    line.substr(sp2) + "\r\nConnection: close" + head.substr(eol);
  int up = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(targetPort_));
  if (connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && writeAll(up, out)) {
    char buf[16384];
    for (ssize_t n; (n = read(up, buf, sizeof buf)) > 0;) {
      if (!writeAll(fd, std::string_view(buf, static_cast<size_t>(n)))) break;
    }
  }
  close(up);
  close(fd);
}

// Reads byte by byte so that nothing behind the blank line is taken from the socket. On end of
// data, an error or 64 KiB it returns what it has, so the head may be incomplete.
std::string readRequestHead(int fd) {
  std::string head;
  char c;
  while (head.size() < 65536 && read(fd, &c, 1) == 1) {
    head.push_back(c);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  return head;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process. send may take only a part, hence the loop.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string gzip(std::string_view data) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 selects the gzip wrapper instead of zlib's.
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the whole result, so the single Z_FINISH call below can complete;
  // the string is then cut to what was written.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace inkfold::net::testing
