// The scripted S3 server: one thread per connection, HTTP/1.1 keep-alive,
// Content-Length bodies only (which is all the destination sends).
#include "fake_s3.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tolm::sinks::test {
namespace {

// Answers HTTP requests on a loopback port with whatever the test's handler returns. The
// constructor opens the listener and starts a thread that accepts connections; each connection
// gets a worker that reads a request, records it, calls the handler and sends the reply, then
// repeats. One mutex guards the recorded requests and the open sockets. The handler runs outside
// that mutex and possibly on several workers at once, so it must guard its own state. A stop flag
// and socket shutdowns end the threads before the destructor joins them.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// One send may take only part of the data, so the rest is retried. MSG_NOSIGNAL turns a closed
// peer into a false result instead of a SIGPIPE that would kill the test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

// Stored names are lower-case, so the name must be given that way. The first match wins, and a
// missing header looks the same as an empty one.
std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return {};
}

// Compares whole names, with or without a value: "uploads&prefix=a" has "uploads" and "prefix" but
// not "upload".
bool FakeRequest::has_query(const std::string& name) const {
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    auto part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (part.substr(0, part.find('=')) == name) return true;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return false;
}

FakeS3::FakeS3(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 16);
  // The port was left at 0, so the system picked a free one; it is read back here for endpoint().
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeS3::~FakeS3() {
  // Set before the sockets are shut down, so that threads woken by the shutdown see the flag and
  // leave their loops.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  {
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  // The acceptor goes first because it alone adds workers; after that the list can be walked
  // without the lock, which finishing workers still need.
  acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
}

std::vector<FakeRequest> FakeS3::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeS3::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop look at the stop flag even when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Checked again under the lock: a socket added after the destructor's walk would never be shut
    // down, and joining its worker could hang.
    if (stopping_) {
      ::close(fd);
      break;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] {
      serve(fd);
      // Removal and close share one lock, so the destructor cannot shut down a descriptor number
      // that was closed and reused.
      std::lock_guard done(mutex_);
      connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
      ::close(fd);
    });
  }
}

void FakeS3::serve(int fd) {
  // Outlives a single request: bytes received beyond one request stay here as the start of the
  // next.
  std::string buffer;
  char chunk[65536];
  auto read_more = [&]() -> bool {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  auto idle_until_stopped = [&] {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        // The client gave up (closed): nothing more to wait for.
        char probe;
        if (::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
      }
    }
  };
  while (!stopping_) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more()) return;
    }
    FakeRequest request;
    request.raw_head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    auto line_end = request.raw_head.find("\r\n");
    auto line = request.raw_head.substr(0, line_end);
    auto sp1 = line.find(' ');
    auto sp2 = line.find(' ', sp1 + 1);
    request.method = line.substr(0, sp1);
    auto target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    auto qmark = target.find('?');
    request.path = target.substr(0, qmark);
    if (qmark != std::string::npos) request.query = target.substr(qmark + 1);
    std::size_t pos = line_end + 2;
    std::size_t length = 0;
    // The last two bytes are the blank line. For "GET / HTTP/1.1" with "host: a" the head is 27
    // bytes: the header starts at 16, and the loop ends at 25.
    while (pos < request.raw_head.size() - 2) {
      auto next = request.raw_head.find("\r\n", pos);
      auto header = request.raw_head.substr(pos, next - pos);
      auto colon = header.find(':');
      auto name = lower(header.substr(0, colon));
      auto value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") length = std::stoul(value);
      request.headers.emplace_back(name, value);
      pos = next + 2;
    }
    // Recorded with an empty body, then never answered; requests without a body are still served
    // as usual.
    if (length > 0 && stop_reading_) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      idle_until_stopped();
      return;
    }
    while (buffer.size() < length) {
      if (!read_more()) return;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    {
      // Recorded before the handler runs, and the lock is dropped again, so a handler may call
      // requests() and find its own request there.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    FakeReply reply = handler_(request);
    if (reply.delay.count() > 0) {
      auto until = std::chrono::steady_clock::now() + reply.delay;
      while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    bool has_length = false;
    for (const auto& [n, v] : reply.headers) {
      head += n + ": " + v + "\r\n";
      // A length set by the handler wins, so a HEAD reply can announce a size without having a
      // body.
      if (lower(n) == "content-length") has_length = true;
    }
    if (!has_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "\r\n";
    if (!send_all(fd, head)) return;
    // A HEAD reply ends at its headers; body bytes would be taken for the start of the next reply.
    if (request.method == "HEAD") continue;
    if (reply.stall_body) {
      // The headers already announced the full length: of a 10-byte body 5 bytes arrive, and the
      // client waits for the rest.
      send_all(fd, std::string_view(reply.body).substr(0, reply.body.size() / 2));
      idle_until_stopped();
      return;
    }
    if (!send_all(fd, reply.body)) return;
  }
}

}  // namespace tolm::sinks::test
