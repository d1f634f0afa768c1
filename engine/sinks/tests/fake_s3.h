// A scripted S3 server of our own on 127.0.0.1 for what a real one will not
// do on demand: throttling, redirects, stalls, odd answers, object locks.
// Each request is answered by the test's handler; every request is recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolm::sinks::test {

struct FakeRequest {
  std::string method;
  std::string path;   // as sent, percent-encoded
  std::string query;  // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;
  std::string raw_head;  // request line and headers exactly as received

  std::string header(const std::string& name) const;
  bool has_query(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sends the headers and half of the body, then goes silent.
  bool stall_body = false;
  // Waits this long before answering at all.
  std::chrono::milliseconds delay{0};

  static FakeReply xml(int status, std::string body) {
    return FakeReply{status, {{"content-type", "application/xml"}}, std::move(body), false, {}};
  }
  static FakeReply error(int status, const std::string& code) {
    return xml(status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code +
                           "</Code><Message>scripted</Message></Error>");
  }
};

class FakeS3 {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;
  explicit FakeS3(Handler handler);
  ~FakeS3();
  FakeS3(const FakeS3&) = delete;
  FakeS3& operator=(const FakeS3&) = delete;

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<FakeRequest> requests() const;
  // While set, request bodies are not read (the client's upload stalls).
  void stop_reading_bodies(bool on) { stop_reading_ = on; }

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stop_reading_{false};
  mutable std::mutex mutex_;
  std::vector<FakeRequest> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tolm::sinks::test
