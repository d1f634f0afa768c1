// A loopback TCP proxy that breaks connections on cue, shared by the tests
// that check what survives a lost connection against a real server. It
// accepts any number of connections on 127.0.0.1 (a reconnecting client
// comes back through it), forwards each to 127.0.0.1:<target>, and closes
// both sides of connection i once `cut_after(i)` bytes have gone from the
// server to the client (0: as soon as it is accepted; none: never). TLS
// passes through untouched, so the cut can fall anywhere in the stream.
// Every wait is bounded; the destructor ends all connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolm::test {

class FaultProxy {
 public:
  using CutPlan = std::function<std::optional<std::uint64_t>(std::size_t connection)>;

  FaultProxy(std::uint16_t target_port, CutPlan cut_after) : target_port_(target_port), plan_(std::move(cut_after)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("fault proxy: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("fault proxy: listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FaultProxy() {
    stop_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
  }

  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connections() const { return connections_.load(); }
  // Bytes sent from the server to the clients, over all connections.
  std::uint64_t forwarded() const { return forwarded_.load(); }
  // Replaces the plan for connections accepted from now on.
  void set_plan(CutPlan plan) {
    std::lock_guard lock(mutex_);
    plan_ = std::move(plan);
  }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const std::size_t index = connections_++;
      std::lock_guard lock(mutex_);
      const std::optional<std::uint64_t> cut = plan_ ? plan_(index) : std::nullopt;
      workers_.emplace_back([this, client, cut] { serve(client, cut); });
    }
  }

  void serve(int client, std::optional<std::uint64_t> cut) {
    if (cut && *cut == 0) {
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
      return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(target_port_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      return;
    }
    std::uint64_t sent = 0;
    char buffer[16384];
    bool open = true;
    while (open && !stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0 || ::send(server, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) open = false;
      }
      if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) {
          open = false;
        } else {
          if (cut && sent + static_cast<std::uint64_t>(n) >= *cut) {
            n = static_cast<ssize_t>(*cut - sent);
            open = false;
          }
          if (n > 0 && ::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) open = false;
          sent += static_cast<std::uint64_t>(n);
          forwarded_ += static_cast<std::uint64_t>(n);
        }
      }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
  }

  std::uint16_t target_port_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::uint64_t> forwarded_{0};
  std::mutex mutex_;
  CutPlan plan_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tolm::test
