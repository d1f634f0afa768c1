// The withheld panic line and the termination handler.
#include "ffi/panic.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "core/fs/durable_file.h"

namespace tolm::ffi::panic {

namespace {

// The name a thread inherits when nobody names it: the program's own.
std::string program_comm() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

[[noreturn]] void on_terminate() {
  // The location is a default argument and so is taken at this call: the line names this handler,
  // not the place that threw.
  report();
  std::abort();
}

}  // namespace

std::string describe(std::string_view thread, std::string_view file, unsigned line, unsigned column) {
  return fmt::format(
      "tolm: internal error (panic) in thread '{}' at {}:{}:{}; details withheld to keep message content out of logs",
      thread, file, line, column);
}

std::string current_thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "unnamed";
  // Read on the first call that gets this far and kept for the process. If the file cannot be read
  // the string stays empty and never matches, since name is not empty at this point.
  static const std::string inherited = program_comm();
  if (inherited == name) return "unnamed";
  return name;
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] { std::set_terminate(&on_terminate); });
}

void report(std::source_location where) noexcept {
  // Building the text can throw, and an exception leaving a noexcept function would terminate the
  // process, which with the handler installed means calling report again.
  try {
    std::string line = describe(current_thread_name(), where.file_name(), where.line(), where.column()) + "\n";
    (void)fs::write_all(STDERR_FILENO, line);
  } catch (...) {
    // Nothing else may be written.
  }
}

}  // namespace tolm::ffi::panic
