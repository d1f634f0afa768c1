// A message of several hundred megabytes backed up from the real Dovecot:
// it reaches the archive with its digest, and the backing-up process holds
// its bytes once on the way (the peak stays near its size plus the usual
// footprint). The append and the backup each run in a process of their
// own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "imap_admin.h"
#include "imap_peer_config.h"
#include "imap_peers.h"
#include "jobs/sync/sync_engine.h"
#include "sources/imap/imap_source.h"
#include "sync_fixture.h"

namespace tolm::sync::test {
namespace {

using ::tolm::test::ImapServer;

constexpr std::size_t kMessageBytes = 300u << 20;

// The large message: a text body of numbered lines, `kMessageBytes` long.
std::string large_message() {
  std::string raw =
      "From: big@example.org\r\nTo: me@example.org\r\nSubject: a large message\r\n"
      "Message-ID: <large@example.org>\r\n\r\n";
  raw.reserve(kMessageBytes);
  char line[80];
  for (std::uint64_t n = 0; raw.size() < kMessageBytes; ++n) {
    const int length = std::snprintf(line, sizeof line, "line %012llu of the large message body text\r\n",
                                     static_cast<unsigned long long>(n));
    raw.append(line, static_cast<std::size_t>(length));
  }
  raw.resize(kMessageBytes - 2);
  raw += "\r\n";
  return raw;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Runs `body` in a child process; what it writes to the pipe comes back.
// The child reports a failure through its exit status.
template <typename Body>
std::string in_child(Body body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    body();
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status << ": " << out;
  return out;
}

// Set in the process that runs the backup: "<data directory> <account id>
// <user> <password>". That process is this test program again, started
// afresh so that its peak is the backup's alone; under the address
// sanitizer its quarantine of freed memory is turned off there, as it would
// count freed blocks in the peak.
constexpr const char* kBackupProcess = "TOLM_LARGE_MESSAGE_BACKUP";
constexpr std::string_view kMeasured = "measured: ";

// The backup, in the process of its own: its memory before and its peak.
void backup_and_measure(const std::string& arguments) {
  TOLM_REQUIRE_IMAP_PEER(peer, ImapServer::Dovecot);
  std::istringstream in(arguments);
  std::string root, user, password;
  std::int64_t account = 0;
  in >> root >> account >> user >> password;
  const std::uint64_t before = status_bytes("VmRSS");
  auto idx = index::Index::open(std::filesystem::path(root) / "store" / "index.sqlite");
  ASSERT_TRUE(idx.has_value());
  auto store = store::LocalStore::open(std::filesystem::path(root) / "store");
  ASSERT_TRUE(store.has_value());
  auto source = imap::ImapSource::connect_with(::tolm::test::peer_config(peer, user, password), {}, nullptr);
  ASSERT_TRUE(source.has_value()) << source.error().message();
  SyncEngine engine(*idx, *store);
  auto outcome = engine.run_account(account, *source);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->status, index::RunStatus::Ok);
  (void)source->logout();
  std::cout << kMeasured << before << " " << status_bytes("VmHWM") << std::endl;
}

TEST(LargeMessageOnDovecot, ArchivedWithItsDigestWhileHeldOnce) {
  if (const char* arguments = std::getenv(kBackupProcess)) {
    backup_and_measure(arguments);
    return;
  }
  TOLM_REQUIRE_IMAP_PEER(peer, ImapServer::Dovecot);
  const std::string user = ::tolm::test::unique_name("large");
  const std::string password = "pw-" + user;
  ASSERT_TRUE(::tolm::test::add_imap_user(peer, user, password));
  const imap::ImapConfig config = ::tolm::test::peer_config(peer, user, password, peer.port);

  index::Sha256 digest{};
  {
    const std::string raw = large_message();
    digest = store::sha256(raw);
  }
  const std::string appended = in_child([&] {
    const std::string raw = large_message();
    std::string outcome = "no INBOX";
    auto source = imap::ImapSource::connect_with(config, {}, nullptr);
    if (!source) {
      outcome = "connect: " + source.error().message();
    } else if (auto folders = source->list_folders(); !folders) {
      outcome = "list: " + folders.error().message();
    } else {
      for (const auto& folder : *folders) {
        if (folder.name != "INBOX") continue;
        const std::vector<std::string> flags = {"\\Seen"};
        auto uid = source->append(folder, {raw, flags, std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}});
        outcome = uid ? "appended" : "append: " + uid.error().message();
      }
      (void)source->logout();
    }
    std::cout << outcome << std::flush;
    ::_exit(0);
  });
  ASSERT_EQ(appended, "appended");

  DataDir data;
  const std::int64_t account = data.add_account(user);
  data.close();  // the index is the backup's while it runs
  const std::string arguments =
      data.root.string() + " " + std::to_string(account) + " " + user + " " + password;
  const std::string output = in_child([&] {
    ::setenv(kBackupProcess, arguments.c_str(), 1);
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    const std::string filter = "--gtest_filter=LargeMessageOnDovecot.ArchivedWithItsDigestWhileHeldOnce";
    ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
  });
  const std::size_t at = output.find(kMeasured);
  ASSERT_NE(at, std::string::npos) << output;
  const std::string measured = output.substr(at + kMeasured.size());
  std::uint64_t before = 0, peak = 0;
  ASSERT_EQ(std::sscanf(measured.c_str(), "%lu %lu", &before, &peak), 2) << measured;

  data.open();
  const auto stored = data.idx->stored_messages(account).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].sha256, digest);
  auto bytes = data.store->read({stored[0].mbox_path, stored[0].mbox_offset, stored[0].mbox_length, stored[0].sha256});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), kMessageBytes);

  // The message once, with a margin, plus the footprint of a backup of
  // small messages (well under 64 MB).
  const std::uint64_t bound = before + kMessageBytes * 13 / 10 + (64u << 20);
  RecordProperty("peak_mib", std::to_string(peak >> 20));
  RecordProperty("before_mib", std::to_string(before >> 20));
  EXPECT_LE(peak, bound) << "peak " << (peak >> 20) << " MiB, before the run " << (before >> 20) << " MiB";
}

}  // namespace
}  // namespace tolm::sync::test
