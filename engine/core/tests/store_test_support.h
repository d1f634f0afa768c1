// Shared helpers of the store tests: a temporary directory, umask control,
// file helpers and a ready-made message.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error/log.h"
#include "core/store/local_store.h"
#include "temp_dir.h"

namespace tolm::store::testing_support {

namespace stdfs = std::filesystem;

using ::tolm::test::TempDir;

// Helpers for tests that work on real files: a umask guard, whole-file reads and writes, builders
// for dates and messages, and a log receiver that records events. Umask and CapturedEvents act
// through their lifetime, changing shared state when built and undoing it when destroyed, so a
// test has to keep the object alive for as long as it needs the effect.
struct Umask {
  mode_t old;
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
};

// lstat reports a symbolic link itself, not its target. A failed call gives 0, so a missing file
// looks like one with no permission bits.
inline unsigned mode_of(const stdfs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string.
inline std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const stdfs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline void append_bytes(const stdfs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << bytes;
}

// Noon UTC by default, so a shift of a few hours stays on the same day.
inline std::chrono::sys_seconds date(int y, unsigned m, unsigned d, int hour = 12) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hour};
}

// A message with a From line that needs quoting and a Message-ID.
inline std::string sample_message(int n, std::size_t body_lines = 3) {
  // Numbers with equally many digits give messages of equal length, which tests that move records
  // about depend on.
  std::string m = "Message-ID: <m" + std::to_string(n) + "@example.org>\r\nSubject: note " + std::to_string(n) +
                  "\r\n\r\n";
  for (std::size_t i = 0; i < body_lines; ++i) m += "line " + std::to_string(i) + "\r\n";
  m += "From the archive\r\n";
  return m;
}

inline NewMessage new_message(std::string_view raw, std::chrono::sys_seconds when, std::optional<std::uint32_t> uid = 1) {
  NewMessage m;
  m.uid = uid;
  m.uidvalidity = 7;
  m.raw = raw;
  m.folder = "INBOX";
  m.flags = {"\\Seen"};
  m.internal_date = when;
  return m;
}

// Captures the events of one target while it lives.
class CapturedEvents : public log::Receiver {
 public:
  explicit CapturedEvents(std::string target) : target_(std::move(target)) { log::set_receiver(this); }
  // Leaves no receiver at all, not the one set before, so two of these should not overlap.
  ~CapturedEvents() override { log::set_receiver(nullptr); }

  bool enabled(log::Level, std::string_view) const noexcept override { return true; }
  void receive(log::Level level, std::string_view target, std::string_view message,
               std::span<const log::Field>) noexcept override {
    if (target == target_) events.emplace_back(std::string(message), level);
  }

  std::vector<std::pair<std::string, log::Level>> events;

 private:
  std::string target_;
};

}  // namespace tolm::store::testing_support
