// The log writer: line form, admission, privacy of fields on standard
// error and in the system log, escaping, rotation at 4 MiB, pruning by age
// and size, file permissions. Time comes from an injected clock.
#include "ffi/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error/log.h"
#include "peer_env.h"
#include "sinks/sink/sink_log.h"
#include "sources/imap/imap_source.h"
#include "test_support.h"

namespace tolm::ffi::logging {
namespace {

using namespace std::chrono;
using testing_support::TempDir;

// Configures the logger, sends it events and compares what arrives in the day's file, on standard
// error and in a list fed by the system log hook. The LoggerTest fixture injects a UTC clock that
// moves only when a test sets it, so whole lines and dated file names can be written out
// beforehand. A configure call with a folder also writes a line of its own at level info and
// prunes old files. Tests of rotation and pruning therefore prepare files first and then call
// configure to have the logger take notice.
system_clock::time_point at(int y, unsigned m, unsigned d, int h, int min, int s, int ms) {
  return sys_days{year{y} / m / d} + hours(h) + minutes(min) + seconds(s) + milliseconds(ms);
}

// A file that cannot be opened reads as empty text and raises no error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Gives the year four digits and month and day two, the form used in the log file names, for
// example 2025-03-01.
std::string fmt_day(year_month_day d) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buffer;
}

// The newline that ends the last line adds no empty entry, so "a\nb\n" counts as two lines.
std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_file(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Standard error redirected into a file for the length of a scope.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::filesystem::path& file) : path_(file) {
    // This duplicate is the one way back to the real standard error once the descriptor is
    // redirected. Working on the descriptor catches output however it is written, through stdio or
    // directly.
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() { restore(); }
  std::string finish() {
    // Restores first, so that messages of the checks that follow go to the real standard error
    // again.
    restore();
    return read_file(path_);
  }

 private:
  // Runs from finish and again from the destructor. The -1 left in saved_ turns the second run
  // into a no-op, and a test that returns early still gets its standard error back.
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  std::filesystem::path path_;
  int saved_ = -1;
};

// Holds the clock and the system log entries that the logger reaches through two hooks. One mutex
// guards both, as the hooks run whenever the logger calls them.
class LoggerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The day here must agree with the one spelled out in today_file.
    now_ = at(2025, 3, 7, 9, 14, 2, 517);
    set_clock_for_testing([this] {
      std::lock_guard lock(clock_mutex_);
      return now_;
    });
    set_system_log_for_testing([this](const SystemLogEntry& entry) {
      std::lock_guard lock(clock_mutex_);
      system_log_.push_back(entry);
    });
  }
  // Both hooks capture this fixture, so they are taken out before its members are destroyed.
  void TearDown() override {
    set_clock_for_testing(nullptr);
    set_system_log_for_testing(nullptr);
  }
  void set_now(system_clock::time_point t) {
    std::lock_guard lock(clock_mutex_);
    now_ = t;
  }
  std::filesystem::path logs() const { return tmp_.path / "logs"; }
  // The date is fixed and does not follow set_now; tests that move the clock spell out their file
  // names.
  std::filesystem::path today_file(const char* process = "engine") const {
    return logs() / (std::string("tolm-") + process + "-2025-03-07.log");
  }

  TempDir tmp_;
  std::mutex clock_mutex_;
  system_clock::time_point now_;
  std::vector<SystemLogEntry> system_log_;
};

TEST_F(LoggerTest, ConfiguredEventIsTheFirstLineInExactForm) {
  // The settings are folder, process name, level and standard error, in this order. One passed as
  // nullopt in a later call keeps its earlier value.
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", false}).has_value());
  log::event(log::Level::Error, "tolm_core::restore::keep", "cannot keep", {{"reason", "full"}});
  std::vector<std::string> lines = lines_of(today_file());
  ASSERT_EQ(lines.size(), 2u);
  // Level names are padded to five characters, hence the two spaces after INFO. The target loses
  // its "tolm_" and its "::" become dots.
  EXPECT_EQ(lines[0], "2025-03-07T09:14:02.517Z INFO  ffi.logging logging configured level=3 file=true stderr=false");
  EXPECT_EQ(lines[1], "2025-03-07T09:14:02.517Z ERROR core.restore.keep cannot keep reason=full");
  struct stat st {};
  ASSERT_EQ(::stat(today_file().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may read the
  // file or enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(logs().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LoggerTest, AdmissionByTargetAndLevel) {
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", std::nullopt}).has_value());
  // Both foreign targets use the highest level, so it is the target and not the level that keeps
  // them out.
  log::event(log::Level::Error, "sqlite", "other library");
  log::event(log::Level::Error, "tolm", "too short a target");
  log::event(log::Level::Debug, "tolm_core::store", "debug hidden");
  // Changes the level alone. The line logged next has to land in the same file, which shows that
  // the folder was kept.
  ASSERT_TRUE(configure({std::nullopt, std::nullopt, "debug", std::nullopt}).has_value());
  log::event(log::Level::Debug, "tolm_core::store", "debug shown");
  log::event(log::Level::Trace, "tolm_core::store", "trace hidden");
  std::string text = read_file(today_file());
  EXPECT_EQ(text.find("other library"), std::string::npos);
  EXPECT_EQ(text.find("too short"), std::string::npos);
  EXPECT_EQ(text.find("debug hidden"), std::string::npos);
  EXPECT_NE(text.find("DEBUG core.store debug shown"), std::string::npos);
  EXPECT_EQ(text.find("trace hidden"), std::string::npos);
}

TEST_F(LoggerTest, LevelOffWritesNothing) {
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "off", std::nullopt}).has_value());
  log::event(log::Level::Error, "tolm_core::store", "an error");
  // Either outcome will do: no file at all, or one that was created and left empty.
  EXPECT_FALSE(std::filesystem::exists(today_file()) && !read_file(today_file()).empty());
}

TEST_F(LoggerTest, FieldPrivacyAcrossOutputs) {
  ASSERT_TRUE(configure({logs().string(), "agent", "info", true}).has_value());
  ::unsetenv("JOURNAL_STREAM");
  // Capturing begins after configure, whose own line would otherwise be part of the compared text.
  CapturedStderr captured(tmp_.path / "stderr.txt");
  // Drops whatever configure has already sent to the system log.
  system_log_.clear();
  // The "message" field takes the place of the event's text. Of the two other text fields "reason"
  // is public and "error" is private, while the number and the boolean are public.
  log::event(log::Level::Warn, "tolm_sources::imap", "login failed",
             {{"error", "NO [AUTH] bad"}, {"reason", "login_rejected"}, {"count", 3}, {"ok", false},
              {"message", "replaced message"}});
  std::string err = captured.finish();
  // Private fields move behind the public ones: "error" was passed first and is printed last, with
  // its value masked.
  EXPECT_EQ(err,
            "2025-03-07T09:14:02.517Z WARN  sources.imap replaced message reason=login_rejected count=3 ok=false "
            "error=<private>\n");
  std::vector<std::string> lines = lines_of(today_file("agent"));
  ASSERT_FALSE(lines.empty());
  // The file has the same order but shows the private value in full.
  EXPECT_EQ(lines.back(),
            "2025-03-07T09:14:02.517Z WARN  sources.imap replaced message reason=login_rejected count=3 ok=false "
            "error=NO [AUTH] bad");
  ASSERT_FALSE(system_log_.empty());
  const SystemLogEntry& entry = system_log_.back();
  EXPECT_EQ(entry.category, "sources.imap");
  EXPECT_EQ(entry.level, 2);
  // The system log entry keeps public and private fields in separate texts, and the private one
  // arrives already masked.
  EXPECT_EQ(entry.public_text, "replaced message reason=login_rejected count=3 ok=false");
  EXPECT_EQ(entry.private_text, "error=<private>");
}

// The IMAP session's counts reach every output as numbers, public like all
// numbers; its text fields (the capability list) stay private.
TEST_F(LoggerTest, ImapSessionCountsAreLoggedAsPublicNumbers) {
  TOLM_REQUIRE_PEER_ENV(tls_name, "TOLM_TEST_IMAP_TLS_NAME");
  TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
  TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
  TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
  TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  // Level debug is needed because the folder count is logged at DEBUG, as the file check at the
  // end shows.
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "debug", false}).has_value());
  imap::ImapConfig config;
  config.host = tls_name;
  config.port = static_cast<std::uint16_t>(std::stoi(port));
  config.username = user;
  config.password = SecretString(std::string(password));
  auto session = imap::ImapSource::connect_with(config, imap::ImapTimeouts{}, nullptr);
  ASSERT_TRUE(session) << session.error().message();
  auto folders = session->list_folders();
  ASSERT_TRUE(folders) << folders.error().message();

  // The expected text is built from the number of folders the server returned, so the test does
  // not depend on a particular mailbox.
  const std::string counted = "listed folders count=" + std::to_string(folders->size());
  bool listed = false;
  bool connected = false;
  for (const SystemLogEntry& entry : system_log_) {
    // The list also holds entries from other parts, such as the logger's own, which are passed
    // over.
    if (entry.category != "sources.imap") continue;
    if (entry.public_text == counted) {
      listed = true;
      EXPECT_EQ(entry.private_text, "");
    }
    if (entry.public_text == "imap connected") {
      connected = true;
      EXPECT_EQ(entry.private_text, "caps=<private>");
    }
  }
  EXPECT_TRUE(listed) << counted;
  EXPECT_TRUE(connected);
  const std::string file = read_file(today_file());
  // The newline after the count pins down the whole number; without it, count=1 would also be
  // found in count=12.
  EXPECT_NE(file.find("DEBUG sources.imap " + counted + "\n"), std::string::npos) << file;
}

// The destinations' events arrive with their numbers and yes/no values
// public; their text stays private.
TEST_F(LoggerTest, DestinationNumbersAndBooleansArePublic) {
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "debug", false}).has_value());
  system_log_.clear();
  // These events enter through the sinks' own log function and must come out under the same rules
  // as those sent with log::event.
  sinks::log_event(sinks::LogLevel::Debug, "tolm_sinks::s3", "s3 request failed, retrying",
                   {{"attempt", std::uint64_t{2}}, {"wait_ms", std::uint64_t{1500}}, {"retry_after", false}});
  sinks::log_event(sinks::LogLevel::Info, "tolm_sinks::s3", "s3 sink connected",
                   {{"versioning", std::string("enabled")}, {"object_lock", true}});
  ASSERT_EQ(system_log_.size(), 2u);
  EXPECT_EQ(system_log_[0].category, "sinks.s3");
  EXPECT_EQ(system_log_[0].public_text, "s3 request failed, retrying attempt=2 wait_ms=1500 retry_after=false");
  EXPECT_EQ(system_log_[0].private_text, "");
  // The boolean was passed second but is the public field, so it joins the message while the text
  // field goes to the private part.
  EXPECT_EQ(system_log_[1].public_text, "s3 sink connected object_lock=true");
  EXPECT_EQ(system_log_[1].private_text, "versioning=<private>");
}

TEST_F(LoggerTest, JournalFormOnStandardError) {
  // No folder is given here; the test looks at standard error alone.
  ASSERT_TRUE(configure({std::nullopt, std::nullopt, "info", true}).has_value());
  ::setenv("JOURNAL_STREAM", "8:1234", 1);
  CapturedStderr captured(tmp_.path / "stderr.txt");
  // "version" is a text field that stays readable on standard error, unlike "error" in the privacy
  // test.
  log::event(log::Level::Info, "tolm_ffi::engine", "engine initialized", {{"version", "0.1.2"}});
  log::event(log::Level::Error, "tolm_ffi::engine", "broken");
  std::string err = captured.finish();
  ::unsetenv("JOURNAL_STREAM");
  // With JOURNAL_STREAM set, a line starts with the syslog priority in angle brackets, 6 for info
  // and 3 for error, and leaves out time and level name, which the journal records itself.
  EXPECT_EQ(err, "<6>ffi.engine engine initialized version=0.1.2\n<3>ffi.engine broken\n");
}

// Text from a server must not be able to start a line of its own.
TEST_F(LoggerTest, ControlCharactersAreEscapedInFileAndStderr) {
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", true}).has_value());
  ::unsetenv("JOURNAL_STREAM");
  CapturedStderr captured(tmp_.path / "stderr.txt");
  // The message carries a line break followed by what looks like a log line. The field ends in a
  // real backslash and a "d", and that backslash has to be doubled so it cannot be mistaken for
  // the start of an escape.
  log::event(log::Level::Info, "tolm_sources::imap", "greeting\r\n2025-03-07T00:00:00.000Z ERROR forged",
             {{"reason", "a\nb\tc\x01\\d"}});
  std::string err = captured.finish();
  std::string expected_tail =
      "greeting\\r\\n2025-03-07T00:00:00.000Z ERROR forged reason=a\\nb\\tc\\x01\\\\d";
  std::vector<std::string> lines = lines_of(today_file());
  // The configured line and one event: a third line would mean that the line break got through.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "2025-03-07T09:14:02.517Z INFO  sources.imap " + expected_tail);
  EXPECT_EQ(err, "2025-03-07T09:14:02.517Z INFO  sources.imap " + expected_tail + "\n");
}

TEST_F(LoggerTest, BadSettingsChangeNothing) {
  ASSERT_TRUE(configure({logs().string(), "agent", "info", false}).has_value());
  // The level in this call is valid, but the bad process name must make the whole call fail before
  // anything is applied.
  auto refused = configure({std::nullopt, "Bad_Name", "debug", std::nullopt});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, 1u);
  EXPECT_EQ(refused.error().message, "log_process: a-z, 0-9 and - only");
  // Would show up in the file if the refused call had switched the level to debug.
  log::event(log::Level::Debug, "tolm_core::store", "must stay hidden");
  EXPECT_EQ(read_file(today_file("agent")).find("must stay hidden"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(today_file("engine")));

  // A later start with a folder only keeps the process name.
  std::filesystem::path other = tmp_.path / "other";
  ASSERT_TRUE(configure({other.string(), std::nullopt, std::nullopt, std::nullopt}).has_value());
  EXPECT_TRUE(std::filesystem::exists(other / "tolm-agent-2025-03-07.log"));

  // The temporary stream closes at the end of the statement and leaves a regular file. No folder
  // can be created beneath a file, so the next call fails whatever rights the test runs with.
  std::ofstream(tmp_.path / "blocker") << "x";
  auto blocked = configure({(tmp_.path / "blocker" / "x").string(), std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().code, 7u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message open.
  EXPECT_EQ(blocked.error().message.rfind("cannot create log_dir: ", 0), 0u);
}

TEST_F(LoggerTest, RotatesAtFourMebibytesAndReplacesTheOldRotation) {
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", false}).has_value());
  // Fill the file to 300 bytes short of 4 MiB.
  std::uintmax_t current = std::filesystem::file_size(today_file());
  {
    std::ofstream out(today_file(), std::ios::app);
    // The test appends through a handle of its own, so the logger has to open the file again to
    // learn its new size.
    out << std::string(4 * 1024 * 1024 - 300 - current, 'x');
  }
  // The configured line takes 93 bytes with its newline, which leaves 207 of the 300 free. The
  // next event, with 400 characters of message, no longer fits.
  ASSERT_TRUE(configure({logs().string(), std::nullopt, std::nullopt, std::nullopt}).has_value());  // reopen, re-read size
  std::filesystem::path rotated = logs() / "tolm-engine-2025-03-07.1.log";
  EXPECT_FALSE(std::filesystem::exists(rotated)) << "the configured line still fitted";
  std::string long_message(400, 'm');
  log::event(log::Level::Info, "tolm_core::store", long_message);
  ASSERT_TRUE(std::filesystem::exists(rotated));
  std::vector<std::string> fresh = lines_of(today_file());
  // One line in the new file shows that rotation came before the write and that the long line was
  // not split.
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0].find(long_message), std::string::npos);
  std::uintmax_t first_rotation = std::filesystem::file_size(rotated);

  {
    std::ofstream out(today_file(), std::ios::app);
    // Now 100 bytes stay free. The 93 bytes of the configured line still fit and the event after
    // it forces the second rotation.
    out << std::string(4 * 1024 * 1024 - 100 - std::filesystem::file_size(today_file()), 'y');
  }
  ASSERT_TRUE(configure({logs().string(), std::nullopt, std::nullopt, std::nullopt}).has_value());
  log::event(log::Level::Info, "tolm_core::store", long_message);
  // The sizes are bound to differ: the first file was left 207 bytes short of 4 MiB, the second 7
  // bytes short.
  EXPECT_NE(std::filesystem::file_size(rotated), first_rotation) << "a second rotation replaces the .1 file";
  EXPECT_NE(read_file(rotated).find("yyyy"), std::string::npos) << "the .1 file now holds the second day's fill";
}

TEST_F(LoggerTest, EmptyFileNeverRotates) {
  // At level error the configured event is not written, so the file is
  // first opened, empty, by this long line.
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "error", false}).has_value());
  // The line is longer than the 4 MiB limit on its own. Rotating would just move an empty file
  // aside and gain no room.
  log::event(log::Level::Error, "tolm_core::store", std::string(5 * 1024 * 1024, 'z'));
  EXPECT_FALSE(std::filesystem::exists(logs() / "tolm-engine-2025-03-07.1.log"));
  // Above 5 MiB because the time, level and category come on top of the message, which is written
  // uncut.
  EXPECT_GT(std::filesystem::file_size(today_file()), 5u * 1024 * 1024);
}

// Creates the file empty and then extends it to the wanted length without writing data, so even
// the 100 MiB file is made quickly. The pruning tests depend on lengths, not on content.
void make_file(const std::filesystem::path& path, std::uintmax_t size) {
  std::ofstream(path) << "";
  std::filesystem::resize_file(path, size);
}

TEST_F(LoggerTest, PrunesFilesSevenDaysOld) {
  std::filesystem::create_directories(logs());
  make_file(logs() / "tolm-agent-2025-03-01.log", 10);  // 7 days before the 8th
  make_file(logs() / "tolm-app-2025-03-02.1.log", 10);  // 6 days
  make_file(logs() / "tolm-app-2025-03-09.log", 10);    // dated after today: kept
  make_file(logs() / "tolm-app.log", 10);               // no date: not a dated log file
  // The clock must move before configure, since the ages are judged against the day it reports.
  // From the 8th, the 1st is 7 days back and goes, while the 2nd is 6 days back and stays.
  set_now(at(2025, 3, 8, 1, 0, 0, 0));
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", false}).has_value());
  EXPECT_FALSE(std::filesystem::exists(logs() / "tolm-agent-2025-03-01.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-app-2025-03-02.1.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-app-2025-03-09.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-app.log"));
}

TEST_F(LoggerTest, PrunesOldestFirstDownTo48MebibytesSparingToday) {
  std::filesystem::create_directories(logs());
  const std::uintmax_t mib = 1024 * 1024;
  // The five dated files add up to 20 + 5 + 15 + 10 + 10 = 60 MiB, which is 12 over the budget.
  // None is seven days old on the 8th, so size alone decides.
  make_file(logs() / "tolm-app-2025-03-03.log", 20 * mib);
  make_file(logs() / "tolm-app-2025-03-04.1.log", 5 * mib);
  make_file(logs() / "tolm-app-2025-03-04.log", 15 * mib);
  make_file(logs() / "tolm-app-2025-03-05.log", 10 * mib);
  make_file(logs() / "tolm-engine-2025-03-08.log", 10 * mib);  // today's
  // Must not count towards the total; with it the sum would be 160 MiB and more of the dated files
  // would go.
  make_file(logs() / "unrelated.bin", 100 * mib);               // not a log file
  set_now(at(2025, 3, 8, 1, 0, 0, 0));
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", false}).has_value());
  // 60 MiB: the 03-03 file goes (40 MiB left), then the walk stops.
  EXPECT_FALSE(std::filesystem::exists(logs() / "tolm-app-2025-03-03.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-app-2025-03-04.1.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-app-2025-03-04.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-app-2025-03-05.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-engine-2025-03-08.log"));
  EXPECT_TRUE(std::filesystem::exists(logs() / "unrelated.bin"));
}

TEST_F(LoggerTest, TodaysFilesAreKeptEvenAboveTheBudget) {
  std::filesystem::create_directories(logs());
  // A single byte, one day old: age does not remove it and deleting it cannot bring the total
  // under 48 MiB, yet it has to go because the total is too high.
  make_file(logs() / "tolm-app-2025-03-06.log", 1);
  // Belongs to another process name than the engine file in use, so it is spared for its date and
  // not for being open.
  make_file(logs() / "tolm-app-2025-03-07.log", 60ull * 1024 * 1024);
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", false}).has_value());
  EXPECT_TRUE(std::filesystem::exists(logs() / "tolm-app-2025-03-07.log"));
  EXPECT_FALSE(std::filesystem::exists(logs() / "tolm-app-2025-03-06.log")) << "older files go first";
}

TEST_F(LoggerTest, NewDayStartsNewFile) {
  ASSERT_TRUE(configure({logs().string(), std::nullopt, "info", false}).has_value());
  // One millisecond past midnight, with no new configure call: the event itself has to bring about
  // the change of file.
  set_now(at(2025, 3, 8, 0, 0, 0, 1));
  log::event(log::Level::Info, "tolm_core::store", "after midnight");
  std::vector<std::string> lines = lines_of(logs() / "tolm-engine-2025-03-08.log");
  // The new file starts with the event; the configured line is not repeated.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "2025-03-08T00:00:00.001Z INFO  core.store after midnight");
}

// Checks the two name helpers directly, without the fixture, as they need neither clock nor
// folder.
TEST(LogNames, FileDayAndCategory) {
  struct Case {
    const char* name;
    const char* day;  // nullptr: none
  };
  // The process name may be missing and the rotation number may have several digits. No day is
  // found for month 13, for a name without a date, for a foreign prefix or for another extension.
  const Case cases[] = {{"tolm-agent-2025-03-01.log", "2025-03-01"}, {"tolm-app-2025-03-02.1.log", "2025-03-02"},
                        {"tolm-x-2025-03-02.12.log", "2025-03-02"},  {"tolm-2025-03-02.log", "2025-03-02"},
                        {"tolm-app-2025-13-02.log", nullptr},        {"tolm-app.log", nullptr},
                        {"other-2025-03-02.log", nullptr},           {"tolm-app-2025-03-02.txt", nullptr}};
  for (const Case& c : cases) {
    auto day = file_day(c.name);
    if (c.day == nullptr) {
      EXPECT_FALSE(day.has_value()) << c.name;
      // Leaves before the day is dereferenced, as there is none in these cases.
      continue;
    }
    ASSERT_TRUE(day.has_value()) << c.name;
    EXPECT_EQ(fmt_day(*day), c.day) << c.name;
  }
  EXPECT_EQ(category_of("tolm_core::restore::keep"), "core.restore.keep");
  EXPECT_EQ(category_of("tolm_ffi::ops"), "ffi.ops");
}

}  // namespace
}  // namespace tolm::ffi::logging
