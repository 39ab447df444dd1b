#pragma once
// A small server on 127.0.0.1 for the download tests: it accepts connections
// on a port of its own, hands each one to the test's handler on a thread of
// its own, and stops (closing every connection) when it goes out of scope.
// Nothing here reaches beyond the loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vep::test::io {

class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // Bytes up to and including Terminator; "" when the peer closed or the server stops.
  std::string readUntil(const std::string& terminator) {
    std::string text;
    char c = 0;
    while (text.size() < 65536) {
      if (!waitReadable()) return "";
      if (::recv(fd_, &c, 1, 0) != 1) return "";
      text.push_back(c);
      if (text.size() >= terminator.size() && text.compare(text.size() - terminator.size(), terminator.size(), terminator) == 0)
        return text;
    }
    return text;
  }
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += size_t(n);
    }
  }
  // Waits without sending until the server stops (a stalled transfer).
  void stall() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char c;
        if (::recv(fd_, &c, 1, 0) <= 0) return;  // the client gave up
      }
    }
  }
  int fd() const { return fd_; }
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  bool waitReadable() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
      if (r < 0) return false;
    }
    return false;
  }
  int fd_;
  const std::atomic<bool>& stopping_;
};

// A listening socket on 127.0.0.1 and a port the system chose.
inline int listenLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    port = 0;
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// Accepts one connection on a listening socket, giving up when the server stops.
inline int acceptOne(int listener, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = listenLoopback(port_);
    if (listener_ >= 0) acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& t : connections_) t.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      const int fd = acceptOne(listener_, stopping_);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.emplace_back([this, fd] {
        Connection c(fd, stopping_);
        handler_(c);
        ::close(fd);
      });
    }
  }
  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

}  // namespace vep::test::io
