// Small helpers shared by the destination tests: temporary folders, reading
// a ByteStream whole, capturing log events.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "sinks/sink/sink.h"
#include "sinks/sink/sink_log.h"
#include "temp_dir.h"

namespace tolm::sinks::test {

using ::tolm::test::TempDir;

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline std::string random_text(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// Reads a stream to its end; returns the bytes, or the error text.
struct Drained {
  std::string bytes;
  std::vector<std::size_t> chunk_sizes;
  std::optional<SinkError> error;
};
inline Drained drain(ByteStream stream) {
  Drained out;
  while (auto item = stream.next()) {
    if (!*item) {
      out.error = item->error();
      break;
    }
    out.chunk_sizes.push_back((*item)->size());
    out.bytes.append(reinterpret_cast<const char*>((*item)->data()), (*item)->size());
  }
  return out;
}

// Collects log events while alive.
class LogCapture {
 public:
  LogCapture() {
    previous_ = set_log_handler([this](const LogEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    });
  }
  ~LogCapture() { set_log_handler(previous_); }
  std::vector<LogEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool has(std::string_view message) const {
    for (const auto& e : events()) {
      if (e.message == message) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogEvent> events_;
  LogHandler previous_;
};

}  // namespace tolm::sinks::test
