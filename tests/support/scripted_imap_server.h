// Test peers of our own for what a real server cannot be made to do: a
// scripted IMAP server that plays a transcript (what the client must send,
// byte for byte, and what the server answers), and a byte-level proxy that
// cuts a connection after N bytes. Both listen on 127.0.0.1 only, serve one
// connection on a thread of their own, and bound every wait. Header-only, so
// every test program that talks IMAP (sources, jobs) can use them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sources/imap/imap_source.h"

namespace tolm::imap::test {

struct Step {
  enum class Kind { Expect, Send, HangUp, StopReading, Pause };
  Kind kind = Kind::Send;
  std::string bytes;
  int ms = 0;
};

// The client must send exactly these bytes next.
inline Step client(std::string bytes) { return Step{Step::Kind::Expect, std::move(bytes), 0}; }
// The server sends these bytes.
inline Step server(std::string bytes) { return Step{Step::Kind::Send, std::move(bytes), 0}; }
// The server closes the connection.
inline Step hang_up() { return Step{Step::Kind::HangUp, {}, 0}; }
// The server stops reading (and answering) until the test ends.
inline Step stop_reading() { return Step{Step::Kind::StopReading, {}, 0}; }
inline Step pause(int ms) { return Step{Step::Kind::Pause, {}, ms}; }

// One transcript after another: `signed_in() + steps`.
inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// How a session signs in to a scripted server: plain TCP to 127.0.0.1, with
// the user and password its transcript's LOGIN expects.
inline ImapConfig scripted_config(std::uint16_t port, std::string user, std::string password) {
  ImapConfig config;
  config.host = "127.0.0.1";
  config.username = std::move(user);
  config.password = SecretString(std::move(password));
  config.port = port;
  config.plain_loopback = true;
  return config;
}

class FakeImapServer {
 public:
  explicit FakeImapServer(std::vector<Step> script);
  ~FakeImapServer();
  FakeImapServer(const FakeImapServer&) = delete;
  FakeImapServer& operator=(const FakeImapServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends the conversation and returns every difference between the script
  // and what the client sent (including bytes sent after the script ended);
  // empty when the client followed the transcript exactly.
  std::string finish();

 private:
  void serve();
  std::vector<Step> script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::string problems_;
  std::thread thread_;
};

// Forwards one connection to 127.0.0.1:target_port and closes both sides once
// `cut_after` bytes have gone from the server to the client.
class CuttingProxy {
 public:
  CuttingProxy(std::uint16_t target_port, std::uint64_t cut_after, const char* listen_address = "127.0.0.1");
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;
  std::uint16_t port() const { return port_; }
  std::uint64_t forwarded() const { return forwarded_.load(); }

 private:
  void serve();
  std::uint16_t target_port_;
  std::uint64_t cut_after_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> forwarded_{0};
  std::thread thread_;
};


namespace detail {

inline constexpr int kWaitMs = 10000;

inline int listen_on(const char* address, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

inline bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

inline int accept_one(int listener, const std::atomic<bool>& stop) {
  for (int waited = 0; waited < kWaitMs && !stop; waited += 50) {
    if (wait_readable(listener, 50)) return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  return -1;
}

inline std::string printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes.substr(0, 300)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  if (bytes.size() > 300) out += "...";
  return out;
}

}  // namespace detail

inline FakeImapServer::FakeImapServer(std::vector<Step> script) : script_(std::move(script)) {
  listener_ = detail::listen_on("127.0.0.1", port_);
  thread_ = std::thread([this] { serve(); });
}

inline FakeImapServer::~FakeImapServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

inline std::string FakeImapServer::finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return problems_;
}

inline void FakeImapServer::serve() {
  const int fd = detail::accept_one(listener_, stop_);
  if (fd < 0) {
    problems_ += "the client never connected; ";
    return;
  }
  bool ok = true;
  for (const Step& step : script_) {
    if (!ok) break;
    switch (step.kind) {
      case Step::Kind::Expect: {
        std::string got;
        while (got.size() < step.bytes.size()) {
          if (!detail::wait_readable(fd, detail::kWaitMs)) break;
          char buffer[65536];
          const std::size_t want = std::min(sizeof buffer, step.bytes.size() - got.size());
          const ssize_t n = ::recv(fd, buffer, want, 0);
          if (n <= 0) break;
          got.append(buffer, static_cast<std::size_t>(n));
        }
        if (got != step.bytes) {
          problems_ += "expected \"" + detail::printable(step.bytes) + "\" but the client sent \"" + detail::printable(got) + "\"; ";
          ok = false;
        }
        break;
      }
      case Step::Kind::Send: {
        std::size_t sent = 0;
        while (sent < step.bytes.size()) {
          const ssize_t n = ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        break;
      }
      case Step::Kind::HangUp:
        ::shutdown(fd, SHUT_RDWR);
        ok = false;
        break;
      case Step::Kind::StopReading:
        for (int waited = 0; waited < detail::kWaitMs && !stop_; waited += 20) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ok = false;
        break;
      case Step::Kind::Pause:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        break;
    }
  }
  if (ok) {
    // Anything the client sends after the transcript is a difference too.
    std::string extra;
    for (int waited = 0; waited < detail::kWaitMs; waited += 20) {
      const bool last = stop_.load();
      if (detail::wait_readable(fd, last ? 0 : 20)) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        extra.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (last) break;
    }
    if (!extra.empty()) problems_ += "unexpected bytes after the transcript: \"" + detail::printable(extra) + "\"; ";
  }
  ::close(fd);
}

inline CuttingProxy::CuttingProxy(std::uint16_t target_port, std::uint64_t cut_after, const char* listen_address)
    : target_port_(target_port), cut_after_(cut_after) {
  listener_ = detail::listen_on(listen_address, port_);
  thread_ = std::thread([this] { serve(); });
}

inline CuttingProxy::~CuttingProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

inline void CuttingProxy::serve() {
  const int client = detail::accept_one(listener_, stop_);
  if (client < 0) return;
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(target_port_);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(client);
    ::close(upstream);
    return;
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  char buffer[16384];
  while (!stop_) {
    if (::poll(fds, 2, 50) <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0 || ::send(upstream, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const std::uint64_t room = cut_after_ - forwarded_.load();
      const ssize_t n = ::recv(upstream, buffer, std::min<std::uint64_t>(sizeof buffer, room), 0);
      if (n <= 0) break;
      if (::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      forwarded_ += static_cast<std::uint64_t>(n);
      if (forwarded_.load() >= cut_after_) break;
    }
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
  ::close(upstream);
}

}  // namespace tolm::imap::test
