// A scripted HTTP/1.1 server on 127.0.0.1 for protocol tests: each request
// (headers and a Content-Length body) is handed to the test's handler, whose
// answer is sent back before the connection is closed. Every request is kept
// so a test can state the exact bytes the client sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolm::test {

// Plays the server side of HTTP exchanges over plain sockets. An accept thread runs serve, which
// starts a handle thread for each connection; that thread collects the bytes, splits them with
// parse_headers, stores the request, calls the handler and writes its answer. The request list is
// shared between those threads and the test under one mutex, and an atomic flag tells the threads
// to finish. Handlers for different connections can run at the same time, so state they share
// needs its own locking.
struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering (for time-out tests)
};

class ScriptedHttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  // The port in addr stays 0, so the system picks a free one and getsockname reads it back. The
  // thread starts last, once the socket listens and every member is initialised.
  explicit ScriptedHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  // Joining thread_ also waits for the connection threads, which serve joins before it returns.
  // Only then is the listener closed, so no thread still polls it.
  ~ScriptedHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stop_ when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // One thread per connection, so a slow answer does not hold up others.
      workers_.emplace_back([this, fd] { handle(fd); });
    }
    for (auto& w : workers_) w.join();
  }

  void handle(int fd) {
    std::string data;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    std::size_t content_length = 0;
    while (true) {
      // With header_end at 40 and a content length of 5, the request is complete at 49 bytes: 40,
      // the 4-byte blank-line marker, then the body.
      if (header_end != std::string::npos && data.size() >= header_end + 4 + content_length) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      // Searching all of data finds the marker even when it is split between two reads.
      if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        content_length = parse_headers(data.substr(0, header_end)).second;
      }
    }
    if (header_end == std::string::npos) {
      ::close(fd);
      return;
    }
    HttpRequest request = parse_headers(data.substr(0, header_end)).first;
    // Drops bytes beyond the declared length; the body is shorter if the client stopped early.
    request.body = data.substr(header_end + 4, content_length);
    {
      // The lock ends before the handler runs, so a handler may call requests(), which already
      // includes the current request.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    HttpAnswer answer = handler_(request);
    // The delay counts from the handler's return and is slept in short slices, so destruction cuts
    // it short.
    auto until = std::chrono::steady_clock::now() + answer.delay;
    while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\nContent-Type: " +
                      answer.content_type + "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + answer.body;
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  static std::pair<HttpRequest, std::size_t> parse_headers(const std::string& head) {
    HttpRequest r;
    std::size_t content_length = 0;
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    std::size_t sp1 = first.find(' ');
    std::size_t sp2 = first.find(' ', sp1 + 1);
    r.method = first.substr(0, sp1);
    // For "POST /a HTTP/1.1" the spaces are at 4 and 7, giving the two characters "/a".
    r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (name == "content-length") content_length = std::stoul(value);
        // A repeated header keeps its last value.
        r.headers[name] = value;
      }
      pos = end + 2;
    }
    return {r, content_length};
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
};

}  // namespace tolm::test
