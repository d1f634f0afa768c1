// Log writer: rendering an event once per output, the daily file with its
// rotation and pruning, standard error, and the journal.
#include "ffi/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/error/log.h"
#include "core/fs/durable_file.h"
#include "ffi/log_bridges.h"

namespace tolm::ffi::logging {

namespace {

namespace stdfs = std::filesystem;
using std::chrono::system_clock;

// Turns each log event into text for up to three outputs: a daily file, standard error and the
// journal. configure checks the settings, registers the one Logger as receiver and sets up its
// FileSink; after that, events enter through Logger::receive, are split by collect into public and
// private fields, and are rendered with a single timestamp. Private values are written out in the
// file only. FileSink rotates and prunes its folder as it opens files, relying on file_day to read
// back the names that path builds.
constexpr std::uint64_t kRotateBytes = 4ull * 1024 * 1024;
constexpr std::uint64_t kKeepBytes = 48ull * 1024 * 1024;
constexpr int kKeepDays = 7;
constexpr const char* kSubsystem = "com.dunmarrow.tolm";

// Text fields with these names are shown in clear in every output; other text is replaced by
// <private> outside the file. Adding a name here therefore exposes its values in the journal and
// on standard error.
constexpr std::string_view kPublicNames[] = {"why",    "kind",   "code",    "phase",    "level",    "state",
                                             "reason", "answer", "status",  "version",  "category", "selection"};

bool is_public_name(std::string_view name) {
  return std::find(std::begin(kPublicNames), std::end(kPublicNames), name) != std::end(kPublicNames);
}

const char* level_word(log::Level level) {
  switch (level) {
    case log::Level::Error: return "ERROR";
    case log::Level::Warn: return "WARN";
    case log::Level::Info: return "INFO";
    case log::Level::Debug: return "DEBUG";
    case log::Level::Trace: return "TRACE";
  }
  return "TRACE";
}

// The numbers are syslog severities: 3 error, 4 warning, 6 informational, 7 debug. Debug and Trace
// share 7 because syslog has nothing lower.
int journal_priority(log::Level level) {
  switch (level) {
    case log::Level::Error: return 3;
    case log::Level::Warn: return 4;
    case log::Level::Info: return 6;
    default: return 7;
  }
}

// Control characters and the backslash as escapes, so one event is one line.
std::string escape_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Bytes are read as unsigned: as signed chars, UTF-8 bytes from 0x80 up would be negative, pass
  // the test for below 0x20 and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      // Doubling the backslash keeps a literal backslash followed by n distinct from an escaped
      // newline.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out;
}

std::string day_text(std::chrono::year_month_day day) {
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// Rounds down to milliseconds, then splits off whole days; the remainder is the time of day in
// UTC. A time 3,661.5 seconds into a day ends in T01:01:01.500Z.
std::string timestamp_text(system_clock::time_point now) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(now);
  auto day = std::chrono::floor<std::chrono::days>(ms);
  std::chrono::year_month_day ymd{day};
  std::chrono::hh_mm_ss time{ms - day};
  return fmt::format("{}T{:02d}:{:02d}:{:02d}.{:03d}Z", day_text(ymd), time.hours().count(), time.minutes().count(),
                     time.seconds().count(), time.subseconds().count());
}

struct Fields {
  std::string message;
  std::vector<std::pair<std::string, std::string>> public_fields;
  std::vector<std::pair<std::string, std::string>> private_fields;
};

// Sorts an event's fields by who may see them. A text field named "message" replaces the message
// itself; a number or boolean of that name stays an ordinary public field.
Fields collect(std::string_view message, std::span<const log::Field> fields) {
  Fields out;
  out.message = std::string(message);
  for (const log::Field& f : fields) {
    std::string name(f.name);
    if (const auto* text = std::get_if<std::string_view>(&f.value)) {
      if (name == "message") out.message = std::string(*text);
      else if (is_public_name(name)) out.public_fields.emplace_back(name, std::string(*text));
      else out.private_fields.emplace_back(name, std::string(*text));
      continue;
    }
    // Text has already left the loop, but the visitor must compile for every alternative, and
    // std::to_string takes no string_view.
    std::string value = std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
          else if constexpr (std::is_same_v<T, double>) return fmt::format("{}", v);
          else if constexpr (std::is_same_v<T, std::string_view>) return std::string(v);
          else return std::to_string(v);
        },
        f.value);
    out.public_fields.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// Appends lines to one file per process name and day. It has no lock of its own; callers hold
// Logger::sink_mutex.
class FileSink {
 public:
  FileSink(stdfs::path folder, std::string process) : folder_(std::move(folder)), process_(std::move(process)) {}

  const std::string& process() const { return process_; }
  // Closing the file and forgetting the day makes the next write open a file under the new name.
  void rename_process(std::string process) {
    process_ = std::move(process);
    fd_ = fs::UniqueFd();
    day_.reset();
  }

  stdfs::path path(std::chrono::year_month_day day, bool rotated) const {
    return folder_ / fmt::format("tolm-{}-{}{}.log", process_, day_text(day), rotated ? ".1" : "");
  }

  // Opens the day's file on first use and whenever the day changes. If it cannot be opened the
  // line is dropped, and the next write tries again.
  void write(std::chrono::year_month_day today, const std::string& line) {
    if (!fd_ || !day_ || *day_ != today) open(today);
    // The newline is not counted in line.size(), which is why the test is >=: at 4,194,000 bytes a
    // line of 303 still fits and fills the file to exactly 4 MiB, while one of 304 rotates. An
    // empty file is never rotated, so a single oversized line is still written.
    if (size_ != 0 && size_ + line.size() >= kRotateBytes) {
      fd_ = fs::UniqueFd();
      std::error_code ignored;
      // The rename replaces an earlier rotated file of the same day, so a process has at most two
      // files per day. If it fails, open returns to the full file and the line is appended there.
      stdfs::rename(path(today, false), path(today, true), ignored);
      open(today);
    }
    if (!fd_) return;
    std::string with_newline = line + "\n";
    if (!fs::write_all(fd_.get(), with_newline)) size_ += with_newline.size();
  }

 private:
  void open(std::chrono::year_month_day today) {
    auto opened = fs::open_private(path(today, false), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC);
    fd_ = opened ? std::move(*opened) : fs::UniqueFd();
    day_ = today;
    size_ = 0;
    struct stat st {};
    // An existing file is continued, so its present size has to count towards the rotation limit
    // after a restart.
    if (fd_ && ::fstat(fd_.get(), &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
    prune(today);
  }

  // Runs at each open and covers every file in the folder whose name file_day accepts, whichever
  // process wrote it. Age is judged first, then the total size of what remains.
  void prune(std::chrono::year_month_day today) {
    struct Kept {
      std::chrono::year_month_day day;
      stdfs::path path;
      std::uint64_t size;
    };
    std::vector<Kept> kept;
    std::error_code ec;
    stdfs::directory_iterator it(folder_, ec);
    if (ec) return;
    const std::chrono::sys_days today_days{today};
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      std::optional<std::chrono::year_month_day> day = file_day(name);
      if (!day) continue;
      // Today and the six days before it stay: on the 10th, a file of the 4th is kept and one of
      // the 3rd is removed. Days ahead of today give a negative age and are kept.
      if (today_days - std::chrono::sys_days{*day} >= std::chrono::days{kKeepDays}) {
        std::error_code ignored;
        stdfs::remove(it->path(), ignored);
        continue;
      }
      std::error_code size_ec;
      std::uintmax_t size = stdfs::file_size(it->path(), size_ec);
      kept.push_back({*day, it->path(), size_ec ? 0 : static_cast<std::uint64_t>(size)});
    }
    // Oldest first, for the removal below. Within one process and day the path order puts ".1.log"
    // before ".log", so the earlier, rotated part goes first.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
      if (a.day != b.day) return a.day < b.day;
      if (a.path != b.path) return a.path < b.path;
      return a.size < b.size;
    });
    std::uint64_t total = 0;
    for (const Kept& k : kept) total += k.size;
    for (const Kept& k : kept) {
      // With 50 MiB kept and an oldest file of 4 MiB, removing that one brings the total to 46 MiB
      // and the loop ends. Files of today are never removed for size, so the total may stay above
      // the limit.
      if (total <= kKeepBytes || k.day == today) break;
      std::error_code ignored;
      stdfs::remove(k.path, ignored);
      total -= k.size;
    }
  }

  stdfs::path folder_;
  std::string process_;
  std::uint64_t size_ = 0;
  std::optional<std::chrono::year_month_day> day_;
  fs::UniqueFd fd_;
};

// Receives events from any thread. The level and the standard error switch are atomics read
// without a lock; each mutex guards one output or the hooks, and write takes them one after
// another, never nested.
class Logger final : public log::Receiver {
 public:
  // Uses the numbering of level_number, so 3 is info. The comparison in enabled needs the values
  // of log::Level to follow the same order.
  std::atomic<std::uint8_t> level{3};
  std::atomic<bool> to_stderr{false};

  std::mutex sink_mutex;
  std::optional<FileSink> sink;

  std::mutex stderr_mutex;

  std::mutex hooks_mutex;
  std::function<system_clock::time_point()> clock;
  std::function<void(const SystemLogEntry&)> system_log;

  bool enabled(log::Level lvl, std::string_view target) const noexcept override {
    // Targets outside the engine's "tolm_" prefix are refused at every level. Relaxed order is
    // enough because the level guards no other data.
    return target.size() >= 5 && target.substr(0, 5) == "tolm_" &&
           static_cast<std::uint8_t>(lvl) <= level.load(std::memory_order_relaxed);
  }

  // The clock hook runs with hooks_mutex held, so it must not log: the nested event would wait for
  // the same mutex.
  system_clock::time_point now() {
    std::lock_guard lock(hooks_mutex);
    return clock ? clock() : system_clock::now();
  }

  void receive(log::Level lvl, std::string_view target, std::string_view message,
               std::span<const log::Field> fields) noexcept override {
    try {
      write(lvl, target, message, fields);
    } catch (...) {
      // A failing output is never reported to the code that logged.
    }
  }

 private:
  // Reads the clock once, so the outputs agree on the time. The sink lock is released before
  // standard error and the journal are served.
  void write(log::Level lvl, std::string_view target, std::string_view message, std::span<const log::Field> fields) {
    Fields collected = collect(message, fields);
    system_clock::time_point stamp = now();
    std::string timestamp = timestamp_text(stamp);
    std::string category = category_of(target);
    std::string head_level = fmt::format("{:<5}", level_word(lvl));
    std::string escaped_message = escape_line_text(collected.message);

    {
      std::lock_guard lock(sink_mutex);
      if (sink) {
        std::string line = fmt::format("{} {} {} {}", timestamp, head_level, category, escaped_message);
        for (const auto& [name, value] : collected.public_fields) line += " " + name + "=" + escape_line_text(value);
        for (const auto& [name, value] : collected.private_fields) line += " " + name + "=" + escape_line_text(value);
        // Taken from the same stamp as the timestamp, so around midnight UTC a line still lands in
        // the file of the day it shows.
        std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(stamp)};
        sink->write(today, line);
      }
    }

    if (to_stderr.load(std::memory_order_relaxed)) {
      std::string line;
      // systemd sets JOURNAL_STREAM for services whose output goes to the journal. There a "<3>"
      // style prefix is read as the priority, and the journal supplies the time itself.
      if (std::getenv("JOURNAL_STREAM") != nullptr)
        line = fmt::format("<{}>{} {}", journal_priority(lvl), category, escaped_message);
      else
        line = fmt::format("{} {} {} {}", timestamp, head_level, category, escaped_message);
      for (const auto& [name, value] : collected.public_fields) line += " " + name + "=" + escape_line_text(value);
      for (const auto& [name, value] : collected.private_fields) line += " " + name + "=<private>";
      line += "\n";
      // The lock keeps lines from different threads from mixing should one line take several
      // writes.
      std::lock_guard lock(stderr_mutex);
      (void)fs::write_all(STDERR_FILENO, line);
    }

    SystemLogEntry entry;
    entry.category = category;
    entry.level = static_cast<std::uint8_t>(lvl);
    entry.public_text = collected.message;
    // Values go in unescaped here, unlike in the line outputs: journal fields are sent with their
    // length, so a newline does not end them.
    for (const auto& [name, value] : collected.public_fields) entry.public_text += " " + name + "=" + value;
    // Nothing in the journal hides a field from whoever reads it, so private
    // values go there as they go to standard error; only the log file, which
    // its owner alone can read, holds them.
    for (const auto& [name, value] : collected.private_fields) {
      if (!entry.private_text.empty()) entry.private_text += " ";
      entry.private_text += name + "=<private>";
    }
    write_system_log(entry);
  }

  void write_system_log(const SystemLogEntry& entry) {
    std::function<void(const SystemLogEntry&)> hook;
    {
      // The hook is copied under the lock and called after its release, so it may itself set or
      // clear the hooks.
      std::lock_guard lock(hooks_mutex);
      hook = system_log;
    }
    if (hook) {
      hook(entry);
      return;
    }
    // An event with a NUL is left out of the journal only; the file and standard error have been
    // served by now, with the NUL escaped.
    if (entry.public_text.find('\0') != std::string::npos || entry.private_text.find('\0') != std::string::npos) return;
    // Journal fields; the names of the private fields stay out of MESSAGE.
    std::string priority = fmt::format("PRIORITY={}", journal_priority(static_cast<log::Level>(entry.level)));
    std::string msg = "MESSAGE=" + entry.public_text;
    std::string subsystem = std::string("TOLM_SUBSYSTEM=") + kSubsystem;
    std::string category = "TOLM_CATEGORY=" + entry.category;
    std::string priv = "TOLM_PRIVATE=" + entry.private_text;
    // The entries point into the strings above, which must outlive the send. The private field
    // stands last so that a count of 4 leaves it out when it is empty.
    struct iovec fields[5] = {
        {msg.data(), msg.size()},           {priority.data(), priority.size()}, {subsystem.data(), subsystem.size()},
        {category.data(), category.size()}, {priv.data(), priv.size()},
    };
    (void)sd_journal_sendv(fields, entry.private_text.empty() ? 4 : 5);
  }
};

Logger* g_logger = nullptr;
std::once_flag g_logger_once;

// The logger is never destroyed, so the pointer given to log::set_receiver stays valid for threads
// that still log while the process exits.
Logger& logger() {
  std::call_once(g_logger_once, [] {
    g_logger = new Logger();  // lives until the process ends
  });
  return *g_logger;
}

std::optional<std::uint8_t> level_number(std::string_view word) {
  if (word == "off") return 0;
  if (word == "error") return 1;
  if (word == "warn") return 2;
  if (word == "info") return 3;
  if (word == "debug") return 4;
  if (word == "trace") return 5;
  return std::nullopt;
}

// The name becomes part of a file name: without a slash it cannot leave the folder, and without a
// dot it cannot be confused with the rotation suffix that file_day strips.
bool valid_process(std::string_view name) {
  if (name.empty() || name.size() > 16) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

// Drops the prefix and turns each "::" into a dot: "tolm_ffi::keys" becomes "ffi.keys".
std::string category_of(std::string_view target) {
  if (target.substr(0, 5) == "tolm_") target.remove_prefix(5);
  std::string out;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target.compare(i, 2, "::") == 0) {
      out += '.';
      // Skips the second colon of the pair.
      ++i;
    } else {
      out += target[i];
    }
  }
  return out;
}

// Reads the day back out of a log file's name, or returns nothing so that prune leaves the file
// alone. For "tolm-engine-YYYY-MM-DD.1.log" the prefix and ending (9 characters) come off, then
// ".1", and the last ten characters are the date. The process part is not checked.
std::optional<std::chrono::year_month_day> file_day(std::string_view name) {
  if (name.size() < 9 || name.substr(0, 5) != "tolm-" || name.substr(name.size() - 4) != ".log") return std::nullopt;
  std::string_view stem = name.substr(5, name.size() - 9);
  if (std::size_t dot = stem.rfind('.'); dot != std::string_view::npos) {
    std::string_view suffix = stem.substr(dot + 1);
    if (std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) stem = stem.substr(0, dot);
  }
  if (stem.size() < 10) return std::nullopt;
  std::string_view date = stem.substr(stem.size() - 10);
  if (date[4] != '-' || date[7] != '-') return std::nullopt;
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Checking for digits first matters because atoi would accept signs and spaces and turn other
  // text into 0.
  if (!digits(date.substr(0, 4)) || !digits(date.substr(5, 2)) || !digits(date.substr(8, 2))) return std::nullopt;
  std::chrono::year_month_day day{std::chrono::year{std::atoi(std::string(date.substr(0, 4)).c_str())},
                                  std::chrono::month{static_cast<unsigned>(std::atoi(std::string(date.substr(5, 2)).c_str()))},
                                  std::chrono::day{static_cast<unsigned>(std::atoi(std::string(date.substr(8, 2)).c_str()))}};
  // Rejects dates that do not exist, such as month 13 or 30 February.
  if (!day.ok()) return std::nullopt;
  return day;
}

// Checks all settings before applying one, so an invalid value changes nothing. A setting left out
// keeps its current state, which lets later calls adjust a single one. A log_dir that cannot be
// created is reported only after the level and the standard error switch have been applied.
std::expected<void, FfiError> configure(const LogSettings& settings) {
  std::optional<std::uint8_t> new_level;
  if (settings.log_level) {
    new_level = level_number(*settings.log_level);
    if (!new_level) return std::unexpected(FfiError::invalid("log_level must be error, warn, info, debug, trace or off"));
  }
  if (settings.log_process && !valid_process(*settings.log_process))
    return std::unexpected(FfiError::invalid("log_process: a-z, 0-9 and - only"));
  if (settings.log_dir && !stdfs::path(*settings.log_dir).is_absolute())
    return std::unexpected(FfiError::invalid("log_dir must be an absolute path"));

  Logger& l = logger();
  log::set_receiver(&l);
  install_module_bridges();
  if (new_level) l.level.store(*new_level);
  if (settings.log_stderr) l.to_stderr.store(*settings.log_stderr);

  bool has_file = false;
  {
    std::lock_guard lock(l.sink_mutex);
    if (settings.log_dir) {
      // The process name is the one given, else that of the present sink, else "engine". It is
      // copied because emplace below destroys the old sink.
      std::string process = settings.log_process ? *settings.log_process : l.sink ? l.sink->process() : "engine";
      // Created before the sink is replaced, so on failure a sink already in use keeps writing to
      // its old folder.
      auto created = fs::create_private_directories(*settings.log_dir);
      if (!created)
        return std::unexpected(FfiError(ErrorCode::Storage, "cannot create log_dir: " + created.error().message()));
      l.sink.emplace(stdfs::path(*settings.log_dir), std::move(process));
    } else if (l.sink && settings.log_process) {
      l.sink->rename_process(*settings.log_process);
    }
    has_file = l.sink.has_value();
  }
  // Logged after sink_mutex is released, because write locks it again for this very event.
  log::event(log::Level::Info, "tolm_ffi::logging", "logging configured",
             {{"level", static_cast<std::uint64_t>(l.level.load())}, {"file", has_file}, {"stderr", l.to_stderr.load()}});
  return {};
}

// An empty function brings back the system clock.
void set_clock_for_testing(std::function<system_clock::time_point()> clock) {
  Logger& l = logger();
  std::lock_guard lock(l.hooks_mutex);
  l.clock = std::move(clock);
}

// The hook takes the place of the journal; an empty function restores it.
void set_system_log_for_testing(std::function<void(const SystemLogEntry&)> writer) {
  Logger& l = logger();
  std::lock_guard lock(l.hooks_mutex);
  l.system_log = std::move(writer);
}

}  // namespace tolm::ffi::logging
