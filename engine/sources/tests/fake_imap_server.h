// Test peers of our own for what a real server cannot be made to do: a
// scripted IMAP server that plays a transcript (what the client must send,
// byte for byte, and what the server answers), and a byte-level proxy that
// cuts a connection after N bytes. Both listen on 127.0.0.1 only, serve one
// connection on a thread of their own, and bound every wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace tolm::imap::test
