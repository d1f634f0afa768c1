// A distant server for a test: bench/lib/delay_relay.py (the benchmarks'
// relay) started in front of a loopback port, holding every chunk a number of
// milliseconds each way. The relay runs as long as this object; TLS passes
// through it untouched, so the client still checks the real certificate.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef TOLM_SOURCE_DIR
#error "delay_relay.h needs TOLM_SOURCE_DIR, the source tree that holds bench/lib/delay_relay.py"
#endif

extern char** environ;

namespace tolm::test {

class DelayRelay {
 public:
  DelayRelay(std::uint16_t upstream_port, int delay_ms) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("delay relay: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::vector<std::string> argv = {"python3", TOLM_SOURCE_DIR "/bench/lib/delay_relay.py", "0", "127.0.0.1",
                                           std::to_string(upstream_port), std::to_string(delay_ms)};
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("delay relay: python3 did not start");
    }
    // Its first line, "port N", once it listens.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
      const ssize_t got = ::read(out[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      line += c;
    }
    ::close(out[0]);
    if (!line.starts_with("port ")) {
      stop();
      throw std::runtime_error("delay relay: no port announced");
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  }
  ~DelayRelay() { stop(); }
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }

  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
};

}  // namespace tolm::test
