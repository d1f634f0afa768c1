// A loopback TCP proxy that cuts one connection after a given number of
// bytes from the client (fault_proxy.h counts the server's bytes instead):
// the way to drop a session in the middle of what the client uploads, such
// as a pipelined APPEND batch.
// TLS passes through untouched (the proxy never looks at the bytes), so the
// client still verifies the real server's certificate.
//
// Threads: one accept thread and two pump threads per connection; the proxy
// stops and joins them all when destroyed. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolm::test {

class ClientCutProxy {
 public:
  explicit ClientCutProxy(std::uint16_t upstream_port) : upstream_port_(upstream_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      throw std::runtime_error("fault proxy: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~ClientCutProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& pump : pumps_) pump.join();
  }

  ClientCutProxy(const ClientCutProxy&) = delete;
  ClientCutProxy& operator=(const ClientCutProxy&) = delete;

  std::uint16_t port() const { return port_; }

  // The next connection accepted (counting from `connection`, 0 = the first
  // one after this call) is cut once the client has sent `bytes` bytes.
  void cut_after(std::uint64_t bytes, std::uint64_t connection = 0) {
    std::lock_guard lock(mutex_);
    cut_bytes_ = bytes;
    cut_connection_ = accepted_ + connection;
  }
  // How many connections were cut so far.
  int cuts() const { return cuts_.load(); }
  std::uint64_t accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(upstream_port_);
      if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (upstream >= 0) ::close(upstream);
        continue;
      }
      std::lock_guard lock(mutex_);
      std::optional<std::uint64_t> budget;
      if (cut_connection_ && *cut_connection_ == accepted_) budget = cut_bytes_;
      ++accepted_;
      pumps_.emplace_back([this, client, upstream, budget] { pump(client, upstream, budget); });
    }
  }

  // Both directions of one connection until either side closes, or the
  // client's byte budget runs out (then both sides are closed at once).
  void pump(int client, int upstream, std::optional<std::uint64_t> budget) {
    std::vector<char> buffer(16384);
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool cut = false;
    while (!stopping_ && !cut) {
      if (::poll(fds, 2, 200) < 0) break;
      bool closed = false;
      for (int side = 0; side < 2 && !closed; ++side) {
        if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        std::size_t want = buffer.size();
        if (side == 0 && budget) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *budget));
        if (want == 0) {
          cut = true;
          break;
        }
        const ssize_t got = ::recv(fds[side].fd, buffer.data(), want, 0);
        if (got <= 0) {
          closed = true;
          break;
        }
        const int to = side == 0 ? upstream : client;
        if (::send(to, buffer.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) closed = true;
        if (side == 0 && budget) {
          *budget -= static_cast<std::uint64_t>(got);
          if (*budget == 0) cut = true;
        }
      }
      if (closed) break;
    }
    if (cut) ++cuts_;
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(upstream, SHUT_RDWR);
    ::close(client);
    ::close(upstream);
  }

  std::uint16_t upstream_port_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> cuts_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> pumps_;
  std::uint64_t accepted_ = 0;
  std::uint64_t cut_bytes_ = 0;
  std::optional<std::uint64_t> cut_connection_;
};

}  // namespace tolm::test
